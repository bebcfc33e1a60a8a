/*
 * main.cpp - lzx: list, test, extract, cat and create LZX archives
 *
 * lzx.exe starts at wmain, so that its arguments arrive as Unicode
 * (windows_console.h).
 */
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
    const lzx_tool::standard_streams streams{std::cin, lzx_tool::input_is_console(),
                                             lzx_tool::output_is_console(), err_is_console};
    return lzx_tool::run(lzx_tool::utf8_arguments(argc, argv), std::cout, std::cerr, streams);
}
#else
int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    lzx_tool::clean_up_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    const lzx_tool::standard_streams streams{std::cin, isatty(STDIN_FILENO) == 1,
                                             isatty(STDOUT_FILENO) == 1,
                                             isatty(STDERR_FILENO) == 1};
    return lzx_tool::run(args, std::cout, std::cerr, streams);
}
#endif
