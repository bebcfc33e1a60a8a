/*
 * tool.h - the lzx command line, callable from tests
 *
 * run() does everything main() would, writing to the given streams, so
 * the tests can check output and exit status without starting a process.
 */
#ifndef LZX_TOOL_H
#define LZX_TOOL_H

#include <istream>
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

// The program's standard streams as run() uses them: `in` is read for
// an archive given as "-"; which of the three are terminals decides
// whether a progress line is drawn (err) and whether an archive is read
// from or written to "-" at all (a terminal is refused).
struct standard_streams {
    std::istream &in;
    bool in_is_terminal = false;
    bool out_is_terminal = false;
    bool err_is_terminal = false;
    // Standard output and error are one terminal: a failure that a report
    // line on standard output states is not said again on standard error.
    bool one_terminal = false;
};

// `args` are the arguments after the program name.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
        const standard_streams &streams);

// The same with nothing on standard input and no terminal.
int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace lzx_tool

#endif
