/*
 * member_paths.cpp - refusing member names that would escape the target
 */
#include "member_paths.h"

namespace lzx_tool {

std::string unsafe_name_reason(const std::string &name)
{
    if (name.empty())
        return "the member has an empty name";
    // Only a leading '/' or '\' makes a name absolute here.
    if (name[0] == '/' || name[0] == '\\')
        return "refused: the name is absolute";
    size_t start = 0;
    // Each component between separators of either kind is visited, including the empty one after a
    // trailing separator, because the loop runs while start <= size.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // Only a whole component equal to ".." is refused: "a/../b" is refused, while "a..b" and
        // "..x" pass.
        if (name.compare(start, end - start, "..") == 0)
            return "refused: the name climbs out of the target folder with \"..\"";
        start = end + 1;
    }
    return "";
}

std::vector<std::string> path_components(const std::string &relative)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // A name like "a//./b/" gives {"a", "b"}: empty and "." components are dropped, and a
    // backslash stays inside its component.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool names_folder(const std::string &name) { return !name.empty() && name.back() == '/'; }

std::string shortened_name(const std::string &name, const name_shortening &shortening,
                           std::string &why)
{
    // With neither option, the name comes back untouched, a folder's trailing slash included.
    if (shortening.strip == 0 && !shortening.junk)
        return name;
    const std::vector<std::string> parts = path_components(name);
    const bool folder = names_folder(name);
    // Strip counts components after "." and empty ones are dropped, so "./a/b" with strip 2 leaves
    // nothing.
    if (parts.size() <= shortening.strip) {
        why = "--strip-components " + std::to_string(shortening.strip) +
              " leaves nothing of its name";
        return "";
    }
    if (shortening.junk && folder) {
        why = "-j makes no folders";
        return "";
    }
    // "x/y/z.txt" becomes "y/z.txt" with strip 1 and "z.txt" with -j, whatever strip says.
    const size_t first = shortening.junk ? parts.size() - 1 : shortening.strip;
    std::string shortened;
    for (size_t i = first; i < parts.size(); i++)
        shortened += (i == first ? "" : "/") + parts[i];
    return folder ? shortened + "/" : shortened;
}

std::string numbered_leaf(const std::string &leaf, unsigned number)
{
    const size_t dot = leaf.rfind('.');
    // The last dot marks the extension unless it is the first character. "a.tar.gz" with 2 gives
    // "a.tar (2).gz", and ".profile" gives ".profile (2)".
    const size_t stem = dot == std::string::npos || dot == 0 ? leaf.size() : dot;
    return leaf.substr(0, stem) + " (" + std::to_string(number) + ")" + leaf.substr(stem);
}

} // namespace lzx_tool
