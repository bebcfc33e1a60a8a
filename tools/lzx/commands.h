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

} // namespace lzx_tool

#endif
