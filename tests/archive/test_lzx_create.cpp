// lzx create, run in-process on trees in a scratch folder: what it writes
// must test all ok and extract to the very same tree, its options must
// show in the archive, and a run that fails must leave no archive behind
// (nor touch the one already there). Natively and, with lzx.exe's own
// walk of the file system, under Wine.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/resource.h>

#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "create_platform.h"
#include "file_tables.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "test_data.h"
#include "test_rng.h"
#include "signal_cleanup.h"
#include "tool.h"
#include "tool_run.h"

namespace {

using lzx_test::noise_of;
using lzx_test::read_file;
using lzx_test::run_tool;
using lzx_test::tool_result;
using lzx_test::text_of;
using lzx_test::write_file;
namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Every file and folder under `root`, with the bytes of each file.
std::map<std::string, bytes> tree_of(const fs::path &root)
{
    std::map<std::string, bytes> tree;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).generic_string();
        tree[entry.is_directory() ? name + "/" : name] =
            entry.is_directory() ? bytes{} : read_file(entry.path());
    }
    return tree;
}

class create_test : public lzx_test::tool_test {
protected:
    void SetUp() override
    {
        tool_test::SetUp();
        fs::create_directories(scratch_ / "in" / "mods");
    }

    // A tree of mixed files: text and binary, small and large, empty
    // files, an empty folder, folders inside folders.
    fs::path make_mixed_tree()
    {
        const fs::path root = scratch_ / "in" / "mods";
        fs::create_directories(root / "empty folder");
        fs::create_directories(root / "sub" / "deeper");
        write_file(root / "readme.txt", text_of(3000, 1));
        write_file(root / "big.mod", text_of(200000, 2));
        write_file(root / "noise.raw", noise_of(30000, 3));
        write_file(root / "zero", {});
        write_file(root / "sub" / "one.txt", text_of(100, 4));
        write_file(root / "sub" / "two.txt", text_of(900, 5));
        write_file(root / "sub" / "deeper" / "three.bin", noise_of(40, 6));
        write_file(root / "sub" / "deeper" / "empty", {});
        return root;
    }
};

TEST_F(create_test, CreatedArchiveTestsAllOkAndExtractsTheSameTree)
{
    const fs::path root = make_mixed_tree();
    const std::string archive = (scratch_ / "mods.lzx").string();
    for (const char *level : {"1", "6", "9"})
        for (const std::vector<std::string> &extra :
             {std::vector<std::string>{}, {"--no-merge"}, {"--store"}}) {
            SCOPED_TRACE(std::string("level ") + level + (extra.empty() ? "" : " " + extra[0]));
            std::vector<std::string> args = {"create", archive, "-l", level};
            args.insert(args.end(), extra.begin(), extra.end());
            args.insert(args.end(), {"-C", (scratch_ / "in").string(), "mods"});
            tool_result created = run_tool(args);
            ASSERT_EQ(created.status, 0) << created.err;
            EXPECT_NE(created.out.find("9 members, 234040 bytes in"), std::string::npos)
                << created.out;

            tool_result tested = run_tool({"test", archive});
            EXPECT_EQ(tested.status, 0) << tested.err;
            EXPECT_NE(tested.out.find("9 members: 9 ok, 0 failed"), std::string::npos)
                << tested.out;

            const fs::path out = scratch_ / "out";
            fs::remove_all(out);
            tool_result extracted = run_tool({"extract", archive, "-C", out.string()});
            ASSERT_EQ(extracted.status, 0) << extracted.err;
            EXPECT_EQ(tree_of(out / "mods"), tree_of(root));
        }
}

// The options show in the listing: merged members, stored members, the
// comment on every member.
TEST_F(create_test, OptionsShowInTheArchive)
{
    const fs::path root = make_mixed_tree();
    const std::string archive = (scratch_ / "mods.lzx").string();
    ASSERT_EQ(run_tool({"create", archive, root.string()}).status, 0);
    EXPECT_NE(run_tool({"list", archive}).out.find("merged"), std::string::npos);

    ASSERT_EQ(run_tool({"create", archive, "--no-merge", root.string()}).status, 0);
    tool_result alone = run_tool({"list", "-v", archive});
    EXPECT_EQ(alone.out.find("merged"), std::string::npos);
    EXPECT_NE(alone.out.find("normal"), std::string::npos);

    ASSERT_EQ(run_tool({"create", archive, "--store", "--comment", "from the tests",
                        root.string()})
                  .status,
              0);
    tool_result stored = run_tool({"list", "-v", archive});
    EXPECT_EQ(stored.out.find("normal"), std::string::npos);
    size_t comments = 0;
    for (size_t at = stored.out.find("    from the tests\n"); at != std::string::npos;
         at = stored.out.find("    from the tests\n", at + 1))
        comments++;
    EXPECT_EQ(comments, 9u);
}

// Each refusal: exit status 2, and neither an archive nor a temporary
// file beside it; an archive already there stays as it was.
TEST_F(create_test, FailedRunLeavesNoHalfArchive)
{
    const fs::path root = make_mixed_tree();
    const fs::path archive = scratch_ / "mods.lzx";
    // An old archive (as far as its signature goes), so that each run is
    // refused for its own fault, not for replacing a file of another kind.
    const bytes old = lzx_test::to_bytes("LZX, old");
    write_file(archive, old);
    std::vector<std::vector<std::string>> refused = {
        {"create", archive.string(), (scratch_ / "no such file").string()}, // nothing there
        {"create", archive.string(), "-l", "0", root.string()},
        {"create", archive.string(), "-l", "10", root.string()},
        {"create", archive.string(), "--comment", std::string(256, 'c'), root.string()},
        {"create", archive.string()},                                     // no PATH
        {"create", archive.string(), root.string(), (scratch_ / "in" / "mods").string()},
    };
#ifndef _WIN32
    // A name over 255 bytes: on Windows its path is longer than MAX_PATH.
    fs::create_directories(root / std::string(240, 'f'));
    write_file(root / std::string(240, 'f') / "name_too_long.txt", text_of(10, 7));
    refused.push_back({"create", archive.string(), root.string()});
#endif
    for (const auto &args : refused) {
        SCOPED_TRACE(args.back().substr(0, 60));
        tool_result r = run_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(read_file(archive), old);
        size_t files = 0;
        for (const auto &entry : fs::directory_iterator(scratch_))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    }
}

#ifndef _WIN32
// A run ended by SIGTERM while the archive is being written leaves
// neither the archive nor its temporary file.
TEST_F(create_test, InterruptedRunLeavesNoTemporaryFile)
{
    const fs::path big = scratch_ / "in" / "big.txt";
    write_file(big, text_of(8 << 20, 9));
    const fs::path archive = scratch_ / "big.lzx";
    auto stray_files = [&] {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(scratch_))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        return names;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lzx_tool::clean_up_on_signals();
        std::ostringstream out, err;
        _exit(lzx_tool::run({"create", archive.string(), "-l", "9", big.string()}, out, err));
    }
    // Wait for the temporary file to appear, then end the run.
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; i++) {
        seen = !stray_files().empty();
        if (!seen)
            usleep(5000);
    }
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFSIGNALED(status))
        GTEST_SKIP() << "the archive was done before the signal came";
    EXPECT_TRUE(seen);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(stray_files(), std::vector<std::string>{});
}
#endif


#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The address space the process has now, from /proc (0 where unknown).
uint64_t address_space_now()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A file read whole before it is packed cannot be packed by a process
// whose memory is smaller than the file: the run packs a file larger than
// the address-space limit it runs under (a child with RLIMIT_AS set), and
// the archive gives the file back byte for byte. (Sanitizers reserve far
// more address space than any limit could leave.)
TEST_F(create_test, FileLargerThanTheMemoryLimitPacksInPieces)
{
    const uint64_t baseline = address_space_now();
    if (baseline == 0)
        GTEST_SKIP() << "no /proc/self/statm";
    const uint64_t limit = baseline + (96u << 20);
    const uint64_t size = limit + (32u << 20);
    const fs::path big = scratch_ / "in" / "large.bin";
    {
        // 4 KiB records, each numbered: a file that packs fast and small.
        std::vector<uint8_t> record(4096);
        for (size_t i = 0; i < record.size(); i++)
            record[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
        std::ofstream file(big, std::ios::binary);
        for (uint64_t at = 0; at < size; at += record.size()) {
            std::memcpy(record.data(), &at, sizeof at);
            file.write(reinterpret_cast<const char *>(record.data()),
                       static_cast<std::streamsize>(record.size()));
        }
    }
    ASSERT_GT(fs::file_size(big), limit);
    const fs::path archive = scratch_ / "large.lzx";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(99);
        std::ostringstream out, err;
        _exit(lzx_tool::run({"create", "-q", "-l", "1", archive.string(), "-C",
                             big.parent_path().string(), "large.bin"},
                            out, err));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the packing run was killed";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const fs::path out = scratch_ / "out";
    ASSERT_EQ(run_tool({"extract", "-q", "-C", out.string(), archive.string()}).status, 0);
    std::ifstream a(big, std::ios::binary), b(out / "large.bin", std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    uint64_t compared = 0;
    while (a.read(x.data(), static_cast<std::streamsize>(x.size())) || a.gcount() > 0) {
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        ASSERT_EQ(a.gcount(), b.gcount()) << "at " << compared;
        ASSERT_TRUE(std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
            << "differs within the mebibyte at " << compared;
        compared += static_cast<uint64_t>(a.gcount());
    }
    EXPECT_EQ(compared, size);
    EXPECT_FALSE(b.read(y.data(), 1)) << "the extracted file is longer";
}
#endif

// A file swapped after the folder walk for a link to a file outside the
// tree was followed and that file packed; swapped for a FIFO, the run
// blocked for ever opening it. Only the very file the walk saw is read.
TEST_F(create_test, FileSwappedAfterTheWalkIsNotRead)
{
    const fs::path file = scratch_ / "in" / "f", other = scratch_ / "in" / "other";
    write_file(scratch_ / "secret", lzx_test::to_bytes("outside"));
    struct swap {
        const char *what;
        void (*make)(const fs::path &file, const fs::path &scratch);
    } swaps[] = {
        {"another file renamed over it",
         [](const fs::path &f, const fs::path &scratch) {
             write_file(scratch / "in" / "new", lzx_test::to_bytes("new"));
             fs::rename(scratch / "in" / "new", f);
         }},
        {"a folder",
         [](const fs::path &f, const fs::path &) {
             fs::remove(f);
             fs::create_directory(f);
         }},
#ifndef _WIN32
        {"a link to a file outside",
         [](const fs::path &f, const fs::path &scratch) {
             fs::remove(f);
             fs::create_symlink(scratch / "secret", f);
         }},
        {"a FIFO",
         [](const fs::path &f, const fs::path &) {
             fs::remove(f);
             ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
         }},
#endif
    };
    for (const swap &s : swaps) {
        write_file(file, lzx_test::to_bytes("planned"));
        lzx_tool::found_entry planned;
        ASSERT_EQ(lzx_tool::look_at(file, false, planned), "");
        s.make(file, scratch_);
        std::string why;
        std::FILE *opened = lzx_tool::open_to_read(file, planned.identity, why);
        EXPECT_EQ(opened, nullptr) << s.what;
        EXPECT_NE(why, "") << s.what;
        if (opened != nullptr)
            std::fclose(opened);
        fs::remove(file);
    }

    // The file the walk saw opens, also through a link the walk followed.
    write_file(file, lzx_test::to_bytes("planned"));
    lzx_tool::found_entry planned;
    ASSERT_EQ(lzx_tool::look_at(file, false, planned), "");
    std::string why;
    std::FILE *opened = lzx_tool::open_to_read(file, planned.identity, why);
    ASSERT_NE(opened, nullptr) << why;
    std::fclose(opened);
#ifndef _WIN32
    fs::create_symlink(file, other);
    ASSERT_EQ(lzx_tool::look_at(other, true, planned), "");
    opened = lzx_tool::open_to_read(other, planned.identity, why);
    ASSERT_NE(opened, nullptr) << why;
    std::fclose(opened);
#endif
}

// Each PATH is stored as it was given, as tar and zip store it, but never
// absolute and never climbing: an archive made here must extract below
// the folder it is extracted into.
TEST_F(create_test, PathsStoredAsGivenNeverAbsoluteNorClimbing)
{
    const fs::path file = scratch_ / "in" / "t" / "sub" / "run.sh";
    fs::create_directories(file.parent_path());
    write_file(file, text_of(5000, 8));
    const std::string in = (scratch_ / "in").string();
    const std::string absolute = fs::absolute(file).relative_path().generic_string();
    const struct {
        std::vector<std::string> args; // after the archive
        std::string stored;
        bool said; // the run says what it left out
    } cases[] = {
        {{"-C", in, "t/sub/run.sh"}, "t/sub/run.sh", false},
        {{"-C", in, "./t/sub/run.sh"}, "t/sub/run.sh", false},
        {{"-C", in, "t/./sub/../sub/run.sh"}, "t/sub/run.sh", false},
        {{"-C", in + "/t", "../t/sub/run.sh"}, "t/sub/run.sh", true},
        {{"-C", in + "/t", "."}, "sub/run.sh", false},
        {{file.string()}, absolute, true},
    };
    const std::string archive = (scratch_ / "one.lzx").string();
    for (const auto &c : cases) {
        std::vector<std::string> args = {"create", archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tool_result made = run_tool(args);
        ASSERT_EQ(made.status, 0) << c.args.back() << "\n" << made.err;
        EXPECT_EQ(made.err.find("stored as " + c.stored) != std::string::npos, c.said)
            << c.args.back() << "\n" << made.err;
        tool_result cat = run_tool({"cat", archive, c.stored});
        ASSERT_EQ(cat.status, 0) << c.args.back() << "\n" << cat.err;
        EXPECT_EQ(bytes(cat.out.begin(), cat.out.end()), read_file(file)) << c.args.back();
        EXPECT_NE(run_tool({"list", archive}).out.find("1 member\n"), std::string::npos);
    }
}

#ifndef _WIN32
// "lzx create - . > out.lzx" run inside the tree: the archive growing on
// standard output is a file of the tree, and was packed into itself.
TEST_F(create_test, ArchiveOnStandardOutputIsNotPackedIntoItself)
{
    const fs::path in = scratch_ / "in" / "self", archive = in / "out.lzx";
    fs::create_directories(in);
    write_file(in / "a.txt", lzx_test::to_bytes("a"));
    // What the test's own output holds back would land in the archive.
    std::cout.flush();
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(99);
        std::ostringstream err;
        const int status = lzx_tool::run({"create", "-q", "-", "-C", in.string(), "."}, std::cout,
                                         err);
        std::cout.flush();
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const tool_result listed = run_tool({"list", "-1", archive.string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "a.txt\n");
}
#endif

// A file that is not an LZX archive (a typo for a PATH, say) is never
// replaced by a new archive unless -f says so; an archive is.
TEST_F(create_test, FileThatIsNoArchiveNotReplacedWithoutForce)
{
    const fs::path file = scratch_ / "in" / "song.mod";
    fs::create_directories(file.parent_path());
    write_file(file, text_of(500, 9));
    const fs::path notes = scratch_ / "notes.txt";
    write_file(notes, lzx_test::to_bytes("my notes"));
    const std::string in = (scratch_ / "in").string();
    tool_result r = run_tool({"create", notes.string(), "-C", in, "song.mod"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lzx: " + notes.string() +
                         ": not replaced: it is not an LZX archive (-f replaces it)\n");
    EXPECT_EQ(read_file(notes), lzx_test::to_bytes("my notes"));

    ASSERT_EQ(run_tool({"create", notes.string(), "-f", "-C", in, "song.mod"}).status, 0);
    EXPECT_EQ(run_tool({"test", notes.string()}).status, 0);
    // Now an archive: replaced without -f.
    r = run_tool({"create", notes.string(), "-C", in, "song.mod", "--store"});
    EXPECT_EQ(r.status, 0) << r.err;
}

uint32_t count_bytes(void *context, const void *, uint32_t count)
{
    *static_cast<uint64_t *>(context) += count;
    return count;
}

// The size of the archive the writer makes of `files` at the default level
// as one merged group, with no folder entries.
uint64_t one_group_size(const std::vector<lzx_test::named_file> &files)
{
    uint64_t size = 0;
    const lzx_sink sink{count_bytes, &size};
    const lzx_writer_options options{LZX_LEVEL_DEFAULT, 0, 1, LZX_MERGE_GROUP_LIMIT, 0};
    lzx_writer *writer = nullptr;
    EXPECT_EQ(lzx_init(&lzx_tool::file_io, &lzx_tool::heap_mem), LZX_OK);
    EXPECT_EQ(lzx_writer_open(&sink, &options, &writer), LZX_OK);
    for (const auto &f : files) {
        const lzx_member member{f.name.c_str(), nullptr, 0, 0};
        EXPECT_EQ(lzx_writer_add(writer, &member, f.bytes.data(),
                                 static_cast<uint32_t>(f.bytes.size())),
                  LZX_OK);
    }
    EXPECT_EQ(lzx_writer_finish(writer), LZX_OK);
    lzx_writer_close(writer);
    return size;
}

// Many tiny files in folders that all hold files: a group that stopped at
// a member count, or an entry for every folder, made such a tree 7% larger
// than the original packer's archive of it. The default run must be no
// larger than all files in one group with no folder entries.
TEST_F(create_test, ManySmallFilesPackNoLargerThanOneGroupWithoutFolderEntries)
{
    const auto files = lzx_test::dated_files();
    uint64_t total = 0;
    for (const auto &f : files) {
        fs::create_directories((scratch_ / f.name).parent_path());
        write_file(scratch_ / f.name, f.bytes);
        total += f.bytes.size();
    }
    ASSERT_LE(total, LZX_MERGE_GROUP_LIMIT); // so that the yardstick is one group
    const fs::path archive = scratch_ / "dated.lzx";
    tool_result created = run_tool({"create", archive.string(), "-C", scratch_.string(), "LZX_Test"});
    ASSERT_EQ(created.status, 0) << created.err;
    tool_result tested = run_tool({"test", archive.string()});
    EXPECT_NE(tested.out.find("768 members: 768 ok, 0 failed"), std::string::npos) << tested.out;
    EXPECT_LE(fs::file_size(archive), one_group_size(files));
}

// The sample's members, extracted and packed again, give back the same
// bytes (names with spaces and a backslash included).
TEST_F(create_test, SampleMembersPackedAgainComeBack)
{
    const std::string sample = LZX_SAMPLES_DIR "/lzx_test_attrib_cmt.lzx";
    if (!fs::exists(sample))
        GTEST_SKIP() << "sample archives not present";
    const fs::path first = scratch_ / "first";
    ASSERT_EQ(run_tool({"extract", sample, "-C", first.string()}).status, 0);
    const std::string archive = (scratch_ / "again.lzx").string();
    ASSERT_EQ(run_tool({"create", archive, "-l", "9", "-C", first.string(), "LZX_Test"}).status, 0);
    EXPECT_EQ(run_tool({"test", archive}).status, 0);
    const fs::path second = scratch_ / "second";
    ASSERT_EQ(run_tool({"extract", archive, "-C", second.string()}).status, 0);
    EXPECT_EQ(tree_of(second / "LZX_Test"), tree_of(first / "LZX_Test"));
}

} // namespace
