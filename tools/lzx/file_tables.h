/*
 * file_tables.h - the library's I/O and memory tables for the lzx tool
 *
 * The tool hands the library file paths as sources; each open file keeps
 * its length so that the end-of-stream test and the refusal of seeks past
 * the end need no further system calls. Memory comes from the C heap.
 */
#ifndef LZX_TOOL_FILE_TABLES_H
#define LZX_TOOL_FILE_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "lzx.h"

namespace lzx_tool {

extern const lzx_io file_io;   // sources are NUL-terminated file paths
extern const lzx_mem heap_mem;

// Why the last open through file_io failed, in words ("" when it did not).
std::string last_open_error();

// From now on file_io opens the source "-" as these bytes: the archive
// read from standard input.
void hold_standard_input_archive(std::vector<uint8_t> bytes);

} // namespace lzx_tool

#endif
