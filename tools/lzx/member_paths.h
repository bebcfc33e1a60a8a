/*
 * member_paths.h - where extracted members may be written
 *
 * Member names come from the archive, so they are untrusted: a name that
 * is absolute or climbs out with ".." would write outside the folder the
 * user chose. Backslashes count as separators here too, so that a name
 * meant for another system cannot climb out either.
 */
#ifndef LZX_TOOL_MEMBER_PATHS_H
#define LZX_TOOL_MEMBER_PATHS_H

#include <string>
#include <vector>

namespace lzx_tool {

// Why `name` must not be written, or "" when it may.
std::string unsafe_name_reason(const std::string &name);

// The folders and file of a relative path split at '/' only, empty and
// "." components dropped: what extraction creates, one level at a time.
std::vector<std::string> path_components(const std::string &relative);

// A name that ends in a slash stands for a folder.
bool names_folder(const std::string &name);

// `leaf` numbered to tell it from a file of the same name: " (n)" before
// its extension, as file managers do ("README (2).TXT", ".profile (2)").
std::string numbered_leaf(const std::string &leaf, unsigned number);

} // namespace lzx_tool

#endif
