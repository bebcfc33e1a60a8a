// Extraction where /proc is not mounted: an unnamed file is linked into
// place through /proc/self/fd, so there every member failed "cannot put
// ... in place". The member must still land, through a named file.
//
// A program of its own: it replaces linkat, refusing every path under
// /proc as a system without /proc does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "archive_builder.h"
#include "tool_run.h"

namespace {
std::atomic<int> proc_links{0};
} // namespace

extern "C" int linkat(int from_folder, const char *from, int to_folder, const char *to, int flags)
{
    if (std::strncmp(from, "/proc/", 6) == 0) {
        proc_links++;
        errno = ENOENT;
        return -1;
    }
    return static_cast<int>(syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}

namespace lzx_test {
namespace {

TEST_F(tool_test, MembersLandWithoutProc)
{
    const std::string archive =
        archive_file({stored("a", "first"), stored("dir/b", "second"), stored("c", "third")});
    write_file(out_dir() / "c", to_bytes("old"));
    tool_result r = run_tool({"extract", "-q", archive, "-C", out_dir().string()});
    EXPECT_EQ(r.err, "lzx: " + archive + ": c: not overwritten: " + landed("c").string() +
                         " already exists (-f replaces, -n skips)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(landed("a")), to_bytes("first"));
    EXPECT_EQ(read_file(landed("dir/b")), to_bytes("second"));
    r = run_tool({"extract", "-q", "-f", archive, "c", "-C", out_dir().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(landed("c")), to_bytes("third"));
    EXPECT_LE(proc_links.load(), 1); // tried once, not for every member
    // No temporary file left behind.
    auto names = files_in(out_dir());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "dir", "dir/b"}));
}

} // namespace
} // namespace lzx_test
