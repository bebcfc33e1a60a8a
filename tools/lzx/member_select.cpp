/*
 * member_select.cpp - names, folders and patterns against member names
 */
#include "member_select.h"

#ifdef _WIN32
#include "shell_pattern.h"
#else
#include <fnmatch.h>
#endif

#include <algorithm>

#include "terminal_text.h"

namespace lzx_tool {
namespace {

std::string without_trailing_slash(std::string text)
{
    // Every trailing slash goes ("a//" becomes "a"), but a lone "/" is kept rather than emptied.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool matches_exactly(const std::string &argument, const std::string &candidate)
{
#ifdef _WIN32
    // Plain equality is tried first, so a name holding pattern characters still matches itself
    // literally. Under the shell pattern, '*' can span a '/'.
    return argument == candidate || shell_pattern_matches(argument.c_str(), candidate.c_str());
#else
    return argument == candidate || fnmatch(argument.c_str(), candidate.c_str(), 0) == 0;
#endif
}

} // namespace

bool argument_matches(const std::string &argument, const std::string &name)
{
    const std::string wanted = without_trailing_slash(argument);
    const std::string whole = without_trailing_slash(name);
    if (matches_exactly(wanted, whole))
        return true;
    // Every leading folder of the name is tried as well. For example, "docs" selects
    // "docs/a/b.txt" through the prefixes "docs" and "docs/a".
    for (size_t slash = whole.find('/'); slash != std::string::npos;
         slash = whole.find('/', slash + 1)) {
        if (matches_exactly(wanted, whole.substr(0, slash)))
            return true;
    }
    return false;
}

bool member_selection::included(const std::string &name)
{
    // With no include arguments, every name starts picked. Each include that matches is marked
    // used, even when an exclude then drops the name.
    bool picked = includes_.empty();
    for (size_t i = 0; i < includes_.size(); i++) {
        if (argument_matches(includes_[i], name)) {
            used_[i] = true;
            picked = true;
        }
    }
    if (!picked)
        return false;
    // Excludes follow the same folder-prefix rule, so excluding "docs" drops everything under it.
    for (const std::string &pattern : excludes_) {
        if (argument_matches(pattern, name))
            return false;
    }
    return true;
}

std::vector<const lzx_entry *> member_selection::pick(const archive_reader &reader)
{
    const std::vector<const lzx_entry *> all = reader.entries();
    std::vector<std::string> names;
    for (const lzx_entry *e : all)
        names.push_back(e->name);
    // When reader.find gives an entry not in the list (or null), std::find returns the end, so the
    // index equals names.size(). The shared pick reads that as not found.
    auto look_up = [&](const std::string &latin1) {
        const lzx_entry *found = reader.find(latin1);
        return static_cast<size_t>(std::find(all.begin(), all.end(), found) - all.begin());
    };
    std::vector<const lzx_entry *> picked;
    for (size_t index : pick(names, look_up))
        picked.push_back(all[index]);
    return picked;
}

std::vector<size_t> member_selection::pick(const member_walk &walk)
{
    // With no arguments, every index is returned in order, and no matching is done.
    if (includes_.empty() && excludes_.empty()) {
        std::vector<size_t> all(walk.count());
        for (size_t i = 0; i < all.size(); i++)
            all[i] = i;
        return all;
    }
    return pick(walk.names(),
                [&](const std::string &latin1) { return walk.look_up_as_player(latin1); });
}

std::vector<size_t> member_selection::pick(const std::vector<std::string> &names,
                                           const player_lookup &look_up)
{
    std::vector<bool> chosen(names.size(), false);
    // Member names are Latin-1 and arguments UTF-8, so each name is converted before matching.
    for (size_t i = 0; i < names.size(); i++)
        chosen[i] = included(utf8_of(names[i]));
    // Arguments that matched nothing, looked up as the player does.
    for (size_t i = 0; i < includes_.size(); i++) {
        if (used_[i])
            continue;
        std::string latin1;
        // An argument with no Latin-1 form gets names.size(), which means no match.
        const size_t found = latin1_of(includes_[i], latin1) ? look_up(latin1) : names.size();
        if (found < names.size()) {
            used_[i] = true;
            chosen[found] = true;
        }
    }
    // Picked indexes come out in archive order, each once, whatever order the arguments came in.
    std::vector<size_t> picked;
    for (size_t i = 0; i < names.size(); i++) {
        if (chosen[i])
            picked.push_back(i);
    }
    return picked;
}

// These are the include arguments that neither the matching nor the lookup pass used, in the order
// given.
std::vector<std::string> member_selection::unmatched() const
{
    std::vector<std::string> missing;
    for (size_t i = 0; i < includes_.size(); i++) {
        if (!used_[i])
            missing.push_back(includes_[i]);
    }
    return missing;
}

} // namespace lzx_tool
