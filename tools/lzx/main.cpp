/*
 * main.cpp - lzx: list, test, extract, cat and create LZX archives
 */
#include <unistd.h>

#include <iostream>

#include "signal_cleanup.h"
#include "tool.h"

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    lzx_tool::clean_up_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return lzx_tool::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
