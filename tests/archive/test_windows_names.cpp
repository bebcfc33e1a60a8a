// Amiga names mapped onto Windows file names: a name must never reach a
// device, an alternate data stream, another folder (a backslash) or a
// file other than its own (a trailing dot or space Windows drops), and a
// drive or network path must never pass as a path below the target.
#include <gtest/gtest.h>

#include <string>

#include "windows_names.h"

namespace {

using lzx_tool::latin1_to_utf16;
using lzx_tool::windows_component;
using lzx_tool::windows_refusal;

struct mapping {
    const char *amiga;
    const char *windows;
};

const mapping mappings[] = {
    {"song.mod", "song.mod"},
    {"File_With\\Backslash.txt", "File_With_Backslash.txt"}, // no separator
    {"notes:stream", "notes_stream"},                        // no data stream
    {"what?.txt", "what_.txt"},
    {"a*b\"c<d>e|f", "a_b_c_d_e_f"},
    {"tab\there", "tab_here"},
    {"Space Test File ", "Space Test File_"},                // Windows drops the space
    {"Empty Directory 1   ", "Empty Directory 1___"},
    {"ends.", "ends_"},
    {"dots...", "dots___"},
    {"CON", "_CON"},
    {"con.txt", "_con.txt"},
    {"Nul.tar.gz", "_Nul.tar.gz"},
    {"LPT9", "_LPT9"},
    {"com1.mod", "_com1.mod"},
    {"COM0", "COM0"},                                        // not a device
    {"CONIN$", "_CONIN$"},
    {"conout$.log", "_conout$.log"},
    {"Clock$", "_Clock$"},
    {"COM\xb9", "_COM\xb9"},                                // superscript one to three
    {"lpt\xb2.txt", "_lpt\xb2.txt"},
    {"LPT\xb3", "_LPT\xb3"},
    {"COM\xb4", "COM\xb4"},                                 // an acute accent, no digit
    {"CON .txt", "_CON .txt"},                               // spaces before the dot dropped
    {"nul  .tar.gz", "_nul  .tar.gz"},
    {"CONIN", "CONIN"},
    {"CLOCK", "CLOCK"},
    {"CONSOLE", "CONSOLE"},
    {"aux_file", "aux_file"},
    {"mod.\xe9t\xe9", "mod.\xe9t\xe9"},                    // Latin-1 letters stay
};

TEST(windows_names, EveryComponentBecomesAFileWindowsStoresAsGiven)
{
    for (const mapping &m : mappings)
        EXPECT_EQ(windows_component(m.amiga), m.windows) << m.amiga;
}

TEST(windows_names, DriveNetworkAndDevicePathsAreRefused)
{
    for (const char *name : {"C:x", "a:b", "c:\\windows\\x", "Z:", "\\\\server\\share\\x",
                             "//server/share/x", "\\\\?\\C:\\x", "\\\\.\\PhysicalDrive0"})
        EXPECT_NE(windows_refusal(name), "") << name;
    for (const char *name : {"music/song.mod", "work:x", "1:x", "dir\\file", "/x"})
        EXPECT_EQ(windows_refusal(name), "") << name;
}

TEST(windows_names, EveryLatin1NameSurvivesTheWideApi)
{
    std::string every_byte;
    for (int c = 1; c < 256; c++)
        every_byte.push_back(static_cast<char>(c));
    std::u16string wide = latin1_to_utf16(every_byte);
    ASSERT_EQ(wide.size(), every_byte.size());
    for (size_t i = 0; i < wide.size(); i++)
        EXPECT_EQ(wide[i], static_cast<char16_t>(i + 1));
}

} // namespace
