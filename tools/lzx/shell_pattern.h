/*
 * shell_pattern.h - shell patterns on systems without fnmatch()
 *
 * Windows has no fnmatch(); this matcher gives member patterns the same
 * meaning there as fnmatch() with no flags gives them on POSIX: '*' any
 * run of characters ('/' included), '?' one character, [...] one of a set
 * or range, [!...] or [^...] one not in it, and a backslash taking the
 * next character as it is (a pattern that ends in a lone backslash
 * matches nothing).
 */
#ifndef LZX_TOOL_SHELL_PATTERN_H
#define LZX_TOOL_SHELL_PATTERN_H

namespace lzx_tool {

bool shell_pattern_matches(const char *pattern, const char *text);

} // namespace lzx_tool

#endif
