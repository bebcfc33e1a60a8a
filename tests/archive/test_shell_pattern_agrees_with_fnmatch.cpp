// The Windows build matches member patterns with its own matcher, as
// POSIX has fnmatch(): run natively, every pattern of the table against
// every name must give fnmatch()'s answer (no flags), so that a pattern
// picks the same members on either system. Sets, ranges, negation,
// escapes, '*' across '/' and malformed sets are where a hand-written
// matcher goes wrong.
#include <fnmatch.h>

#include <gtest/gtest.h>

#include <string>

#include "shell_pattern.h"

namespace {

const char *const PATTERNS[] = {
    "",          "*",         "**",         "?",          "??",        "a*",
    "*a",        "*a*",       "a?c",        "a*c",        "*/*",       "LZX_Test/*",
    "*.txt",     "*File.txt", "[abc]",      "[a-c]x",     "[!a-c]x",   "[^a-c]x",
    "[]]",       "[]a]",      "[!]]",       "[a-]",       "[-a]",      "[z-a]",
    "[",         "a[",        "[a",         "[[]",        "[\\]]",     "\\*",
    "\\?",       "\\",        "a\\",        "\\a",        "[\\a-c]",   "*[0-9]*",
    "?*?",       "*?*?*",     "a*b*c",      "*ab",        "[*]",       "[?]*",
    "\xe9*",     "[\xe0-\xff]*", "*\\[*",   "[a-c-e]",    "[!-]",      "*/",
    "*\\",      "[\\",      "\\\\",
};

const char *const NAMES[] = {
    "",           "a",          "b",          "x",          "ax",        "bx",
    "dx",         "-x",         "]",          "-",          "[",         "\\",
    "*",          "?",          "abc",        "aXc",        "ac",        "abbc",
    "acb",        "ab",         "aab",        "a/b",        "a/c",       "LZX_Test/a.txt",
    "LZX_Test/Readable_File.txt", "dir/",   "file7.mod", "\xe9t\xe9",  "\xe0",      "a[b",
    "e",          "d",          "a\\",        "xa",         "zz",        "a-",
};

TEST(ShellPattern, AgreesWithFnmatchOnEveryPatternAndName)
{
    for (const char *pattern : PATTERNS)
        for (const char *name : NAMES)
            EXPECT_EQ(lzx_tool::shell_pattern_matches(pattern, name),
                      fnmatch(pattern, name, 0) == 0)
                << "pattern \"" << pattern << "\", name \"" << name << "\"";
}

} // namespace
