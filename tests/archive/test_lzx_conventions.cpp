// The lzx tool against the conventions of unzip, bsdtar, 7z and lha: the
// faults each table guards against are options that only work in one
// place, patterns that pick the wrong members, dates wrong after 1999 or
// lost on extraction, permissions ignored, half-written files left behind,
// terminal escapes from archive names reaching the screen, a create that
// stops at the first unreadable file, and writes that leave the target
// folder through links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <csignal>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "archive_builder.h"
#include "lzx_format.h"
#include "terminal_text.h"
#include "tool.h"
#include "tool_run.h"

namespace lzx_test {
namespace {

namespace fs = std::filesystem;

// The members `test` reports, in order.
std::vector<std::string> tested_names(const tool_result &r)
{
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t ok = line.rfind(": ok");
        if (ok != std::string::npos && ok + 4 == line.size())
            names.push_back(line.substr(0, ok));
    }
    return names;
}

std::vector<member> tree_members()
{
    return {stored("docs/", ""),          stored("docs/read me.txt", "r"),
            stored("docs/sub/deep.txt", "d"), stored("song.mod", "s"),
            stored("Song2.MOD", "t"),     stored("-dash", "minus"),
            stored("docs2/other.txt", "o")};
}

using conventions_test = tool_test;

struct position_case {
    std::vector<std::string> args; // "@" stands for the archive, "%" for the out folder
    int status;
    std::string out;
};

std::vector<std::string> with_paths(std::vector<std::string> args, const std::string &archive,
                                    const std::string &folder)
{
    for (std::string &a : args)
        a = a == "@" ? archive : a == "%" ? folder : a;
    return args;
}

TEST_F(conventions_test, OptionsWorkInAnyPositionAndCommandsHaveShortNames)
{
    const std::string archive = archive_file(tree_members());
    const position_case cases[] = {
        {{"cat", "@", "song.mod"}, 0, "s"},
        {{"p", "@", "song.mod"}, 0, "s"},
        {{"cat", "--max-size", "5", "@", "song.mod"}, 0, "s"},
        {{"cat", "@", "--max-size", "5", "song.mod"}, 0, "s"},
        {{"cat", "@", "song.mod", "--max-size", "5"}, 0, "s"},
        {{"cat", "@", "song.mod", "--max-size=5"}, 0, "s"},
        {{"cat", "@", "--", "-dash"}, 0, "minus"},
        {{"cat", "@", "-dash"}, 2, ""}, // an option unless after "--"
        {{"cat", "@", "song.mod", "docs/read me.txt"}, 0, "rs"}, // archive order
        {{"cat", "-q", "@", "song.mod"}, 0, "s"},
        {{"--version"}, 0, "lzx 0.0.2.0\n"},
    };
    for (const position_case &c : cases) {
        tool_result r = run_tool(with_paths(c.args, archive, ""));
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
    // -C before the command's archive, after it, after the members; and
    // unzip's -d.
    const std::vector<std::vector<std::string>> extracts = {
        {"extract", "-C", "%", "@", "song.mod"},
        {"x", "@", "-C", "%", "song.mod", "-f"},
        {"x", "@", "song.mod", "-fC", "%"},
        {"x", "@", "song.mod", "-d", "%", "-f"},
    };
    for (const auto &args : extracts) {
        tool_result r = run_tool(with_paths(args, archive, out_dir().string()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(out_dir() / "song.mod"), to_bytes("s"));
    }
}

struct selection_case {
    std::vector<std::string> arguments;
    std::vector<std::string> picked;
    int status;
};

TEST_F(conventions_test, MemberArgumentsPickByNameFolderAndPattern)
{
    const std::string archive = archive_file(tree_members());
    const selection_case cases[] = {
        {{"song.mod"}, {"song.mod"}, 0},
        {{"docs"}, {"docs/", "docs/read me.txt", "docs/sub/deep.txt"}, 0},
        {{"docs/"}, {"docs/", "docs/read me.txt", "docs/sub/deep.txt"}, 0},
        {{"docs/sub"}, {"docs/sub/deep.txt"}, 0},
        {{"*.txt"}, {"docs/read me.txt", "docs/sub/deep.txt", "docs2/other.txt"}, 0},
        {{"docs/*.txt"}, {"docs/read me.txt", "docs/sub/deep.txt"}, 0}, // '*' crosses '/'
        {{"doc?"}, {"docs/", "docs/read me.txt", "docs/sub/deep.txt"}, 0},
        {{"[sS]ong*"}, {"song.mod", "Song2.MOD"}, 0},
        {{"docs", "-x", "*deep*"}, {"docs/", "docs/read me.txt"}, 0},
        {{"-x", "docs", "-x", "-*"}, {"song.mod", "Song2.MOD", "docs2/other.txt"}, 0},
        {{"SONG.MOD"}, {"song.mod"}, 0}, // the player's lookup, when nothing else matches
        {{"DOCS\\READ ME.TXT"}, {"docs/read me.txt"}, 0},
        {{"song.mod", "nothing*", "Song2.MOD"}, {"song.mod", "Song2.MOD"}, 1},
        {{"docs", "docs/sub"}, {"docs/", "docs/read me.txt", "docs/sub/deep.txt"}, 0},
    };
    for (const selection_case &c : cases) {
        std::vector<std::string> args = {"test", "-v", archive};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        tool_result r = run_tool(args);
        EXPECT_EQ(r.status, c.status) << c.arguments[0] << "\n" << r.err;
        EXPECT_EQ(tested_names(r), c.picked) << c.arguments[0];
    }
    // What matched nothing is named once the rest is done.
    tool_result r = run_tool({"extract", archive, "-C", out_dir().string(), "nothing*", "song.mod"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out_dir() / "song.mod"), to_bytes("s"));
    EXPECT_NE(r.err.find(": nothing*: no such member"), std::string::npos) << r.err;
}

// The date column of `listing` for the member `name`, or "".
std::string listed_date(const std::string &listing, const std::string &name)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
            line[line.size() - name.size() - 1] == ' ')
            return line.substr(30, 20); // behind size, packed and ratio
    }
    return "";
}

// Every year written as it stands survives list, extract and create again
// to the second; years after 1999 do not come back as 2028 and later.
// Hours from 10 to 21, away from the night of a change of summer time.
TEST_F(conventions_test, DatesFrom1978To2027SurviveListExtractAndCreateAgain)
{
    const fs::path in = scratch_ / "in";
    fs::create_directories(in);
    for (int year = 1978; year <= 2027; year++) {
        const fs::path file = in / std::to_string(year);
        write_file(file, to_bytes(std::to_string(year)));
        set_modified(file, local_time(year, 1 + year % 12, 1 + year % 28, 10 + year % 12, year % 60,
                                      (year * 7) % 60));
    }
    const fs::path early = scratch_ / "early", late = scratch_ / "late";
    write_file(early, {});
    set_modified(early, local_time(1975, 6, 1));
    write_file(late, {});
    set_modified(late, local_time(2034, 6, 1));

    const std::string archive = (scratch_ / "dates.lzx").string();
    tool_result made = run_tool({"create", archive, "-C", scratch_.string(), "in", "early", "late"});
    EXPECT_EQ(made.status, 0) << made.err;
    // One warning per file outside the years, saying what was stored.
    EXPECT_NE(made.err.find("early: dated outside 1978-2027, stored as 1978-01-01 00:00:00"),
              std::string::npos) << made.err;
    EXPECT_NE(made.err.find("late: dated outside 1978-2027, stored as 2027-12-31 23:59:59"),
              std::string::npos) << made.err;

    tool_result listed = run_tool({"list", archive});
    ASSERT_EQ(listed.status, 0);
    const fs::path first = out_dir() / "first";
    ASSERT_EQ(run_tool({"extract", archive, "-C", first.string()}).status, 0);
    const std::string again = (scratch_ / "again.lzx").string();
    tool_result remade = run_tool({"create", again, "-C", first.string(), "in"});
    EXPECT_EQ(remade.status, 0) << remade.err;
    EXPECT_EQ(remade.err, "");
    tool_result relisted = run_tool({"list", again});
    const fs::path second = out_dir() / "second";
    ASSERT_EQ(run_tool({"extract", again, "-C", second.string()}).status, 0);
    for (int year = 1978; year <= 2027; year++) {
        const std::string name = "in/" + std::to_string(year);
        char shown[32];
        std::snprintf(shown, sizeof shown, "%04d-%02d-%02d %02d:%02d:%02d ", year, 1 + year % 12,
                      1 + year % 28, 10 + year % 12, year % 60, (year * 7) % 60);
        EXPECT_EQ(listed_date(listed.out, name), shown) << listed.out;
        EXPECT_EQ(listed_date(relisted.out, name), shown) << relisted.out;
        const std::time_t when = local_time(year, 1 + year % 12, 1 + year % 28, 10 + year % 12,
                                            year % 60, (year * 7) % 60);
        EXPECT_EQ(modified(first / name), when) << name;
        EXPECT_EQ(modified(second / name), when) << name;
    }
    EXPECT_EQ(modified(first / "early"), local_time(1978, 1, 1, 0, 0, 0));
    EXPECT_EQ(modified(first / "late"), local_time(2027, 12, 31, 23, 59, 59));
}

// Years the original packer wrote after 1999 list and extract as those
// years; stored values that name no second are shown as stored, marked,
// and not applied.
TEST_F(conventions_test, DatesOfTheOriginalPackerAndNoDatesShownAsStored)
{
    const struct {
        const char *name;
        uint32_t date;
        const char *shown;
        int applied_year; // 0: not applied
    } cases[] = {
        {"y2001", stored_date(59, 3, 4, 5, 6, 7), "2001-03-04 05:06:07 ", 2001},
        {"y2005", stored_date(63, 12, 31, 23, 59, 59), "2005-12-31 23:59:59 ", 2005},
        {"y2009", stored_date(3, 7, 8, 9, 10, 11), "2009-07-08 09:10:11 ", 2009},
        {"feb31", stored_date(31, 2, 31), "2001-02-31 12:00:00*", 0},
        {"hour25", stored_date(20, 5, 5, 25), "1990-05-05 25:00:00*", 0},
        {"month13", stored_date(20, 13, 5), "1990-13-05 12:00:00*", 0},
        {"day0", stored_date(60, 5, 0), "2002-05-00 12:00:00*", 0},
    };
    std::vector<member> members;
    for (const auto &c : cases) {
        member m = stored(c.name, "x");
        m.date = c.date;
        members.push_back(m);
    }
    const std::string odd = archive_file(members, "odd.lzx");
    const tool_result listed = run_tool({"list", odd});
    EXPECT_NE(listed.out.find("* no calendar date: shown as stored, not given to extracted files"),
              std::string::npos) << listed.out;
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(run_tool({"extract", odd, "-C", out_dir().string()}).status, 0);
    for (const auto &c : cases) {
        EXPECT_EQ(listed_date(listed.out, c.name), c.shown) << listed.out;
        const std::time_t when = modified(out_dir() / c.name);
        if (c.applied_year != 0) {
            const lzx_date d = lzx_split_date(c.date);
            EXPECT_EQ(when, local_time(c.applied_year, d.month, d.day, d.hour, d.minute, d.second))
                << c.name;
        } else {
            EXPECT_GE(when, before) << c.name;
        }
    }
}

TEST_F(conventions_test, ExtractGivesModesFromProtectionBitsAndFoldersTheirDates)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes and umask; the read-only attribute and folder dates on "
                    "Windows are checked in test_lzx_windows.cpp";
#else
    struct mode_case {
        uint8_t attributes;
        mode_t mode; // under umask 022
    };
    const mode_case cases[] = {
        {0x00, 0444}, {0x01, 0444}, {0x02, 0644}, {0x07, 0644},
        {0x08, 0555}, {0x0F, 0755}, {0x80, 0444}, {0xFF, 0755},
    };
    std::vector<member> members = {stored("dir/", "")};
    members[0].date = packed_date(1995, 5, 5);
    for (const mode_case &c : cases) {
        member m = stored("dir/" + std::to_string(c.attributes), "x");
        m.attributes = c.attributes;
        m.date = packed_date(1996, 6, 6);
        members.push_back(m);
    }
    const std::string archive = archive_file(members);
    const mode_t old_mask = umask(022);
    tool_result r = run_tool({"extract", archive, "-C", out_dir().string()});
    umask(old_mask);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const mode_case &c : cases) {
        struct stat st;
        ASSERT_EQ(::stat((out_dir() / "dir" / std::to_string(c.attributes)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << int(c.attributes);
        EXPECT_EQ(st.st_mtime, local_time(1996, 6, 6));
    }
    // The folder's date comes after its files were written into it.
    EXPECT_EQ(modified(out_dir() / "dir"), local_time(1995, 5, 5));
#endif
}

TEST_F(conventions_test, FailedWriteLeavesNoPartialFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit (RLIMIT_FSIZE) is how the write is made to fail, "
                    "and Windows has none";
#else
    const std::string archive =
        archive_file({stored("small", "s"), stored("big", bytes(100000, 'b'))});
    // A file size limit: the write fails (SIGXFSZ ignored, as the tool's
    // main does), and neither "big" nor its temporary file remains.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    tool_result r = run_tool({"extract", archive, "-C", out_dir().string()});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("big: cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(out_dir()), std::vector<std::string>{"small"});

    // Replacing with -f: the old file stays whole until the new one is.
    write_file(out_dir() / "big", to_bytes("old"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    r = run_tool({"extract", archive, "-f", "-C", out_dir().string(), "big"});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out_dir() / "big"), to_bytes("old"));
    EXPECT_EQ(files_in(out_dir()).size(), 2u);

    // Standard output that cannot be written: a message that says why,
    // however much work came after the failed write, and status 1.
    std::ofstream full("/dev/full", std::ios::binary);
    if (full) {
        std::ostringstream err;
        EXPECT_EQ(lzx_tool::run({"cat", archive, "big", "small"}, full, err), 1);
        EXPECT_EQ(err.str(), "lzx: cannot write to standard output: No space left on device\n");
    }

    // An archive that cannot be written said only that it could not.
    const fs::path in = scratch_ / "in";
    fs::create_directories(in);
    write_file(in / "big", bytes(200000, 'b'));
    const std::string made = (scratch_ / "made.lzx").string();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    r = run_tool({"create", made, "--store", in.string()});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(": cannot write the archive: File too large\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(made));
#endif
}

TEST_F(conventions_test, ControlCharactersFromArchivesAreEscapedEverywhere)
{
    struct escape_case {
        std::string name;  // as stored, ISO-8859-1
        std::string shown; // as printed, UTF-8
    };
    const escape_case cases[] = {
        {"title\x1B]0;owned\x07", "title\\x1B]0;owned\\x07"},
        {"clear\x1B[2J", "clear\\x1B[2J"},
        {"csi\x9B" "31m", "csi\\x9B31m"},
        {"nel\x85", "nel\\x85"},
        {"del\x7F", "del\\x7F"},
        {"tab\tline\nret\r", "tab\\tline\\nret\\r"},
        {"\xC4pfel \xDF", "\xC3\x84pfel \xC3\x9F"}, // Äpfel ß
    };
    std::vector<member> members;
    for (const escape_case &c : cases) {
        member m = stored(c.name, "x");
        m.comment = "about " + c.name;
        members.push_back(m);
    }
    const std::string archive = archive_file(members);
    // Existing files make extract report every member on stderr.
    ASSERT_EQ(run_tool({"extract", archive, "-C", out_dir().string()}).status, 0);
    const tool_result runs[] = {
        run_tool({"list", "-v", archive}),
        run_tool({"test", "-v", archive}),
        run_tool({"extract", "-v", archive, "-C", out_dir().string()}),
    };
    for (const tool_result &r : runs) {
        for (const std::string *text : {&r.out, &r.err}) {
            for (char c : *text) {
                const unsigned char byte = static_cast<unsigned char>(c);
                EXPECT_TRUE(byte >= 0x20 || byte == '\n') << int(byte) << " in " << *text;
                EXPECT_NE(byte, 0x7F);
            }
            EXPECT_EQ(text->find("\xC2\x9B"), std::string::npos);
            EXPECT_EQ(text->find("\xC2\x85"), std::string::npos);
        }
        for (const escape_case &c : cases)
            EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << c.shown;
    }
    EXPECT_NE(runs[0].out.find("    about " + cases[0].shown), std::string::npos);
    // Names on disk are UTF-8 (UTF-16 on Windows): the same characters.
    EXPECT_TRUE(fs::exists(out_dir() / fs::u8path("\xC3\x84pfel \xC3\x9F")));
}

// Scripts read list -1 a line at a time and --json an object a line. A
// name holding a newline must not split its line, nor read like one
// holding a backslash and an 'n'; -0 gives the names as they stand. Text
// from the archive has its backslashes doubled wherever it is shown, the
// user's own arguments never.
TEST_F(conventions_test, ListForScriptsKeepsEachNameOnOneLineAndDistinct)
{
    member quoted = stored("say \"hi\"", "q");
    quoted.comment = "tab\there \\ \xE9";
    quoted.attributes = LZX_ATTRIBUTE_SCRIPT | LZX_ATTRIBUTE_READ | LZX_ATTRIBUTE_WRITE;
    quoted.date = packed_date(2001, 2, 3, 4, 5, 6);
    member newline = stored("a\nb", "n");
    newline.date = stored_date(31, 13, 1); // month 13: no calendar date
    const std::vector<member> members =
        concat({quoted, newline, stored("a\\nb", "b"), stored("\xC4rger.txt", "x")},
               merged_group({{"m/one", to_bytes("1")}, {"m/two", to_bytes("22")}}));
    const std::string archive = archive_file(members);

    tool_result names = run_tool({"list", "-1", archive});
    EXPECT_EQ(names.status, 0) << names.err;
    EXPECT_EQ(names.out, "say \"hi\"\na\\nb\na\\\\nb\n\xC3\x84rger.txt\nm/one\nm/two\n");

    tool_result raw = run_tool({"list", "--null", archive, "-x", "m/*"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    const char nul_ended[] = "say \"hi\"\0a\nb\0a\\nb\0\xC3\x84rger.txt";
    EXPECT_EQ(raw.out, std::string(nul_ended, sizeof nul_ended)); // the last NUL too

    tool_result json = run_tool({"list", "--json", archive});
    EXPECT_EQ(json.status, 0) << json.err;
    std::vector<std::string> lines;
    std::istringstream in(json.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << json.out;
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(crc_of(to_bytes("q"))));
    EXPECT_EQ(lines[0], std::string("{\"name\":\"say \\\"hi\\\"\",\"size\":1,\"packed\":1,") +
                            "\"merged\":false,\"date\":\"2001-02-03T04:05:06\",\"flags\":\"-s--rw--\"," +
                            "\"crc\":\"" + crc + "\",\"host\":\"Amiga\"," +
                            "\"comment\":\"tab\\u0009here \\\\ \xC3\xA9\"}");
    EXPECT_NE(lines[1].find("{\"name\":\"a\\u000Ab\","), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(",\"date\":null,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("{\"name\":\"a\\\\nb\","), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("\"m/one\",\"size\":1,\"packed\":0,\"merged\":true,"),
              std::string::npos) << lines[4];

    // The table, test and extract show the two names apart as well.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", archive}, {"test", "-v", archive},
          {"extract", "-v", archive, "-C", out_dir().string()}}) {
        tool_result r = run_tool(args);
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        EXPECT_NE(r.out.find("a\\nb"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("a\\\\nb"), std::string::npos) << r.out;
    }
    EXPECT_EQ(run_tool({"list", "-1", "--json", archive}).status, 2);

#ifndef _WIN32
    // A backslash the user typed is shown as typed.
    const std::string typed = (scratch_ / "back\\slash.lzx").string();
    fs::copy_file(archive, typed);
    tool_result unmatched = run_tool({"list", "-1", typed, "no\\such"});
    EXPECT_EQ(unmatched.status, 1);
    EXPECT_EQ(unmatched.err, "lzx: " + typed + ": no\\such: no such member\n");
#endif
}

// The catalogue keeps 128 bytes of a comment; the listing shows all 255.
TEST_F(conventions_test, LongCommentIsListedWhole)
{
    member m = stored("commented", "x");
    for (int i = 0; i < 255; i++)
        m.comment += static_cast<char>('a' + i % 26);
    const std::string archive = archive_file({m, stored("next", "y")});
    tool_result r = run_tool({"list", archive});
    EXPECT_NE(r.out.find("    " + m.comment + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  next\n"), std::string::npos) << r.out;
}

// The one escaping function: controls in any encoding, and bytes that are
// not UTF-8 (which a terminal might still read as controls), come out as
// visible text; printable UTF-8 passes unchanged.
TEST(terminal_text, EscapesEveryControlAndEveryByteThatIsNotUtf8)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1B[2J\x07", "\\x1B[2J\\x07"},
        {"\x9B", "\\x9B"},                 // a lone C1 byte
        {"\xC2\x9B", "\\x9B"},             // U+009B, the one-character CSI
        {"\xC2\x80\xC2\x9F", "\\x80\\x9F"},
        {"\x7F", "\\x7F"},
        {"\xC0\x9B", "\\xC0\\x9B"},         // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"\xE2\x82", "\\xE2\\x82"},         // cut short
        {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lzx_tool::escape_for_terminal(c.in), c.out) << c.out;

    std::string latin1;
    EXPECT_TRUE(lzx_tool::latin1_of("\xC3\x84pfel", latin1));
    EXPECT_EQ(latin1, "\xC4pfel");
    EXPECT_EQ(lzx_tool::utf8_of(latin1), "\xC3\x84pfel");
    EXPECT_FALSE(lzx_tool::latin1_of("\xE2\x82\xAC", latin1)); // the euro sign
    EXPECT_FALSE(lzx_tool::latin1_of("\xC4", latin1));         // not UTF-8
}

// Runs the tool with `input` on standard input, telling it which of the
// standard streams are terminals.
tool_result run_with_input(const std::vector<std::string> &args, const std::string &input,
                           bool in_terminal = false, bool out_terminal = false)
{
    std::istringstream in(input);
    std::ostringstream out, err;
    const lzx_tool::standard_streams streams{in, in_terminal, out_terminal, false};
    const int status = lzx_tool::run(args, out, err, streams);
    return {status, out.str(), err.str()};
}

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// "-" as the archive: read from standard input, every command sees the
// same archive as from the file (a damaged one too, which is opened
// more than once); create writes it to standard output and says what it
// did on standard error, so that nothing but the archive reaches a pipe.
TEST_F(conventions_test, ArchiveReadFromStandardInputAndCreatedToStandardOutput)
{
    fs::create_directories(scratch_ / "in" / "t" / "sub");
    write_file(scratch_ / "in" / "t" / "sub" / "a.txt", to_bytes("hello\n"));
    write_file(scratch_ / "in" / "t" / "b.txt", to_bytes(std::string(3000, 'b')));
    tool_result made =
        run_with_input({"create", "-v", "-", "-C", (scratch_ / "in").string(), "t"}, "");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("t/sub/a.txt\n"), std::string::npos) << made.err;
    EXPECT_NE(made.err.find("2 members, 3006 bytes in"), std::string::npos) << made.err;
    EXPECT_FALSE(fs::exists("-"));
    const std::string archive = bytes_file(to_bytes(made.out), "made.lzx");

    bytes image = to_bytes(made.out);
    image.resize(image.size() - 10); // the last member's data cut short
    const std::string cut = bytes_file(image, "cut.lzx");
    const std::vector<std::vector<std::string>> commands = {
        {"list", "-1"},
        {"list", "-v"},
        {"test"},
        {"test", "--salvage"},
        {"cat", "--max-total", "4000"},
        {"extract", "-v", "-f", "-C", out_dir().string()},
    };
    for (const std::string &file : {archive, cut}) {
        const bytes image_bytes = read_file(file);
        const std::string content(image_bytes.begin(), image_bytes.end());
        for (const std::vector<std::string> &command : commands) {
            std::vector<std::string> with_file = command, with_input = command;
            with_file.push_back(file);
            with_input.push_back("-");
            const tool_result a = run_tool(with_file);
            const tool_result b = run_with_input(with_input, content);
            std::string typed;
            for (const std::string &word : with_input)
                typed += word + " ";
            SCOPED_TRACE(typed + "(as " + file + ")");
            EXPECT_EQ(b.status, a.status);
            EXPECT_EQ(b.out, a.out);
            EXPECT_EQ(b.err, replaced(a.err, file, "-"));
        }
    }
    EXPECT_EQ(read_file(out_dir() / "t" / "sub" / "a.txt"), to_bytes("hello\n"));

    // A terminal is refused, never waited on or written to; so are more
    // bytes than --max-total lets in.
    const std::string content(made.out);
    const struct {
        std::vector<std::string> args;
        bool in_terminal, out_terminal;
        std::string err;
    } refused[] = {
        {{"list", "-"}, true, false,
         "lzx: -: standard input is a terminal: pipe or redirect an archive into it\n"},
        {{"test", "--max-total", "100", "-"}, false, false,
         "lzx: -: more than 100 bytes came on standard input: stopped at --max-total\n"},
        {{"list", "--max-total", "100", "-"}, false, false,
         "lzx: -: more than 100 bytes came on standard input: stopped at --max-total\n"},
        {{"create", "-", "-C", (scratch_ / "in").string(), "t"}, false, true,
         "lzx: -: standard output is a terminal: pipe or redirect the archive, or name a file "
         "for it\n"},
    };
    for (const auto &r : refused) {
        const tool_result got = run_with_input(r.args, content, r.in_terminal, r.out_terminal);
        EXPECT_EQ(got.status, 2) << r.args[0];
        EXPECT_EQ(got.out, "") << r.args[0];
        EXPECT_EQ(got.err, r.err);
    }
}

TEST_F(conventions_test, CreateSkipsWhatItCannotStoreAndGoesOn)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX links, sockets and permissions; what Windows create skips is "
                    "checked in test_lzx_windows.cpp";
#else
    const fs::path in = scratch_ / "in";
    fs::create_directories(in / "folder");
    write_file(in / "good.txt", to_bytes("good"));
    write_file(in / "folder" / "inner.txt", to_bytes("inner"));
    fs::create_symlink("good.txt", in / "link.txt");
    fs::create_symlink("missing", in / "dangling");
    fs::create_symlink("folder", in / "folder link");
    write_file(in / "\xE6\x97\xA5\xE6\x9C\xAC.txt", to_bytes("not Latin-1"));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (in / "socket").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const bool unreadable_works = geteuid() != 0; // root reads everything
    write_file(in / "secret", to_bytes("secret"));
    fs::permissions(in / "secret", fs::perms::none);

    struct skip_case {
        std::vector<std::string> extra;
        std::vector<std::string> members;
        std::vector<std::string> warnings;
    };
    const skip_case cases[] = {
        {{},
         {"in/folder/inner.txt", "in/good.txt"},
         {"dangling: skipped", "link.txt: skipped: a symbolic link (-L", "socket: skipped",
          "folder link: skipped", ".txt: skipped: its name cannot be written in ISO-8859-1"}},
        {{"-L"},
         {"in/folder/inner.txt", "in/good.txt", "in/link.txt"},
         {"dangling: skipped: a symbolic link that points nowhere", "folder link: skipped"}},
    };
    for (const skip_case &c : cases) {
        const std::string archive = (scratch_ / "made.lzx").string();
        std::vector<std::string> args = {"create", archive, "-C", scratch_.string(), "in"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        tool_result made = run_tool(args);
        EXPECT_EQ(made.status, 1) << made.err;
        for (const std::string &warning : c.warnings)
            EXPECT_NE(made.err.find(warning), std::string::npos) << warning << "\n" << made.err;
        std::vector<std::string> expected = c.members;
        if (!unreadable_works)
            expected.push_back("in/secret");
        else
            EXPECT_NE(made.err.find("secret: skipped: Permission denied"), std::string::npos);
        tool_result tested = run_tool({"test", "-v", archive});
        EXPECT_EQ(tested.status, 0);
        std::vector<std::string> names = tested_names(tested);
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    close(sock);
    fs::permissions(in / "secret", fs::perms::owner_all);
#endif
}

// Links inside the target folder are never followed and never written
// through: not as a folder on the way, not as the file itself, with or
// without -f.
TEST_F(conventions_test, ExtractionNeverLeavesTheFolderThroughLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX links; reparse points on Windows are checked in "
                    "test_lzx_windows.cpp";
#else
    const fs::path outside = scratch_ / "outside";
    fs::create_directories(outside);
    write_file(outside / "victim", to_bytes("victim"));
    const std::string archive = archive_file({stored("a/x", "new"), stored("a/b/c/x", "new"),
                                              stored("a/sub/", ""), stored("victim", "new"),
                                              stored("dangling", "new"), stored("hard", "new")});
    struct link_case {
        const char *what;
        std::function<void()> prepare;
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    const fs::path dir = out_dir();
    const link_case cases[] = {
        {"symlinked folder", [&] { fs::create_directory_symlink(outside, dir / "a"); },
         {"a/x", "a/b/c/x", "a/sub/"}, 1, "is a symbolic link"},
        {"symlinked folder, -f", [&] { fs::create_directory_symlink(outside, dir / "a"); },
         {"-f", "a/x"}, 1, "is a symbolic link"},
        {"last component without -f", [&] { fs::create_symlink(outside / "victim", dir / "victim"); },
         {"victim"}, 1, "already exists"},
        {"last component with -f", [&] { fs::create_symlink(outside / "victim", dir / "victim"); },
         {"-f", "victim"}, 0, ""},
        {"dangling with -f", [&] { fs::create_symlink(outside / "created", dir / "dangling"); },
         {"-f", "dangling"}, 0, ""},
        {"hard link with -f", [&] { fs::create_hard_link(outside / "victim", dir / "hard"); },
         {"-f", "hard"}, 0, ""},
    };
    for (const link_case &c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_file(outside / "victim", to_bytes("victim"));
        c.prepare();
        std::vector<std::string> args = {"extract", archive, "-C", dir.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tool_result r = run_tool(args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(read_file(outside / "victim"), to_bytes("victim")) << c.what;
        EXPECT_EQ(files_in(outside), std::vector<std::string>{"victim"}) << c.what;
        if (c.status == 0) {
            const fs::path written = dir / c.args.back();
            EXPECT_FALSE(fs::is_symlink(written)) << c.what;
            EXPECT_EQ(read_file(written), to_bytes("new")) << c.what;
        }
    }
#endif
}

} // namespace
} // namespace lzx_test
