/*
 * member_select.h - which members the member arguments pick
 *
 * As bsdtar and unzip take them: each argument is an exact name, a folder
 * name with or without its trailing slash (picking everything under it),
 * or a shell pattern (fnmatch rules: *, ?, [...]; '*' matches '/' too). An
 * argument picks a member when it matches the member's name or one of the
 * folders the name lies in. -x patterns take members out by the same rule.
 * Names are compared in UTF-8, as the user types them.
 *
 * An argument that picks nothing by these rules is looked up as the player
 * looks names up (backslashes as slashes, letter case ignored) before it
 * counts as matching nothing.
 */
#ifndef LZX_TOOL_MEMBER_SELECT_H
#define LZX_TOOL_MEMBER_SELECT_H

#include <functional>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "member_walk.h"

namespace lzx_tool {

class member_selection {
public:
    member_selection(const std::vector<std::string> &includes,
                     const std::vector<std::string> &excludes)
        : includes_(includes), excludes_(excludes), used_(includes.size(), false)
    {
    }

    // Picks the members of `reader` in archive order.
    std::vector<const lzx_entry *> pick(const archive_reader &reader);

    // Picks the entries of `walk`: their indexes, in archive order. With
    // no arguments at all every entry, without a copy of each name.
    std::vector<size_t> pick(const member_walk &walk);

    // Finds the member an argument (ISO-8859-1) names as the player looks
    // names up: its index, or the member count when there is none.
    using player_lookup = std::function<size_t(const std::string &latin1)>;

    // Picks among members named `names` (ISO-8859-1, in archive order);
    // returns their indexes in that order.
    std::vector<size_t> pick(const std::vector<std::string> &names, const player_lookup &look_up);

    // The member arguments that picked nothing, in the order given.
    std::vector<std::string> unmatched() const;

private:
    bool included(const std::string &name);

    std::vector<std::string> includes_;
    std::vector<std::string> excludes_;
    std::vector<bool> used_;
};

// Whether `argument` matches `name` or a folder `name` lies in.
bool argument_matches(const std::string &argument, const std::string &name);

} // namespace lzx_tool

#endif
