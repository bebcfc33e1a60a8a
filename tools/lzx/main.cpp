/*
 * main.cpp - lzx: list, test, extract, cat and create LZX archives
 */
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <iostream>

#include "signal_cleanup.h"
#include "tool.h"

int main(int argc, char **argv)
{
#ifdef _WIN32
    // cat writes members' bytes: no CR before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    lzx_tool::clean_up_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return lzx_tool::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
