/*
 * standard_input.h - an archive given as "-", read from standard input
 *
 * As with tar, "-" for the archive of list, test, extract and cat reads
 * it from standard input, so that an archive can come down a pipe
 * ("curl -s URL | lzx x -"). A pipe cannot seek and the library seeks
 * about an archive, so the bytes are read whole into memory first: at
 * most --max-total of them, and less than 4 GiB, which no archive
 * reaches. A terminal is refused rather than waited on.
 */
#ifndef LZX_TOOL_STANDARD_INPUT_H
#define LZX_TOOL_STANDARD_INPUT_H

#include <cstdint>
#include <istream>
#include <string>

namespace lzx_tool {

// The archive name that stands for standard input (and, for create, for
// standard output).
constexpr const char *STANDARD_STREAM = "-";

// Reads the archive from `in` and lets file_io open it as the source "-";
// "" or why it cannot be read (a terminal, more than `limit` bytes, a read
// error).
std::string take_standard_input_archive(std::istream &in, bool is_terminal, uint64_t limit);

} // namespace lzx_tool

#endif
