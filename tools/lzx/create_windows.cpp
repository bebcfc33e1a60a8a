/*
 * create_windows.cpp - lzx create in the Windows build: not there yet
 *
 * Creating walks the file system through POSIX calls (lstat, mkstemp,
 * the modes); until it has a Windows walk of its own, lzx.exe says so
 * instead of half-working. Reading, testing and extracting are complete.
 */
#include "create.h"

#include "terminal_text.h"
#include "tool.h"

namespace lzx_tool {

int create(const command_options &, std::ostream &, std::ostream &err)
{
    print_line(err, "lzx: create is not available in the Windows build yet; list, test, "
                    "extract and cat are");
    return EXIT_USAGE_OR_ARCHIVE;
}

} // namespace lzx_tool
