/*
 * main.cpp - lzx: list, test, extract, cat and create LZX archives
 *
 * lzx.exe starts at wmain, so that its arguments arrive as Unicode
 * (windows_console.h).
 */
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "signal_cleanup.h"
#include "tool.h"
#ifdef _WIN32
#include "windows_console.h"
#endif

#ifdef _WIN32
int wmain(int argc, wchar_t **argv)
{
    std::ios::sync_with_stdio(false); // before the console's buffers, or it replaces them
    const bool err_is_console = lzx_tool::use_windows_console();
    lzx_tool::clean_up_on_signals();
    const bool out_is_console = lzx_tool::output_is_console();
    // A process has one console: both streams on it are one screen.
    const lzx_tool::standard_streams streams{std::cin, lzx_tool::input_is_console(),
                                             out_is_console, err_is_console,
                                             out_is_console && err_is_console};
    return lzx_tool::run(lzx_tool::utf8_arguments(argc, argv), std::cout, std::cerr, streams);
}
#else
// Whether standard output and standard error are one terminal.
static bool one_terminal()
{
    struct stat out, err;
    return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
           fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    lzx_tool::clean_up_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    const lzx_tool::standard_streams streams{std::cin, isatty(STDIN_FILENO) == 1,
                                             isatty(STDOUT_FILENO) == 1,
                                             isatty(STDERR_FILENO) == 1, one_terminal()};
    return lzx_tool::run(args, std::cout, std::cerr, streams);
}
#endif
