/*
 * commands.h - the commands that read an archive: list, test, extract, cat
 *
 * Each returns the exit status (tool.h) and writes through the one
 * escaping path of terminal_text.h; cat alone writes member bytes raw.
 */
#ifndef LZX_TOOL_COMMANDS_H
#define LZX_TOOL_COMMANDS_H

#include <ostream>

#include "options.h"

namespace lzx_tool {

enum class reading_command { list, test, extract, cat };

int run_reading_command(reading_command command, const command_options &options,
                        std::ostream &out, std::ostream &err);

// What an extracted member's file gets: its permissions from the
// protection bits, its date when that is a calendar date.
file_facts facts_of(uint8_t attributes, uint32_t date);
inline file_facts facts_of(const lzx_entry &e) { return facts_of(e.attributes, e.date); }

} // namespace lzx_tool

#endif
