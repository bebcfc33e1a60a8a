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

// How extract may shorten the names it writes: `strip` leading
// components dropped (--strip-components), and with `junk` (-j) all but
// the last, so that every file lands in the target folder itself.
struct name_shortening {
    unsigned strip = 0;
    bool junk = false;
};

// `name` as `shortening` leaves it, a folder's still ending in '/'; or
// "" when nothing is left to write (a name of `strip` components or
// fewer, a folder under -j), and `why` says so.
std::string shortened_name(const std::string &name, const name_shortening &shortening,
                           std::string &why);

// `leaf` numbered to tell it from a file of the same name: " (n)" before
// its extension, as file managers do ("README (2).TXT", ".profile (2)").
std::string numbered_leaf(const std::string &leaf, unsigned number);

} // namespace lzx_tool

#endif
