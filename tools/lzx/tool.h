/*
 * tool.h - the lzx command line, callable from tests
 *
 * run() does everything main() would, writing to the given streams, so
 * the tests can check output and exit status without starting a process.
 */
#ifndef LZX_TOOL_H
#define LZX_TOOL_H

#include <ostream>
#include <string>
#include <vector>

namespace lzx_tool {

enum exit_status {
    EXIT_ALL_OK = 0,
    EXIT_MEMBER_FAILED = 1,    // a member failed, the archive is damaged, an argument matched
                               // nothing, a file skipped
    EXIT_USAGE_OR_ARCHIVE = 2, // bad usage, or an archive that cannot be opened
};

// `args` are the arguments after the program name. A progress line is
// drawn on `err` for long work only when `err_is_terminal`.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
        bool err_is_terminal = false);

} // namespace lzx_tool

#endif
