/*
 * create.h - lzx create, the one command that writes an archive
 */
#ifndef LZX_TOOL_CREATE_H
#define LZX_TOOL_CREATE_H

#include <ostream>

#include "options.h"

namespace lzx_tool {

// Packs options.members (the PATHs) into options.archive; returns the
// exit status.
int create(const command_options &options, std::ostream &out, std::ostream &err);

} // namespace lzx_tool

#endif
