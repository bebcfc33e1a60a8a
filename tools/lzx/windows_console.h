/*
 * windows_console.h - lzx.exe's command line and output in Unicode
 *
 * Windows hands a program's main() its arguments in the ANSI code page,
 * which cannot hold most names ("Ärger.txt" arrives as one byte that is
 * not UTF-8, or as '?'). lzx.exe starts at wmain() instead and converts
 * each UTF-16 argument to UTF-8, the text every command works in; paths
 * go back to UTF-16 where files are opened.
 *
 * Output: to a console, each line is converted from UTF-8 and written
 * with WriteConsoleW, which shows every character whatever the console's
 * code page; redirected to a file or a pipe, the bytes stay UTF-8 (and
 * cat's member bytes stay as they are).
 */
#ifndef LZX_TOOL_WINDOWS_CONSOLE_H
#define LZX_TOOL_WINDOWS_CONSOLE_H

#include <string>
#include <vector>

namespace lzx_tool {

// The arguments after the program's name, UTF-16 to UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t **argv);

// Points std::cout and std::cerr at the console through WriteConsoleW
// where they are one, in binary mode where they are not. Returns whether
// standard error is a console.
bool use_windows_console();

// Whether standard input, or standard output, is a console (the NUL
// device, a character device too, is not).
bool input_is_console();
bool output_is_console();

// How many leading bytes of `text` end on a whole UTF-8 sequence: what
// may be converted now, the rest waiting for the bytes that complete it.
size_t whole_utf8_prefix(const std::string &text);

} // namespace lzx_tool

#endif
