/*
 * shell_pattern.cpp - '*', '?', sets and escapes over bytes
 *
 * Backtracking only to the last '*' keeps the time linear in the text for
 * each star: a later star supersedes an earlier one.
 */
#include "shell_pattern.h"

namespace lzx_tool {
namespace {

// Whether the set at `p` (just after '[') holds `c`; `p` is left after the
// closing ']'. A '[' without its ']' is taken literally, as fnmatch does.
bool set_holds(const char *&p, unsigned char c, bool &well_formed)
{
    const char *start = p;
    bool negated = *p == '!' || *p == '^';
    if (negated)
        p++;
    bool held = false;
    bool first = true;
    while (*p != '\0' && (*p != ']' || first)) {
        first = false;
        unsigned char low = static_cast<unsigned char>(*p == '\\' && p[1] != '\0' ? *++p : *p);
        p++;
        unsigned char high = low;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            p++;
            high = static_cast<unsigned char>(*p == '\\' && p[1] != '\0' ? *++p : *p);
            p++;
        }
        held = held || (c >= low && c <= high);
    }
    well_formed = *p == ']';
    if (!well_formed) {
        p = start;
        return false;
    }
    p++;
    return held != negated;
}

// Whether the pattern ends in a backslash with nothing left to escape:
// fnmatch() matches no text with such a pattern.
bool ends_in_lone_backslash(const char *p)
{
    for (; *p != '\0'; p++)
        if (*p == '\\' && *++p == '\0')
            return true;
    return false;
}

} // namespace

bool shell_pattern_matches(const char *pattern, const char *text)
{
    if (ends_in_lone_backslash(pattern))
        return false;
    const char *star = nullptr, *star_text = nullptr;
    const char *p = pattern, *t = text;
    while (*t != '\0') {
        const unsigned char c = static_cast<unsigned char>(*t);
        if (*p == '*') {
            star = ++p;
            star_text = t;
            continue;
        }
        bool step = false;
        const char *after = p + 1;
        if (*p == '?') {
            step = true;
        } else if (*p == '[') {
            bool well_formed = false;
            const char *set = p + 1;
            step = set_holds(set, c, well_formed);
            if (well_formed)
                after = set;
            else
                step = c == '[';
        } else if (*p == '\\' && p[1] != '\0') {
            step = static_cast<unsigned char>(p[1]) == c;
            after = p + 2;
        } else {
            step = *p != '\0' && static_cast<unsigned char>(*p) == c;
        }
        if (step) {
            p = after;
            t++;
        } else if (star != nullptr) {
            p = star;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (*p == '*')
        p++;
    return *p == '\0';
}

} // namespace lzx_tool
