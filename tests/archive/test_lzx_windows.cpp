// lzx.exe on Windows (run under Wine). Extracting: Amiga names that
// Windows cannot hold as they are (separators, stream names, wildcards, a
// trailing dot or space, device names), names Windows reads as drives or
// network paths, the read-only attribute and dates, and reparse points in
// the target folder; members' names in one run that Windows folds into
// one file. Creating: UTF-16 names into ISO-8859-1, the read-only
// attribute and dates into the archive. lzx.exe as a program: Unicode
// arguments, UTF-8 output when redirected.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "archive_builder.h"
#include "lzx_writer.h" // LZX_ATTRIBUTE_WRITE
#include "tool_run.h"
#include "windows_console.h"

namespace lzx_test {
namespace {

namespace fs = std::filesystem;

using windows_extract_test = tool_test;

bool read_only(const fs::path &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Each member alone: where it lands (UTF-8, '/' between folders) and what
// the run says, or why it is refused. Nothing lands anywhere else.
TEST_F(windows_extract_test, NamesMappedForWindowsAndDrivesRefused)
{
    struct name_case {
        std::string name;   // as stored, ISO-8859-1
        std::string landed; // "" when refused
        std::string said;   // on standard output, or the refusal on standard error
    };
    const std::string out = out_dir().string();
    const name_case cases[] = {
        {"ab:c", "ab_c", "ab:c (written as " + out + "/ab_c: a name Windows cannot hold)"},
        {"notes.txt:hidden", "notes.txt_hidden", "(written as " + out + "/notes.txt_hidden"},
        {"dir\\file", "dir_file", "(written as " + out + "/dir_file"},
        {"what?<*>|\".txt", "what______.txt", "(written as " + out + "/what______.txt"},
        {"trailing dot.", "trailing dot_", "(written as " + out + "/trailing dot_"},
        {"trailing space ", "trailing space_", "(written as " + out + "/trailing space_"},
        {"CON", "_CON", "(written as " + out + "/_CON"},
        {"nul.txt", "_nul.txt", "(written as " + out + "/_nul.txt"},
        {"music/com1.mod", "music/_com1.mod", "(written as " + out + "/music/_com1.mod"},
        {"aux/inside", "_aux/inside", "(written as " + out + "/_aux/inside"},
        {"odd./x", "odd_/x", "(written as " + out + "/odd_/x"},
        {"\xC4pfel \xDF.txt", "\xC3\x84pfel \xC3\x9F.txt", ""},
        {"comX.txt", "comX.txt", ""},
        {"C:x", "", "C:x: refused: the name starts with a drive"},
        {"c:/windows/x", "", "refused: the name starts with a drive"},
        {"\\\\server\\share\\x", "", "refused: the name is absolute"},
        {"//?/C:/x", "", "refused: the name is absolute"},
        {"a\\..\\..\\x", "", "refused: the name climbs out of the target folder"},
    };
    for (const name_case &c : cases) {
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        member m = stored(c.name, "content");
        m.attributes = LZX_ATTRIBUTE_WRITE; // not read-only: removed for the next case
        const std::string archive = archive_file({m});
        tool_result r = run_tool({"extract", archive, "-C", out});
        if (c.landed.empty()) {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << "\n" << r.err;
            EXPECT_TRUE(fs::is_empty(out_dir())) << c.name;
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const fs::path file = out_dir() / fs::u8path(c.landed);
        EXPECT_EQ(read_file(file), to_bytes("content")) << c.name;
        EXPECT_EQ(files_in(out_dir()).size(), size_t(1 + std::count(c.landed.begin(),
                                                                      c.landed.end(), '/')))
            << c.name;
        if (c.said.empty())
            EXPECT_EQ(r.out.find("written as"), std::string::npos) << c.name << "\n" << r.out;
        else
            EXPECT_NE(r.out.find(c.said), std::string::npos) << c.name << "\n" << r.out;
    }
    // A folder entry is mapped like a file's folders.
    const std::string folders = archive_file({stored("dots./", ""), stored("dots./in", "x")});
    tool_result r = run_tool({"extract", "-q", folders, "-C", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out_dir() / "dots_" / "in"), to_bytes("x"));
    EXPECT_EQ(r.out, "");
}

// Without the w protection bit a file is read-only, as chmod a-w makes it
// on POSIX; dates land on files and, once filled, on folders; -f replaces
// a read-only file (the entry, as on POSIX) and a second run without -f
// leaves it.
// Names Windows holds as one file (letter case; a trailing dot or space,
// mapped to '_'): the second member gets a numbered name, with -f as
// without, and neither member's bytes are lost.
TEST_F(windows_extract_test, MembersWhoseNamesWindowsFoldsNeverReplaceEachOther)
{
    const std::string out = out_dir().string();
    std::vector<member> members = {stored("Readme.txt", "lower"), stored("README.TXT", "upper"),
                                   stored("trail.", "dot"), stored("trail ", "space")};
    for (member &m : members)
        m.attributes = LZX_ATTRIBUTE_WRITE;
    const std::string archive = archive_file(members);
    for (const char *option : {"-f", "-n", "-v"}) {
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        tool_result r = run_tool({"extract", archive, "-C", out, option});
        EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
        EXPECT_EQ(read_file(out_dir() / "Readme.txt"), to_bytes("lower")) << option;
        EXPECT_EQ(read_file(out_dir() / "README (2).TXT"), to_bytes("upper")) << option;
        EXPECT_EQ(read_file(out_dir() / "trail_"), to_bytes("dot")) << option;
        EXPECT_EQ(read_file(out_dir() / "trail_ (2)"), to_bytes("space")) << option;
        EXPECT_EQ(files_in(out_dir()).size(), 4u) << option;
        EXPECT_NE(r.out.find("README.TXT (written as " + out + "/README (2).TXT: another "
                             "member's file, " + out + "/Readme.txt, has that name here)"),
                  std::string::npos)
            << option << "\n" << r.out;
        EXPECT_NE(r.out.find("4 members: 4 extracted, 0 skipped, 0 failed"), std::string::npos)
            << option << "\n" << r.out;
    }
}

TEST_F(windows_extract_test, ReadOnlyAttributeAndDatesRestored)
{
    member locked = stored("dir/locked", "old");
    locked.date = packed_date(1996, 6, 6, 10, 20, 30);
    member open = stored("dir/open", "open");
    open.attributes = LZX_ATTRIBUTE_WRITE;
    open.date = packed_date(2027, 1, 2);
    member folder = stored("dir/", "");
    folder.date = packed_date(1995, 5, 5);
    const std::string archive = archive_file({folder, locked, open});
    ASSERT_EQ(run_tool({"extract", archive, "-C", out_dir().string()}).status, 0);
    EXPECT_TRUE(read_only(out_dir() / "dir" / "locked"));
    EXPECT_FALSE(read_only(out_dir() / "dir" / "open"));
    EXPECT_EQ(modified(out_dir() / "dir" / "locked"), local_time(1996, 6, 6, 10, 20, 30));
    EXPECT_EQ(modified(out_dir() / "dir" / "open"), local_time(2027, 1, 2));
    EXPECT_EQ(modified(out_dir() / "dir"), local_time(1995, 5, 5));

    locked.packed = to_bytes("new");
    locked.data_crc = crc_of(locked.packed);
    const std::string newer = archive_file({locked}, "newer.lzx");
    tool_result r = run_tool({"extract", newer, "-C", out_dir().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out_dir() / "dir" / "locked"), to_bytes("old"));
    r = run_tool({"extract", newer, "-f", "-C", out_dir().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out_dir() / "dir" / "locked"), to_bytes("new"));
    EXPECT_TRUE(read_only(out_dir() / "dir" / "locked"));
    EXPECT_EQ(files_in(out_dir()).size(), 3u); // no temporary file left
}

// A junction or symbolic link to a folder outside, put into the target
// folder beforehand, is refused, with or without -f, and nothing is
// written outside.
TEST_F(windows_extract_test, ReparsePointsInTheFolderNotFollowed)
{
    const fs::path outside = scratch_ / "outside";
    fs::create_directories(outside);
    std::error_code error;
    fs::create_directory_symlink(outside, out_dir() / "a", error);
    if (error)
        GTEST_SKIP() << "this system makes no symbolic links to folders (" << error.message()
                     << "); Wine 8 has none";
    const std::string archive = archive_file({stored("a/x", "new"), stored("a/b/c/x", "new")});
    for (const char *force : {"-n", "-f"}) {
        tool_result r = run_tool({"extract", archive, force, "-C", out_dir().string()});
        EXPECT_EQ(r.status, 1) << force;
        EXPECT_NE(r.err.find("is a link or junction"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(outside)) << force;
    }
}

// What create reads from Windows comes back on extraction: a Latin-1
// name read as UTF-16 (not through the console's code page), the
// read-only attribute, the last write time. A name ISO-8859-1 cannot
// write and a file another program holds locked are skipped with exit 1,
// the rest packed.
TEST_F(windows_extract_test, CreateKeepsLatin1NamesReadOnlyAndDates)
{
    const fs::path tree = scratch_ / "tree";
    fs::create_directories(tree / L"m\u00FCsic");
    const fs::path latin1 = tree / L"m\u00FCsic" / L"\u00C4pfel \u00DF.mod";
    const fs::path locked = tree / "locked.txt";
    write_file(latin1, to_bytes("apples"));
    write_file(locked, to_bytes("locked"));
    write_file(tree / L"\u03A9mega.txt", to_bytes("greek"));
    set_modified(latin1, local_time(1994, 3, 4, 5, 6, 8));
    set_modified(locked, local_time(2027, 12, 30, 23, 59, 58));
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    const fs::path busy = tree / "busy.txt";
    write_file(busy, to_bytes("busy"));
    HANDLE held = CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const std::string archive = (scratch_ / "tree.lzx").string();
    tool_result created = run_tool({"create", archive, "-C", scratch_.string(), "tree"});
    CloseHandle(held);
    EXPECT_EQ(created.status, 1) << created.err;
    EXPECT_NE(created.err.find("busy.txt: skipped: "), std::string::npos) << created.err;
    EXPECT_NE(created.err.find("\xCE\xA9mega.txt: skipped: its name cannot be written in "
                               "ISO-8859-1"),
              std::string::npos)
        << created.err;
    EXPECT_NE(created.out.find("2 members"), std::string::npos) << created.out;

    tool_result listed = run_tool({"list", archive});
    EXPECT_NE(listed.out.find("tree/m\xC3\xBCsic/\xC3\x84pfel \xC3\x9F.mod"), std::string::npos)
        << listed.out;

    ASSERT_EQ(run_tool({"extract", archive, "-C", out_dir().string()}).status, 0);
    const fs::path back = out_dir() / "tree";
    EXPECT_EQ(read_file(back / L"m\u00FCsic" / L"\u00C4pfel \u00DF.mod"), to_bytes("apples"));
    EXPECT_EQ(modified(back / L"m\u00FCsic" / L"\u00C4pfel \u00DF.mod"),
              local_time(1994, 3, 4, 5, 6, 8));
    EXPECT_EQ(modified(back / "locked.txt"), local_time(2027, 12, 30, 23, 59, 58));
    EXPECT_TRUE(read_only(back / "locked.txt"));
    EXPECT_FALSE(read_only(back / L"m\u00FCsic" / L"\u00C4pfel \u00DF.mod"));
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
} // namespace lzx_test

namespace lzx_test {
namespace {

struct program_result {
    DWORD status = 0xFFFFFFFF;
    std::string out, err;
};

// Runs lzx.exe with `arguments` (a command line's tail, UTF-16), its
// standard output and error redirected to files in `folder`, and its
// standard input from `input` when one is named.
program_result run_lzx_exe(const std::wstring &arguments, const fs::path &folder,
                           const fs::path &input = {})
{
    program_result result;
    const fs::path out_file = folder / "stdout", err_file = folder / "stderr";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in = input.empty() ? GetStdHandle(STD_INPUT_HANDLE)
                              : CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                            nullptr);
    HANDLE out = CreateFileW(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring command_line = L"\"" + std::wstring(LZX_TOOL_EXE) + L"\" " + arguments;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out);
    CloseHandle(err);
    if (!input.empty())
        CloseHandle(in);
    const bytes out_bytes = read_file(out_file), err_bytes = read_file(err_file);
    result.out.assign(out_bytes.begin(), out_bytes.end());
    result.err.assign(err_bytes.begin(), err_bytes.end());
    return result;
}

using windows_program_test = tool_test;

// Accented names typed on the command line reach the commands whole (the
// ANSI code page would have turned them into bytes that are not UTF-8):
// a member's name, the archive's path and the target folder's. Output
// redirected to a file is UTF-8.
TEST_F(windows_program_test, UnicodeArgumentsReachTheCommands)
{
    const fs::path archive = scratch_ / fs::u8path("\xC3\x84rger \xC3\xBC.lzx");
    write_file(archive, build_archive({stored("n/\xC4rger.txt", "content"),
                                       stored("n/other.txt", "other")})
                            .data);
    const std::wstring quoted_archive = L"\"" + archive.wstring() + L"\"";

    program_result r = run_lzx_exe(L"cat " + quoted_archive + L" \"n/\u00C4rger.txt\"", scratch_);
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.out, "content");

    r = run_lzx_exe(L"list " + quoted_archive, scratch_);
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_NE(r.out.find("  n/\xC3\x84rger.txt\n"), std::string::npos) << r.out;

    const fs::path folder = out_dir() / fs::u8path("Zielordner \xC3\x9F");
    r = run_lzx_exe(L"extract -v " + quoted_archive + L" -C \"" + folder.wstring() +
                        L"\" \"N\\\u00C4RGER.TXT\"",
                    scratch_);
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(read_file(folder / fs::u8path("n/\xC3\x84rger.txt")), to_bytes("content"));
    EXPECT_FALSE(fs::exists(folder / "n/other.txt"));
    EXPECT_NE(r.out.find("Zielordner \xC3\x9F/n/\xC3\x84rger.txt\n"), std::string::npos) << r.out;
}

// An archive given as "-" is read from standard input, and create -
// writes one to standard output, byte for byte: in text mode a CR LF
// would lose its CR and a ^Z would end the input.
TEST_F(windows_program_test, ArchiveThroughStandardStreamsKeepsEveryByte)
{
    const std::string awkward("line\r\nend\x1A after \0 zero\r\n", 25);
    fs::create_directories(scratch_ / "in");
    write_file(scratch_ / "in" / "awkward.bin", to_bytes(awkward));
    const fs::path archive = scratch_ / "a.lzx";
    write_file(archive, build_archive({stored("awkward.bin", to_bytes(awkward))}).data);

    program_result r = run_lzx_exe(L"cat - awkward.bin", scratch_, archive);
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.out, awkward);

    r = run_lzx_exe(L"create --store - -C \"" + (scratch_ / "in").wstring() + L"\" awkward.bin",
                    scratch_);
    EXPECT_EQ(r.status, 0u) << r.err;
    const std::string made = (scratch_ / "made.lzx").string();
    write_file(made, to_bytes(r.out));
    tool_result cat = run_tool({"cat", made, "awkward.bin"});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, awkward);
}

} // namespace
} // namespace lzx_test

namespace lzx_test {
namespace {

// Output to a console is converted as far as it forms whole UTF-8
// sequences; a character cut by the end of the buffer waits for its
// other bytes instead of showing as two replacement characters.
TEST(windows_console, CharacterCutAtTheBufferEndWaitsForItsBytes)
{
    const struct {
        std::string text;
        size_t whole;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ab\xC3", 2},              // the lead of a 2-byte character
        {"ab\xC3\x84", 4},
        {"a\xE2\x82", 1},          // 2 of 3 bytes
        {"a\xE2\x82\xAC", 4},
        {"a\xF0\x9F\x98", 1},      // 3 of 4 bytes
        {"a\xF0\x9F\x98\x80", 5},
        {"a\x84", 2},               // a stray continuation byte: nothing to wait for
        {"\x80\x80\x80\x80\x80", 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lzx_tool::whole_utf8_prefix(c.text), c.whole) << lzx_tool::escape_for_terminal(c.text);
}

} // namespace
} // namespace lzx_test
