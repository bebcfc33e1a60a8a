// The lzx tool's work and memory in proportion to the archive, not to what
// its headers claim: a merged group served from one search for its carrier
// however many members it has, a run that stops once the bytes unpacked
// pass --max-total, and packed data claimed beyond the file's end refused
// before a buffer of that size is made.
//
// A program of its own: it replaces the global operator new to see the
// largest block the tool asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "archive_builder.h"
#include "archive_reader.h"
#include "lzx_codec.h"
#include "lzx_stream_writer.h"
#include "tool_run.h"

// new and delete are replaced together over malloc and free, which GCC
// takes for a mismatch once they are inlined into each other.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<size_t> largest_request{0};

void *counted(size_t size) noexcept
{
    size_t seen = largest_request.load();
    while (size > seen && !largest_request.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size != 0 ? size : 1);
}

void *counted_or_throw(size_t size)
{
    if (void *block = counted(size))
        return block;
    throw std::bad_alloc();
}
} // namespace

// Every plain form, so that none is left to the sanitizer's own (a block
// from one and freed by the other is a mismatch to it).
void *operator new(size_t size) { return counted_or_throw(size); }
void *operator new[](size_t size) { return counted_or_throw(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, size_t) noexcept { std::free(block); }
void operator delete[](void *block, size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace lzx_test {
namespace {

size_t line_count(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

// 100,000 members of one merged group, each its own three bytes. Looking
// for the carrier from every member walked the rest of the group each
// time: quadratic, minutes for this archive. Every member is verified from
// one unpacking; without a carrier, every member fails on its own.
TEST_F(tool_test, HundredThousandMergedMembersWithAndWithoutCarrier)
{
    constexpr int COUNT = 100000;
    std::vector<std::pair<std::string, bytes>> files;
    for (int i = 0; i < COUNT; i++)
        files.push_back({"m" + std::to_string(i), to_bytes(std::to_string(i % 1000))});
    auto group = merged_group(files);
    const std::string with_carrier = archive_file(group, "carried.lzx");
    group.back().packed.clear();
    group.back().packed_size = 0;
    const std::string without_carrier = archive_file(group, "orphans.lzx");

    tool_result carried = run_tool({"test", "-q", with_carrier});
    EXPECT_EQ(carried.status, 0);
    EXPECT_EQ(carried.err, "");
    lzx_tool::archive_reader reader(with_carrier);
    ASSERT_TRUE(reader.is_open());
    for (const lzx_entry *e : reader.entries())
        ASSERT_TRUE(reader.read(*e).ok) << e->name;
    EXPECT_EQ(reader.groups_unpacked(), 1u);

    tool_result orphans = run_tool({"test", "-q", without_carrier});
    EXPECT_EQ(orphans.status, 1);
    // One line a member, and the warning that the archive ends inside the group.
    EXPECT_EQ(line_count(orphans.err), size_t{COUNT} + 1);
    EXPECT_NE(orphans.err.find("the archive is cut short: it ends inside the member's merged group"),
              std::string::npos);
    EXPECT_NE(orphans.err.find("lzx: " + without_carrier + ": m99999: its merged group ends "
                               "without a member that carries the group's data\n"),
              std::string::npos);
}

// A normal member of `size` bytes made by reuse blocks over the empty tree
// a stream starts with: a few bytes of packed data per 16 MiB produced.
member reuse_member(const std::string &name, uint32_t size, bool real_crc)
{
    constexpr uint32_t LARGEST_BLOCK = (1u << 24) - 1;
    stream_writer reuse;
    for (uint32_t left = size; left > 0; left -= std::min(left, LARGEST_BLOCK))
        reuse.block_header(LZX_BLOCK_REUSE, std::min(left, LARGEST_BLOCK));
    member m = normal(name, bytes());
    m.packed = reuse.bytes();
    m.packed_size = static_cast<uint32_t>(m.packed.size());
    m.unpacked_size = size;
    if (real_crc) {
        bytes out(size);
        EXPECT_EQ(lzx_decompress(m.packed.data(), out.data(), m.packed_size, size), size);
        m.data_crc = crc_of(out);
    }
    return m;
}

// 2 KB of archive holding eight members of 1 GiB each (each within
// --max-size) cost 31 s and 8 GiB written (cat: unpacked for nothing;
// --salvage counted nothing at all). The run counts the bytes it
// unpacks and stops, before unpacking, at the member that would take the
// count past --max-total (4 GiB unless given): exit 1, one message, the
// members after it not tried, and the summary's counts still adding up
// to the members picked (those not tried as "not reached").
TEST_F(tool_test, TotalBudgetStopsReuseBlockBomb)
{
    std::vector<member> bomb, small;
    for (int i = 0; i < 8; i++) {
        bomb.push_back(reuse_member("big" + std::to_string(i), 1u << 30, false));
        small.push_back(reuse_member("small" + std::to_string(i), 1u << 20, true));
    }
    const std::string bomb_file = archive_file(bomb, "bomb.lzx");
    const std::string small_file = archive_file(small, "small.lzx");
    ASSERT_LT(read_file(bomb_file).size(), 4096u);

    const std::string out = out_dir().string();
    struct budget_case {
        const char *what;
        std::vector<std::string> args;
        const char *output;
        std::string stop;
    } cases[] = {
        {"the bomb tested, a budget below its first member",
         {"test", bomb_file, "--max-total", "1000000"},
         "8 members: 0 ok, 1 failed, 7 not reached\n",
         "lzx: " + bomb_file + ": stopped: unpacking 1073741824 more bytes would pass the limit "
                               "of 1000000 bytes unpacked in one run (--max-total changes it)\n"},
        {"the bomb extracted, a budget below its first member",
         {"extract", bomb_file, "-C", out, "--max-total=1000000"},
         "8 members: 0 extracted, 0 skipped, 1 failed, 7 not reached\n",
         "lzx: " + bomb_file + ": stopped: unpacking 1073741824 more bytes would pass the limit "
                               "of 1000000 bytes unpacked in one run (--max-total changes it)\n"},
        {"the bomb written out, a budget below its first member",
         {"cat", bomb_file, "--max-total", "1000000"},
         "",
         "lzx: " + bomb_file + ": stopped: unpacking 1073741824 more bytes would pass the limit "
                               "of 1000000 bytes unpacked in one run (--max-total changes it)\n"},
        {"the bomb tested with --salvage, a budget below its first member",
         {"test", "--salvage", bomb_file, "--max-total", "1000000"},
         "8 members: 0 ok, 0 recovered, 0 damaged, 0 lost, 0 too large, 8 not reached; 0 damaged "
         "regions\n",
         "lzx: " + bomb_file + ": stopped: unpacking 1073741824 more bytes would pass the limit "
                               "of 1000000 bytes unpacked in one run (--max-total changes it)\n"},
        {"the bomb extracted with --salvage, a budget below its first member",
         {"extract", "--salvage", bomb_file, "-C", out, "--max-total=1000000"},
         "8 members: 0 ok, 0 recovered, 0 damaged, 0 lost, 0 too large, 8 not reached; 0 "
         "extracted, 0 skipped, 1 failed; 0 damaged regions\n",
         "lzx: " + bomb_file + ": stopped: unpacking 1073741824 more bytes would pass the limit "
                               "of 1000000 bytes unpacked in one run (--max-total changes it)\n"},
        {"eight members of 1 MiB with --salvage, a budget of four and a half",
         {"test", "--salvage", "-v", "--max-total", "4718592", small_file},
         "small0: ok\nsmall1: ok\nsmall2: ok\nsmall3: ok\n8 members: 4 ok, 0 recovered, 0 "
         "damaged, 0 lost, 0 too large, 4 not reached; 0 damaged regions\n",
         "lzx: " + small_file + ": stopped: unpacking 1048576 more bytes would pass the limit "
                                "of 4718592 bytes unpacked in one run (--max-total changes it)\n"},
        {"eight members of 1 MiB, a budget of four and a half",
         {"test", "-v", "--max-total", "4718592", small_file},
         "small0: ok\nsmall1: ok\nsmall2: ok\nsmall3: ok\n8 members: 4 ok, 1 failed, 3 not reached\n",
         "lzx: " + small_file + ": stopped: unpacking 1048576 more bytes would pass the limit "
                                "of 4718592 bytes unpacked in one run (--max-total changes it)\n"},
        {"eight members of 1 MiB, a budget of exactly eight",
         {"test", "-q", "--max-total", "8388608", small_file}, "", ""},
        {"eight members of 1 MiB with --salvage, a budget of exactly eight",
         {"test", "-q", "--salvage", "--max-total", "8388608", small_file}, "", ""},
    };
    for (const budget_case &c : cases) {
        tool_result r = run_tool(c.args);
        EXPECT_EQ(r.status, c.stop.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(r.out, c.output) << c.what;
        EXPECT_EQ(r.err, c.stop) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out_dir()));
    for (const char *bad : {"", "1k", "-1"}) {
        tool_result r = run_tool({"test", small_file, "--max-total", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--max-total needs a number of bytes"), std::string::npos) << bad;
    }
}

// A merged group of 100,000 members whose first header is damaged, so
// that the rest are placed from the group's end; and one whose packed
// data is damaged, so that every member is. Salvage measured each
// member's distance to the group's end, and looked for the group's
// carrier for each damaged member, by walking the rest of the group:
// minutes for these archives. One line a member, in one pass.
TEST_F(tool_test, SalvageOfOneLargeDamagedGroupIsLinear)
{
    constexpr int COUNT = 100000;
    std::vector<std::pair<std::string, bytes>> files;
    for (int i = 0; i < COUNT; i++)
        files.push_back({"m" + std::to_string(i), to_bytes(std::to_string(i % 1000))});
    const archive_image sound = build_archive(merged_group(files));
    bytes first_damaged = sound.data, stream_damaged = sound.data;
    first_damaged[sound.header_offsets[0] + 31] ^= 1; // the first name
    const uint32_t carrier_data = static_cast<uint32_t>(sound.data.size()) -
                                  merged_group(files).back().packed_size;
    stream_damaged[carrier_data + 6] ^= 0x10; // in the tree: every literal changes

    tool_result r = run_tool({"test", "--salvage", bytes_file(first_damaged, "first.lzx")});
    EXPECT_EQ(r.status, 1);
    // The first member too: its bytes match the data CRC its damaged header gives.
    EXPECT_NE(r.out.find("100000 members: 0 ok, 100000 recovered, 0 damaged, 0 lost"),
              std::string::npos)
        << r.out.substr(r.out.size() - 200);
    r = run_tool({"test", "--salvage", bytes_file(stream_damaged, "stream.lzx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(line_count(r.out), size_t{COUNT} + 1);
    EXPECT_NE(r.out.find("m99999: damaged: its bytes fail their CRC check: its merged group's "
                         "packed data is damaged\n"),
              std::string::npos)
        << r.out.substr(r.out.size() - 300);
}

// A member whose packed data claims more than --max-size: plain test
// refused it at once, --salvage read all of it into memory first.
TEST_F(tool_test, PackedDataOverMaxSizeRefusedOnEveryPath)
{
    member padded = normal("padded", to_bytes("ten bytes!"));
    padded.packed.resize(5000); // the stream ends early; the rest is padding
    padded.packed_size = 5000;
    auto group = merged_group({{"g/a", to_bytes("a")}, {"g/b", to_bytes("b")}});
    group.back().packed.resize(5000);
    group.back().packed_size = 5000;
    const std::string archive = archive_file(concat({padded}, group));
    for (const char *salvage : {"", "--salvage"}) {
        largest_request = 0;
        std::vector<std::string> args = {"test", archive, "--max-size", "1000"};
        if (*salvage != '\0')
            args.push_back(salvage);
        const tool_result r = run_tool(args);
        EXPECT_EQ(r.status, 1) << salvage;
        for (const char *name : {"padded", "g/a", "g/b"})
            EXPECT_NE(r.err.find(std::string(name) + ": too large: its packed data takes 5000 "
                                 "bytes, more than the limit of 1000 (--max-size changes it)"),
                      std::string::npos)
                << salvage << " " << name << ": " << r.err;
        EXPECT_LT(largest_request.load(), size_t{4000}) << salvage;
    }
}

// 42 bytes: the archive header, one entry header and a one-byte name,
// whose packed size claims 1 GiB that the file does not hold. Testing it
// zero-filled a buffer of the claim before the read found the end.
TEST_F(tool_test, PackedSizeBeyondFileEndRefusedBeforeAllocating)
{
    member claim = stored("c", to_bytes("claimed"));
    claim.packed.clear();
    claim.packed_size = (1u << 30) - 1;
    const std::string archive = archive_file({claim});
    ASSERT_EQ(read_file(archive).size(), 42u);

    for (const char *command : {"test", "cat"}) {
        largest_request = 0;
        tool_result r = run_tool({command, archive});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("c: cut short: the archive ends inside the member's packed data"),
                  std::string::npos)
            << command << ": " << r.err;
        // The tool's own strings and tables, nothing near the claim.
        EXPECT_LT(largest_request.load(), size_t{1} << 20) << command;
    }
}

} // namespace
} // namespace lzx_test
