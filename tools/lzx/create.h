/*
 * create.h - lzx create, the one command that writes an archive
 */
#ifndef LZX_TOOL_CREATE_H
#define LZX_TOOL_CREATE_H

#include <ostream>
#include <string>
#include <vector>

namespace lzx_tool {

// `args` are the arguments after "create"; returns the exit status.
int create(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace lzx_tool

#endif
