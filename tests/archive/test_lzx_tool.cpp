// The lzx tool run in-process on archives written to a scratch folder:
// its output, its exit status, and that extraction never writes outside
// the target folder nor over files it was not told to overwrite.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "archive_builder.h"
#include "archive_reader.h"
#include "file_tables.h"
#include "tool.h"
#include "tool_run.h"

namespace lzx_test {
namespace {

namespace fs = std::filesystem;

std::vector<member> mixed_members()
{
    member readme = stored("docs/readme.txt", "Read me first.\n");
    readme.comment = "with a comment";
    readme.date = (14u << 27) | (2u << 23) | (27u << 17) | (12u << 12) | (34u << 6) | 56u;
    auto group =
        encoded_group({{"songs/a.mod", bytes(300, 'a')}, {"songs/b.mod", bytes(20, 'b')}});
    return concat(concat({readme}, group), {encoded("notes", to_bytes("packed notes")),
                                             stored("empty dir/", "")});
}

TEST_F(tool_test, ListShowsEveryMemberAndTotals)
{
    auto members = mixed_members();
    std::string archive = archive_file(members);
    tool_result r = run_tool({"list", archive});
    EXPECT_EQ(r.status, 0);
    // The group's packed size once, on its first member, with the group's
    // ratio; a date of 0 is no calendar date (day 0) and is shown as
    // stored (year bits 0 read as 2006), marked, with a note.
    const unsigned group = members[2].packed_size, notes = members[3].packed_size;
    auto percent = [](unsigned packed, unsigned size) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f%%", 100.0 * packed / size);
        return std::string(text);
    };
    char expected[2048];
    std::snprintf(expected, sizeof expected,
                  "      Size     Packed  Ratio  Date       Time      Flags     Name\n"
                  "---------- ---------- ------  -------------------  --------  ----\n"
                  "        15         15 100.0%%  1997-03-14 12:34:56  --------  docs/readme.txt\n"
                  "    with a comment\n"
                  "       300 %10u %6s  2006-01-00 00:00:00* --------  songs/a.mod\n"
                  "        20     merged         2006-01-00 00:00:00* --------  songs/b.mod\n"
                  "        12 %10u %6s  2006-01-00 00:00:00* --------  notes\n"
                  "         0          0         2006-01-00 00:00:00* --------  empty dir/\n"
                  "---------- ---------- ------                                 ----\n"
                  "       347 %10u %6s                                 5 members\n"
                  "* no calendar date: shown as stored, not given to extracted files\n",
                  group, percent(group, 320).c_str(), notes, percent(notes, 12).c_str(),
                  15 + group + notes, percent(15 + group + notes, 347).c_str());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");

    // Part of a group picked: its stream still counts once in the total,
    // which has no ratio, as the stream also packs members not listed.
    r = run_tool({"list", archive, "songs/b.mod"});
    std::snprintf(expected, sizeof expected,
                  "        20 %10u %6s                                 1 member\n", group, "");
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

// Plain test prints the failures and the summary; -v names every member
// as it is checked.
TEST_F(tool_test, TestReportsEveryMember)
{
    std::string good = archive_file(mixed_members());
    tool_result r = run_tool({"test", good});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "5 members: 5 ok, 0 failed\n");
    r = run_tool({"test", "-v", good});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "docs/readme.txt: ok\nsongs/a.mod: ok\nsongs/b.mod: ok\nnotes: ok\n"
                     "empty dir/: ok\n5 members: 5 ok, 0 failed\n");

    auto members = mixed_members();
    members[1].data_crc ^= 1; // one member of the group fails, its partner does not
    members[3].packed.back() ^= 0xFF; // another packed stream is cut short
    members[3].packed.resize(members[3].packed.size() / 2);
    members[3].packed_size = static_cast<uint32_t>(members[3].packed.size());
    std::string bad = archive_file(members, "bad.lzx");
    r = run_tool({"test", "-v", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("songs/a.mod: FAILED: damaged data: CRC mismatch\n"), std::string::npos);
    EXPECT_NE(r.out.find("songs/b.mod: ok\n"), std::string::npos);
    EXPECT_NE(r.out.find("notes: FAILED: damaged data"), std::string::npos);
    EXPECT_NE(r.out.find("5 members: 3 ok, 2 failed\n"), std::string::npos);
    EXPECT_NE(r.err.find("lzx: " + bad + ": songs/a.mod: damaged data: CRC mismatch"),
              std::string::npos);
}

// On a terminal that shows both streams, each failure of test was
// printed twice: as a report line on standard output and as an error.
// Now it is said once there; with the streams apart (a log, a pipe) each
// still gets its own, and -q keeps the error.
TEST_F(tool_test, FailureIsShownOnceOnOneScreen)
{
    auto members = mixed_members();
    members[1].data_crc ^= 1; // songs/a.mod fails
    const std::string bad = archive_file(members, "bad.lzx");
    struct screen_case {
        std::vector<std::string> args;
        std::string failure; // as both streams would state it
    };
    const screen_case cases[] = {
        {{"test", bad}, "songs/a.mod: FAILED: damaged data: CRC mismatch"},
        {{"test", "--salvage", bad}, "songs/a.mod: damaged: "},
    };
    std::istringstream nothing;
    const lzx_tool::standard_streams one_screen{nothing, false, true, true, true},
        apart{nothing, false, true, true, false};
    auto count = [](const std::string &text, const std::string &part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            n++;
        return n;
    };
    for (const screen_case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::ostringstream screen;
        EXPECT_EQ(lzx_tool::run(c.args, screen, screen, one_screen), 1);
        EXPECT_EQ(count(screen.str(), "songs/a.mod: "), 1u) << screen.str();
        EXPECT_NE(screen.str().find(c.failure), std::string::npos) << screen.str();

        std::ostringstream out, err;
        EXPECT_EQ(lzx_tool::run(c.args, out, err, apart), 1);
        EXPECT_EQ(count(out.str(), "songs/a.mod: "), 1u) << out.str();
        EXPECT_EQ(count(err.str(), "songs/a.mod: "), 1u) << err.str();

        std::vector<std::string> quiet = c.args;
        quiet.push_back("-q");
        std::ostringstream quiet_screen;
        EXPECT_EQ(lzx_tool::run(quiet, quiet_screen, quiet_screen, one_screen), 1);
        EXPECT_EQ(count(quiet_screen.str(), "songs/a.mod: "), 1u) << quiet_screen.str();
        EXPECT_EQ(quiet_screen.str().rfind("lzx: ", 0), 0u) << quiet_screen.str();
    }
}

struct open_failure_case {
    const char *what;
    bytes content;
    const char *message;
};

TEST_F(tool_test, ArchivesThatCannotBeOpenedExitWithTwo)
{
    // A damaged entry header no longer refuses the archive whole: see
    // test_lzx_salvage.cpp.
    const open_failure_case cases[] = {
        {"not an archive", to_bytes("PK\3\4 not this kind"), "not an LZX archive"},
        {"too short", to_bytes("LZ"), "too short to be an LZX archive"},
        {"short, not an archive", to_bytes("notlzx\n"), "not an LZX archive"},
    };
    for (const open_failure_case &c : cases) {
        std::string path = bytes_file(c.content);
        for (const char *command : {"list", "test", "extract", "cat"}) {
            tool_result r = run_tool({command, path});
            EXPECT_EQ(r.status, 2) << c.what;
            EXPECT_EQ(r.err.rfind("lzx: " + path + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "") << c.what;
        }
    }
    tool_result missing = run_tool({"list", (scratch_ / "missing.lzx").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open: No such file or directory"), std::string::npos);
    EXPECT_EQ(run_tool({"list", scratch_.string()}).status, 2);
}

TEST_F(tool_test, ExtractWritesFilesAndFolders)
{
    std::string archive = archive_file(mixed_members());
    tool_result r = run_tool({"extract", archive, "-C", out_dir().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out_dir() / "docs/readme.txt"), to_bytes("Read me first.\n"));
    EXPECT_EQ(read_file(out_dir() / "songs/a.mod"), bytes(300, 'a'));
    EXPECT_EQ(read_file(out_dir() / "songs/b.mod"), bytes(20, 'b'));
    EXPECT_EQ(read_file(out_dir() / "notes"), to_bytes("packed notes"));
    EXPECT_TRUE(fs::is_directory(out_dir() / "empty dir"));
    EXPECT_NE(r.out.find("5 members: 5 extracted, 0 skipped, 0 failed\n"), std::string::npos);
}

TEST_F(tool_test, ExtractNeverOverwritesWithoutForce)
{
    std::string archive = archive_file(mixed_members());
    fs::create_directories(out_dir() / "docs");
    write_file(out_dir() / "docs/readme.txt", to_bytes("mine"));
    tool_result r = run_tool({"extract", archive, "-C", out_dir().string(), "docs/readme.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out_dir() / "docs/readme.txt"), to_bytes("mine"));
    EXPECT_NE(r.err.find("docs/readme.txt: not overwritten"), std::string::npos) << r.err;

    r = run_tool({"extract", archive, "-f", "-C", out_dir().string(), "DOCS\\README.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out_dir() / "docs/readme.txt"), to_bytes("Read me first.\n"));
    EXPECT_FALSE(fs::exists(out_dir() / "notes")); // only the member asked for
}

#ifndef _WIN32
// The tool run in a child that cannot write where root could: as the user
// nobody when the tests run as root, as the tester otherwise.
tool_result run_tool_unprivileged(const std::vector<std::string> &args)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {-1, "", "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        const tool_result r = run_tool(args);
        const std::string both = r.out + '\0' + r.err;
        const bool sent = write(channel[1], both.data(), both.size()) ==
                          static_cast<ssize_t>(both.size());
        _exit(sent ? r.status : 101);
    }
    close(channel[1]);
    std::string both;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        both.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const size_t split = both.find('\0');
    if (!WIFEXITED(status) || split == std::string::npos)
        return {-1, "", "the child failed"};
    return {WEXITSTATUS(status), both.substr(0, split), both.substr(split + 1)};
}
#endif

// A folder given with -C that cannot be made was reported by the error of
// opening it afterwards ("No such file or directory"), which hides why.
TEST_F(tool_test, FolderThatCannotBeMadeIsReportedWithItsCause)
{
#ifdef _WIN32
    GTEST_SKIP() << "a read-only folder on Windows still lets folders be made in it";
#else
    const std::string archive = archive_file(mixed_members());
    const fs::path read_only = scratch_ / "ro", plain_file = scratch_ / "file";
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    write_file(plain_file, to_bytes("not a folder"));
    struct folder_case {
        fs::path folder;
        std::string message;
    };
    const folder_case cases[] = {
        {read_only / "new", "cannot create the folder " + (read_only / "new").string() +
                                ": Permission denied"},
        {read_only / "new" / "deeper", "cannot create the folder " +
                                           (read_only / "new" / "deeper").string() +
                                           ": Permission denied"},
        {plain_file, "cannot open the folder " + plain_file.string() + ": Not a directory"},
    };
    for (const folder_case &c : cases) {
        const tool_result r = run_tool_unprivileged({"extract", archive, "-C", c.folder.string()});
        EXPECT_EQ(r.status, 2) << c.folder;
        EXPECT_EQ(r.err, "lzx: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(read_only / "new"));
#endif
}

// A name the archive holds twice: the second member gets a numbered name
// of its own, whatever -f or -n say, and the run says so; -f replaces
// only the file that was there before the run, and no numbered name that
// was there before is taken either.
TEST_F(tool_test, ExtractNeverLetsOneMemberReplaceAnother)
{
    const std::string archive =
        archive_file({stored("docs/a.txt", "first"), stored("docs/a.txt", "second")});
    const fs::path a = out_dir() / "docs/a.txt", a2 = out_dir() / "docs/a (2).txt",
                   a3 = out_dir() / "docs/a (3).txt";
    struct policy_case {
        const char *option;          // "" for none
        bool existed;                // docs/a.txt and docs/a (2).txt there before the run
        const char *in_a, *in_a2, *in_a3; // "" where no file may be
        int status;
    };
    const policy_case cases[] = {
        {"", false, "first", "second", "", 0},
        {"-f", false, "first", "second", "", 0},
        {"-n", false, "first", "second", "", 0},
        {"-f", true, "first", "old 2", "second", 0},
        {"-n", true, "old", "old 2", "", 0},
        {"", true, "old", "old 2", "", 1},
    };
    for (const policy_case &c : cases) {
        const std::string label = std::string(c.option) + (c.existed ? " over old files" : "");
        remove_folder(out_dir());
        fs::create_directories(out_dir() / "docs");
        if (c.existed) {
            write_file(a, to_bytes("old"));
            write_file(a2, to_bytes("old 2"));
        }
        std::vector<std::string> args = {"extract", archive, "-C", out_dir().string()};
        if (*c.option != '\0')
            args.push_back(c.option);
        tool_result r = run_tool(args);
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        for (auto [path, content] : {std::pair{a, c.in_a}, {a2, c.in_a2}, {a3, c.in_a3}}) {
            if (*content == '\0') {
                EXPECT_FALSE(fs::exists(path)) << label << ": " << path;
            } else {
                EXPECT_EQ(read_file(path), to_bytes(content)) << label << ": " << path;
            }
        }
        const std::string numbered = std::string(c.existed ? "a (3).txt" : "a (2).txt");
        if (!c.existed || std::string(c.option) == "-f") {
            const std::string docs = out_dir().string() + "/docs/";
            EXPECT_NE(r.out.find("docs/a.txt (written as " + docs + numbered +
                                 ": another member's file, " + docs + "a.txt, has that name here)"),
                      std::string::npos)
                << label << "\n" << r.out;
        }
    }
}

TEST_F(tool_test, ExtractRefusesNamesThatLeaveTheFolder)
{
    const char *escaping[] = {"../evil", "a/../../evil", "/tmp/lzx_tool_abs", "\\evil",
                              "a\\..\\..\\evil", ".."};
    std::vector<member> members;
    for (const char *name : escaping)
        members.push_back(stored(name, "x"));
    members.push_back(stored("safe/..hidden", "y")); // a name, not a climb
    fs::create_directories(out_dir() / "deep");
    std::string archive = archive_file(members);
    tool_result r = run_tool({"extract", archive, "-C", (out_dir() / "deep").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("7 members: 1 extracted, 0 skipped, 6 failed"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out_dir() / "evil"));
    EXPECT_FALSE(fs::exists(scratch_ / "evil"));
    EXPECT_FALSE(fs::exists("/tmp/lzx_tool_abs"));
    EXPECT_NE(r.err.find("../evil: refused"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(out_dir() / "deep/safe/..hidden"));
}

// -j and --strip-components shorten the names written, never the set of
// members: what is left with no name is skipped and counted (and said
// with -v), two members shortened to one name never share one file, and
// a name that climbs out is refused whole rather than shortened into the
// folder. The tolerant walk (--salvage) shortens alike.
TEST_F(tool_test, ShortenedNamesLoseNoMemberAndNeverClimbOut)
{
    const std::string archive =
        archive_file({stored("top", "t"), stored("a/", ""), stored("a/readme", "1"),
                      stored("b/readme", "2"), stored("a/b/c/deep", "d"), stored("../x/up", "u")});
    struct shortening_case {
        std::vector<std::string> options;
        std::vector<std::string> files; // below the target folder, sorted
        std::string summary;
        std::vector<std::string> said;  // with -v
    };
    const shortening_case cases[] = {
        {{"-j"},
         {"deep", "readme", "readme (2)", "top"},
         "6 members: 4 extracted, 1 skipped, 1 failed",
         {"a/ (skipped: -j makes no folders)", "\nb/readme (written as "}},
        {{"--strip-components", "1"},
         {"b", "b/c", "b/c/deep", "readme", "readme (2)"},
         "6 members: 3 extracted, 2 skipped, 1 failed",
         {"top (skipped: --strip-components 1 leaves nothing of its name)",
          "a/ (skipped: --strip-components 1 leaves nothing of its name)"}},
        {{"--strip-components=3"},
         {"deep"},
         "6 members: 1 extracted, 4 skipped, 1 failed",
         {"b/readme (skipped: --strip-components 3 leaves nothing of its name)"}},
        {{"--strip-components", "1", "-j"},
         {"deep", "readme", "readme (2)"},
         "6 members: 3 extracted, 2 skipped, 1 failed",
         {"top (skipped: --strip-components 1 leaves nothing of its name)"}},
        {{"--salvage", "-j"},
         {"deep", "readme", "readme (2)", "top"},
         "; 4 extracted, 1 skipped, 1 failed",
         {"a/ (skipped: -j makes no folders)", "\nb/readme (written as "}},
    };
    for (const shortening_case &c : cases) {
        SCOPED_TRACE(c.options.back());
        remove_folder(out_dir());
        std::vector<std::string> args = {"extract", "-v", archive, "-C", out_dir().string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const tool_result r = run_tool(args);
        EXPECT_EQ(r.status, 1) << "../x/up is refused";
        std::vector<std::string> files = files_in(out_dir());
        for (std::string &file : files)
            std::replace(file.begin(), file.end(), '\\', '/');
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        for (const std::string &line : c.said)
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        EXPECT_NE(r.err.find("../x/up: refused"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(scratch_ / "x"));
    EXPECT_EQ(read_file(out_dir() / "readme"), to_bytes("1"));
    EXPECT_EQ(read_file(out_dir() / "readme (2)"), to_bytes("2"));

    // Without -v the skipped members are only counted.
    remove_folder(out_dir());
    const tool_result quiet =
        run_tool({"extract", archive, "-C", out_dir().string(), "--strip-components", "1"});
    EXPECT_EQ(quiet.out.find("skipped:"), std::string::npos) << quiet.out;
}

// -v was the same text on every command and did nothing on some of them:
// now each says what it adds, and does it.
TEST_F(tool_test, VerboseNamesEachMemberOnEveryCommand)
{
    const std::string archive = archive_file({stored("a", "1"), stored("d/b", "2")});
    tool_result r = run_tool({"test", "-v", archive});
    EXPECT_EQ(r.out, "a: ok\nd/b: ok\n2 members: 2 ok, 0 failed\n");
    r = run_tool({"extract", "-v", archive, "-C", out_dir().string()});
    const std::string out = out_dir().string();
    EXPECT_EQ(r.out, out + "/a\n" + out + "/d/b\n2 members: 2 extracted, 0 skipped, 0 failed\n");
    r = run_tool({"cat", "-v", archive});
    EXPECT_EQ(r.out, "12");
    EXPECT_EQ(r.err, "a\nd/b\n") << "names on standard error, bytes alone on standard output";
    r = run_tool({"create", "-v", (scratch_ / "again.lzx").string(), "-C", out_dir().string(),
                  "d", "a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("d/b\na\n2 members, ", 0), 0u) << r.out;
    for (const char *command : {"list", "test", "extract", "cat", "create"}) {
        const std::string help = run_tool({command, "--help"}).out;
        const size_t verbose = help.find("--verbose");
        ASSERT_NE(verbose, std::string::npos) << command;
        EXPECT_EQ(help.find("list with CRC", verbose), std::string::npos) << command;
    }
}

// Every summary said "1 members" of a single member.
TEST_F(tool_test, OneMemberIsCountedInTheSingular)
{
    const std::string archive = archive_file({stored("a", "1")});
    const std::string out = out_dir().string();
    const std::string made = (scratch_ / "made.lzx").string();
    write_file(scratch_ / "single", to_bytes("x"));
    struct summary_case {
        std::vector<std::string> args;
        std::string summary;
    };
    const summary_case cases[] = {
        {{"list", archive}, " 1 member\n"},
        {{"test", archive}, "1 member: 1 ok, 0 failed\n"},
        {{"extract", archive, "-C", out}, "1 member: 1 extracted, 0 skipped, 0 failed\n"},
        {{"test", "--salvage", archive}, "1 member: 1 ok, 0 recovered, 0 damaged, 0 lost, 0 too "
                                         "large; 0 damaged regions\n"},
        {{"create", made, (scratch_ / "single").string()}, "1 member, 1 bytes in, "},
    };
    for (const summary_case &c : cases) {
        const tool_result r = run_tool(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" 1 members"), std::string::npos) << r.out;
    }
}

TEST_F(tool_test, CatWritesOneMembersBytes)
{
    std::string archive = archive_file(mixed_members());
    tool_result r = run_tool({"cat", archive, "songs/b.mod"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(20, 'b'));
    r = run_tool({"cat", archive, "songs/c.mod"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lzx: " + archive + ": songs/c.mod: no such member\n");
}

// Standard output gone (a closed pipe with SIGPIPE ignored): cat went on
// unpacking every member after the first write failed, for nobody.
TEST_F(tool_test, CatStopsAtFirstFailedWrite)
{
    member damaged = stored("b", bytes(1000, 'b'));
    damaged.data_crc ^= 1;
    const std::string archive = archive_file({stored("a", bytes(1000, 'a')), damaged});
    struct refusing_buffer : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
        std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
    } refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    EXPECT_EQ(lzx_tool::run({"cat", archive}, out, err), 1);
    EXPECT_EQ(err.str(), "lzx: cannot write to standard output\n"); // b never unpacked
}

TEST_F(tool_test, MergedGroupIsUnpackedOnceForAllItsMembers)
{
    auto group =
        encoded_group({{"a", bytes(10, 'a')}, {"b", bytes(20, 'b')}, {"c", bytes(5, 'c')}});
    std::string archive = archive_file(concat(group, {stored("d", "d")}));
    ASSERT_EQ(lzx_init(&lzx_tool::file_io, &lzx_tool::heap_mem), LZX_OK);
    lzx_tool::archive_reader reader(archive);
    ASSERT_TRUE(reader.is_open());
    for (const lzx_entry *e : reader.entries())
        EXPECT_TRUE(reader.read(*e).ok) << e->name;
    EXPECT_EQ(reader.groups_unpacked(), 1u);
}

TEST_F(tool_test, BadUsageExitsWithTwoAndHelpWithZero)
{
    std::string archive = archive_file(mixed_members());
    const std::vector<std::vector<std::string>> bad = {
        {}, {"frobnicate", archive}, {"list"}, {"extract", archive, "-C"},
        {"extract", archive, "-x"}, {"list", archive, "--frobnicate"},
        {"test", "-q", "-v", archive}, {"extract", archive, "-f", "-n"},
        {"create", archive}, {"create", archive, "x", "-l", "0"},
        {"extract", archive, "--strip-components", "-1"},
        {"extract", archive, "--strip-components", "two"},
    };
    for (const auto &args : bad) {
        tool_result r = run_tool(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        // One line saying what is wrong, one pointing to the help.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.err.find("\ntry 'lzx --help'\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_NE(run_tool({"frobnicate", archive}).err.find("unknown command 'frobnicate'"),
              std::string::npos);
    EXPECT_NE(run_tool({"--frobnicate"}).err.find("unknown option '--frobnicate'"),
              std::string::npos);
    for (const char *command : {"list", "l", "test", "t", "extract", "x", "cat", "p", "create",
                                "c"}) {
        tool_result r = run_tool({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    }
    EXPECT_EQ(run_tool({"--help"}).status, 0);
}

// Headers may claim members of up to 4 GiB that are not there; the tool
// refuses, with a message, any member whose unpacking would need more
// memory than its limit (1 GiB unless --max-size says otherwise) instead
// of trying to allocate it, and goes on with the others.
TEST_F(tool_test, OversizedMembersRefusedBeforeAllocating)
{
    member huge = normal("huge.mod", to_bytes("not really 3 GiB"));
    huge.unpacked_size = 0xC0000000u;
    auto group = merged_group({{"small", to_bytes("small")}, {"vast", to_bytes("vast")}});
    group.back().unpacked_size = 0xF0000000u;
    member far = stored("far", to_bytes("far"));
    far.packed_size = 0xF0000000u; // the catalogue ends with it: nothing lies behind
    std::string archive =
        archive_file(concat(concat({stored("ok", bytes(20, 'k')), huge}, group), {far}));

    tool_result r = run_tool({"test", "-v", archive});
    EXPECT_EQ(r.status, 1);
    const char *const refusals[] = {
        "huge.mod: FAILED: too large: 3221225472 bytes, more than the limit of 1073741824 "
        "(--max-size changes it)\n",
        "small: FAILED: too large: its merged group holds 4026531845 bytes, more than the "
        "limit of 1073741824",
        "vast: FAILED: too large: 4026531840 bytes",
        "far: FAILED: too large: its packed data takes 4026531840 bytes",
    };
    for (const char *refusal : refusals)
        EXPECT_NE(r.out.find(refusal), std::string::npos) << refusal << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("ok: ok\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n5 members: 1 ok, 4 failed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("lzx: " + archive + ": huge.mod: too large"), std::string::npos);

    r = run_tool({"cat", archive, "huge.mod"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("huge.mod: too large: 3221225472 bytes"), std::string::npos) << r.err;
    r = run_tool({"extract", archive, "-C", out_dir().string(), "small", "ok"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(out_dir() / "small"));
    EXPECT_EQ(read_file(out_dir() / "ok"), bytes(20, 'k'));

    // The limit counts bytes, and may be set lower as well as higher.
    EXPECT_EQ(run_tool({"cat", archive, "--max-size", "19", "ok"}).status, 1);
    r = run_tool({"cat", archive, "ok", "--max-size", "20"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(20, 'k'));
    r = run_tool({"extract", archive, "--max-size", "19", "-C", out_dir().string(), "-f", "ok"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ok: too large: 20 bytes, more than the limit of 19"),
              std::string::npos) << r.err;

    for (const char *bad : {"", "-1", "1k", "0x10", "99999999999999999999"}) {
        r = run_tool({"test", archive, "--max-size", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--max-size needs a number of bytes"), std::string::npos) << bad;
    }
    EXPECT_EQ(run_tool({"cat", archive, "ok", "--max-size"}).status, 2);
    for (const char *command : {"test", "extract", "cat"})
        EXPECT_NE(run_tool({command, "--help"}).out.find("--max-size BYTES"), std::string::npos)
            << command;
}

class sample_tool_test : public tool_test {
protected:
    void SetUp() override
    {
        tool_test::SetUp();
        sample_ = std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx";
        if (!fs::exists(sample_))
            GTEST_SKIP() << "sample archives not present";
    }

    std::string sample_;
};

TEST_F(sample_tool_test, SampleTestsAndExtractsAllEighteen)
{
    tool_result r = run_tool({"test", sample_});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "18 members: 18 ok, 0 failed\n");

    r = run_tool({"extract", sample_, "-C", out_dir().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(landed("LZX_Test/File_With\\Backslash.txt")).size(), 34u);
    EXPECT_EQ(read_file(landed("LZX_Test/Amiga_List.txt")).size(), 1595u);
    EXPECT_EQ(read_file(landed("LZX_Test/mod.BassGuitarModule")).size(), 73u);
    EXPECT_TRUE(fs::is_regular_file(landed("LZX_Test/File_With_0_Bytes")));
    EXPECT_TRUE(fs::is_directory(landed("LZX_Test/EmptyDir_2")));
    EXPECT_TRUE(fs::is_directory(landed("LZX_Test/Empty Directory 1   ")));
    size_t files = 0;
    for (const auto &item : fs::recursive_directory_iterator(out_dir()))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 16u);

    // On Linux and on Windows alike, each member lands with the bytes cat
    // gives (verified by its CRC) and the date the listing shows, every
    // one 1997-12-23 19:37:36.
    ASSERT_EQ(lzx_init(&lzx_tool::file_io, &lzx_tool::heap_mem), LZX_OK);
    lzx_tool::archive_reader reader(sample_);
    size_t checked = 0;
    for (const lzx_entry *e : reader.entries()) {
        const fs::path file = landed(e->name);
        EXPECT_EQ(modified(file), local_time(1997, 12, 23, 19, 37, 36)) << e->name;
        if (std::string(e->name).back() == '/')
            continue;
        EXPECT_EQ(read_file(file), to_bytes(run_tool({"cat", sample_, "--", e->name}).out))
            << e->name;
        checked++;
    }
    EXPECT_EQ(checked, 16u);
}

// Every member dated 1997-12-23 19:37:36; the members whose comment
// states their protection flags ("Flags: ---a----") list exactly those.
TEST_F(sample_tool_test, SampleListsItsDatesAndFlagsAsItsCommentsState)
{
    tool_result r = run_tool({"list", sample_});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    size_t dated = 0, flagged = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].find("  1997-12-23 19:37:36  ") != std::string::npos)
            dated++;
        const std::string stated = "    Flags: ";
        if (rows[i].rfind(stated, 0) == 0 && i > 0) {
            const std::string flags = rows[i].substr(stated.size());
            EXPECT_NE(rows[i - 1].find("19:37:36  " + flags + "  LZX_Test/"), std::string::npos)
                << rows[i - 1] << " should show " << flags;
            flagged++;
        }
    }
    EXPECT_EQ(dated, 18u) << r.out;
    EXPECT_EQ(flagged, 8u) << r.out;
    // Comments are shown whole and converted from ISO-8859-1.
    EXPECT_NE(r.out.find("like \xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F!"),
              std::string::npos) << r.out;
}

// Damage anywhere gives a message and status 1 or 2, never a crash: any
// one changed byte of any entry header, a changed packed byte (but in the
// spare word that ends a normal-method stream, fetched and never used),
// and any cut that does not fall exactly on a member's end.
TEST_F(sample_tool_test, DamagedCopiesAreReportedNotTrusted)
{
    bytes sample = read_file(sample_);
    ASSERT_EQ(lzx_init(&lzx_tool::file_io, &lzx_tool::heap_mem), LZX_OK);
    std::vector<std::pair<uint32_t, uint32_t>> headers, packed; // offset, length
    std::vector<uint32_t> member_ends;
    {
        lzx_tool::archive_reader reader(sample_);
        for (const lzx_entry *e : reader.entries()) {
            headers.push_back({e->header_offset, e->data_offset - e->header_offset});
            uint32_t spare = e->method == LZX_METHOD_NORMAL && e->packed_size >= 2 ? 2 : 0;
            packed.push_back({e->data_offset, e->packed_size - spare});
            member_ends.push_back(e->data_offset + e->packed_size);
        }
    }
    auto expect_reported = [&](const bytes &copy, const std::string &what) {
        std::string path = bytes_file(copy, "damaged.lzx");
        tool_result r = run_tool({"test", path});
        EXPECT_TRUE(r.status == 1 || r.status == 2) << what << ": " << r.out;
        EXPECT_NE(r.err, "") << what;
    };
    for (auto [start, length] : headers) {
        for (uint32_t i = start; i < start + 31; i++) {
            bytes copy = sample;
            copy[i] ^= 0x01;
            expect_reported(copy, "header byte " + std::to_string(i));
        }
    }
    for (auto [start, length] : packed) {
        for (uint32_t i = start; i < start + length; i += 7) {
            bytes copy = sample;
            copy[i] ^= 0x80;
            expect_reported(copy, "packed byte " + std::to_string(i));
        }
    }
    for (uint32_t length = 0; length < sample.size(); length += 3) {
        if (std::find(member_ends.begin(), member_ends.end(), length) != member_ends.end())
            continue;
        expect_reported(bytes(sample.begin(), sample.begin() + length),
                        "cut at " + std::to_string(length));
    }
}

} // namespace
} // namespace lzx_test
