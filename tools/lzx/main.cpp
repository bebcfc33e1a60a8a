/*
 * main.cpp - lzx: list, test and extract LZX archives
 */
#include <iostream>

#include "tool.h"

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = lzx_tool::run(args, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : lzx_tool::EXIT_USAGE_OR_ARCHIVE;
}
