// FS-UAE's host names and NAME.uaem lines: a name a host cannot hold,
// a device name or a trailing dot must never reach the host as it is,
// every escaped name must read back to the Amiga name, every line must
// read back to its bits, date and comment, and a malformed line must
// fall back to FS-UAE's defaults with a warning instead of failing or
// inventing a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzx_format.h"
#include "uaem.h"

namespace {

using lzx_tool::parse_uaem;
using lzx_tool::uaem_amiga_name;
using lzx_tool::uaem_facts;
using lzx_tool::uaem_host_name;
using lzx_tool::uaem_line;
using lzx_tool::uaem_time;

struct name_case {
    const char *amiga; // ISO-8859-1
    const char *host;  // UTF-8
};

const name_case escaped_names[] = {
    {"plain.txt", "plain.txt"},
    {"100%", "100%25"},
    {"File_With\\Backslash.txt", "File_With%5cBackslash.txt"},
    {"a*b?c\"d|e<f>g", "a%2ab%3fc%22d%7ce%3cf%3eg"},
    {"drive:stream", "drive%3astream"}, // no Amiga name holds it; Windows reads a stream
    {"tab\there\x01\x1f", "tab%09here%01%1f"},
    {"del\x7f", "del\x7f"},
    {"\xC4rger \xDF\xFF", "\xC3\x84rger \xC3\x9F\xC3\xBF"},
    {"\xC4 trailing ", "\xC3\x84 trailing%20"},
    {"Empty Directory 1   ", "Empty Directory 1  %20"},
    {"name.", "name%2e"},
    {"a. .", "a. %2e"},
    {".", "%2e"},
    {"..", ".%2e"},
    {" Space Test File .txt", " Space Test File .txt"},
    {"CON", "CO%4e"},
    {"con.txt", "co%6e.txt"},
    {"Aux.tar.gz", "Au%78.tar.gz"},
    {"prn", "pr%6e"},
    {"NUL.", "NU%4c%2e"},
    {"COM1", "CO%4d1"},
    {"lpt9.doc", "lp%749.doc"},
    {"COM0", "CO%4d0"},
    {"com\xB9", "co%6d\xC2\xB9"},
    {"CONSOLE", "CONSOLE"},
    {"COM", "COM"},
    {"COM10", "COM10"},
    {"xCON", "xCON"},
    {"COMA.txt", "COMA.txt"},
    {"notes.uaem", "notes.uae%6d"},
    {"SHOUT.UAEM", "SHOUT.UAE%4d"},
    {".uaem", ".uae%6d"},
    {"uaem", "uaem"},
    {"notes.uaem.txt", "notes.uaem.txt"},
};

// Nothing a host refuses survives, and each escape reads back.
TEST(uaem_names, NameAHostCannotHoldIsEscapedAndReadsBack)
{
    for (const name_case &c : escaped_names) {
        SCOPED_TRACE(c.amiga);
        EXPECT_EQ(uaem_host_name(c.amiga), c.host);
        std::string back;
        EXPECT_EQ(uaem_amiga_name(c.host, back), "");
        EXPECT_EQ(back, c.amiga);
    }
    // A '/' is escaped like the rest, though inside a member name it only
    // ever parts folders; reading back refuses it (below).
    EXPECT_EQ(uaem_host_name("a/b"), "a%2fb");
}

TEST(uaem_names, WholePathKeepsItsFoldersAndTrailingSlash)
{
    EXPECT_EQ(lzx_tool::uaem_host_path("LZX_Test/Empty Directory 1   /"),
              "LZX_Test/Empty Directory 1  %20/");
    EXPECT_EQ(lzx_tool::uaem_host_path("a./b\\c/con"), "a%2e/b%5cc/co%6e");
}

// Host names written by hand or by FS-UAE: upper-case hex, a '%' that
// escapes nothing; and what no member name can hold.
TEST(uaem_names, HostNameReadBackAsWrittenOrRefused)
{
    const struct {
        const char *host, *amiga;
    } read_back[] = {
        {"A%5CB%2E", "A\\B."}, {"100%", "100%"},  {"%4", "%4"},   {"%zz%", "%zz%"},
        {"%%41", "%A"},        {"\xC3\x84", "\xC4"}, {"%c4", "\xC4"},
    };
    for (const auto &c : read_back) {
        SCOPED_TRACE(c.host);
        std::string amiga;
        EXPECT_EQ(uaem_amiga_name(c.host, amiga), "");
        EXPECT_EQ(amiga, c.amiga);
    }
    for (const char *refused : {"euro\xE2\x82\xAC", "bad\xC3", "a%2fb", "a%2Fb", "nul%00"}) {
        SCOPED_TRACE(refused);
        std::string amiga;
        EXPECT_NE(uaem_amiga_name(refused, amiga), "");
    }
}

TEST(uaem_names, OnlyMetadataFilesEndInUaem)
{
    EXPECT_TRUE(lzx_tool::is_uaem_file("song.mod.uaem"));
    EXPECT_TRUE(lzx_tool::is_uaem_file("Folder.UAEM"));
    EXPECT_FALSE(lzx_tool::is_uaem_file(uaem_host_name("song.uaem")));
    EXPECT_FALSE(lzx_tool::is_uaem_file("uaem"));
}

// Every protection bit at its letter, and the line's exact layout.
TEST(uaem_lines, EveryBitDateAndCommentReadBackUnchanged)
{
    const uaem_time time{1997, 12, 23, 19, 7, 6};
    const struct {
        uint8_t attributes;
        const char *comment; // ISO-8859-1
        const char *line;
    } lines[] = {
        {LZX_ATTRIBUTE_HIDDEN, "", "h------- 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_SCRIPT, "", "-s------ 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_PURE, "", "--p----- 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_ARCHIVED, "", "---a---- 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_READ, "", "----r--- 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_WRITE, "", "-----w-- 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_EXECUTE, "", "------e- 1997-12-23 19:07:06.00 \n"},
        {LZX_ATTRIBUTE_DELETE, "", "-------d 1997-12-23 19:07:06.00 \n"},
        {0, "", "-------- 1997-12-23 19:07:06.00 \n"},
        {0xFF, "\xC4\xD6\xDC\xE4\xF6\xFC\xDF!",
         "hsparwed 1997-12-23 19:07:06.00 \xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F!\n"},
        {LZX_ATTRIBUTE_READ | LZX_ATTRIBUTE_WRITE | LZX_ATTRIBUTE_DELETE,
         "trailing spaces!   ", "----rw-d 1997-12-23 19:07:06.00 trailing spaces!   \n"},
        {0x0F, " \t      ", "----rwed 1997-12-23 19:07:06.00  \t      \n"},
    };
    for (const auto &c : lines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(uaem_line(c.attributes, time, c.comment), c.line);
        std::vector<std::string> problems;
        const uaem_facts facts = parse_uaem(c.line, problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        EXPECT_EQ(facts.attributes, c.attributes);
        EXPECT_TRUE(facts.dated);
        EXPECT_EQ(facts.time.year, 1997u);
        EXPECT_EQ(facts.time.month, 12u);
        EXPECT_EQ(facts.time.day, 23u);
        EXPECT_EQ(facts.time.hour, 19u);
        EXPECT_EQ(facts.time.minute, 7u);
        EXPECT_EQ(facts.time.second, 6u);
        EXPECT_EQ(facts.comment, c.comment);
    }
}

TEST(uaem_lines, OnlyBitsOtherThanDefaultOrACommentNeedAFile)
{
    EXPECT_FALSE(lzx_tool::needs_uaem(lzx_tool::uaem_default_attributes(), ""));
    EXPECT_TRUE(lzx_tool::needs_uaem(lzx_tool::uaem_default_attributes(), " "));
    EXPECT_TRUE(lzx_tool::needs_uaem(LZX_ATTRIBUTE_READ | LZX_ATTRIBUTE_WRITE, ""));
}

// Files written by hand, by other tools or cut short. Each bad field
// keeps FS-UAE's default (----rwed, the file's date, no comment) and is
// warned about; what is sound in the line is still read.
TEST(uaem_lines, MalformedFileFallsBackToDefaultsWithAWarning)
{
    constexpr uint8_t rwed = 0x0F, r = LZX_ATTRIBUTE_READ;
    const std::string long_comment(300, 'c');
    const struct {
        const char *what;
        std::string content;
        uint8_t attributes;
        bool dated;
        std::string comment;
        size_t problems;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF----r--- 2001-02-03 04:05:06.07 c\n", r, true, "c", 0},
        {"CR LF", "----r--- 2001-02-03 04:05:06.07 c\r\n", r, true, "c", 0},
        {"CR ends the comment", "----r--- 2001-02-03 04:05:06.07 a\rb\n", r, true, "a", 0},
        {"no newline", "----r--- 2001-02-03 04:05:06.07 c", r, true, "c", 0},
        {"second line ignored", "----r--- 2001-02-03 04:05:06.07 a\nb\n", r, true, "a", 0},
        {"no hundredths", "----r--- 2001-02-03 04:05:06 c\n", r, true, "c", 0},
        {"one hundredths digit", "----r--- 2001-02-03 04:05:06.5 c\n", r, true, "c", 0},
        {"no comment, no space", "----r--- 2001-02-03 04:05:06.07\n", r, true, "", 0},
        {"leading spaces kept", "----r--- 2001-02-03 04:05:06.07   c\n", r, true, "  c", 0},
        {"empty", "", rwed, false, "", 1},
        {"only a newline", "\n", rwed, false, "", 1},
        {"only a byte order mark", "\xEF\xBB\xBF", rwed, false, "", 1},
        {"short: bits only", "----r---\n", r, false, "", 1},
        {"short: bits and day", "----r--- 2001-02-03\n", r, false, "", 1},
        {"short: cut in the time", "----r--- 2001-02-03 04:0", r, false, "", 1},
        {"month 13", "----r--- 2001-13-03 04:05:06.07 c\n", r, false, "c", 1},
        {"day 0", "----r--- 2001-02-00 04:05:06.07 c\n", r, false, "c", 1},
        {"hour 24", "----r--- 2001-02-03 24:05:06.07 c\n", r, false, "c", 1},
        {"second 60", "----r--- 2001-02-03 04:05:60.07 c\n", r, false, "c", 1},
        {"two-digit year", "----r--- 01-02-03 04:05:06.07 c\n", r, false, "c", 1},
        {"slashes", "----r--- 2001/02/03 04:05:06.07 c\n", r, false, "c", 1},
        {"three hundredths digits", "----r--- 2001-02-03 04:05:06.070 c\n", r, false, "c", 1},
        {"letters in the date", "----r--- 2001-0x-03 04:05:06.07 c\n", r, false, "c", 1},
        {"four letters", "rwed 2001-02-03 04:05:06.07 c\n", rwed, true, "c", 1},
        {"upper case", "----RWED 2001-02-03 04:05:06.07 c\n", rwed, true, "c", 1},
        {"letter out of place", "r------- 2001-02-03 04:05:06.07 c\n", rwed, true, "c", 1},
        {"bits and date bad", "xyz 2001-99-03 04:05:06.07 c\n", rwed, false, "c", 2},
        {"comment not UTF-8", "----r--- 2001-02-03 04:05:06.07 \xC4rger\n", r, true, "\xC4rger", 1},
        {"comment too long", "----r--- 2001-02-03 04:05:06.07 " + long_comment + "\n", r, true,
         long_comment.substr(0, LZX_MAX_COMMENT), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> problems;
        const uaem_facts facts = parse_uaem(c.content, problems);
        EXPECT_EQ(facts.attributes, c.attributes);
        EXPECT_EQ(facts.dated, c.dated);
        EXPECT_EQ(facts.comment, c.comment);
        EXPECT_EQ(problems.size(), c.problems);
        if (facts.dated) {
            EXPECT_EQ(facts.time.year, 2001u);
            EXPECT_EQ(facts.time.month, 2u);
            EXPECT_EQ(facts.time.day, 3u);
            EXPECT_EQ(facts.time.second, 6u);
        }
    }
}

} // namespace
