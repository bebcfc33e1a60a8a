// Work and memory in proportion to what an archive's headers claim,
// whatever they claim. The player opens any file its user downloads: a
// small hostile archive must neither stall it (a walk quadratic in the
// member count, a decoder that runs on for every byte a block claims) nor
// make it allocate without bound; each such archive ends promptly in a
// clean status with every block given back.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "archive_builder.h"
#include "archive_test.h"
#include "counting_mem.h"
#include "lzx_encoder.h"
#include "memory_io.h"

namespace lzx_test {
namespace {

// The library over the memory stream and the bookkeeping heap, fresh books
// for every test, every block accounted for at its end.
class bounded_work_test : public archive_test {};

uint32_t size_of_bytes(const bytes &b) { return static_cast<uint32_t>(b.size()); }

// `count` empty stored members named m0, m1, ...; their name list.
std::vector<member> tiny_members(uint32_t count, std::string &names)
{
    std::vector<member> members;
    for (uint32_t i = 0; i < count; i++) {
        members.push_back(stored("m" + std::to_string(i), bytes()));
        names += members.back().name + '\0';
    }
    names += '\0';
    return members;
}

// Growing the name list by each name alone costs a copy of the whole list
// per entry when the allocator moves the block (as the counting heap always
// does): quadratic in the member count. Its capacity must grow
// geometrically, with one trim to the exact length at the end, and the
// list's bytes stay each name with its NUL and one more NUL.
TEST_F(bounded_work_test, QuadraticNameListGrowth)
{
    std::string expected;
    const auto members = tiny_members(3000, expected);
    memory_stream stream(build_archive(members).data);
    lzx_archive *archive = nullptr;
    ASSERT_EQ(lzx_open(stream.source(), &archive), LZX_OK);
    ASSERT_EQ(archive->names_length, expected.size());
    EXPECT_EQ(std::string(archive->names, archive->names_length), expected);

    const std::vector<uint32_t> &sizes = heap.realloc_sizes;
    ASSERT_GE(sizes.size(), 2u);
    size_t short_growths = 0;
    for (size_t i = 1; i + 1 < sizes.size(); i++)
        short_growths += sizes[i] < 2 * sizes[i - 1] ? 1 : 0;
    EXPECT_EQ(short_growths, 0u) << "growths that did not double the capacity";
    EXPECT_EQ(sizes.back(), archive->names_length);
    // Every reallocation may copy the whole block. Together the growths
    // come to less than twice the last capacity, itself under twice the
    // list, and the trim to the list once: at most five times the list,
    // where growing by each name would come to some 1,500 times.
    uint64_t reallocated = std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
    EXPECT_LE(reallocated, 5u * uint64_t{archive->names_length});
    lzx_close(archive);
    EXPECT_EQ(stream.open_handles, 0);
}

// A growth or the trim that fails gives LZX_OUT_OF_MEMORY and leaves
// nothing behind; so does every other allocation of the open, failed in
// turn. The 150 names need three growths and the trim.
TEST_F(bounded_work_test, FailedNameListGrowthOrTrimReleasesEverything)
{
    std::string expected;
    const bytes image = build_archive(tiny_members(150, expected)).data;
    ASSERT_GT(expected.size(), 512u);
    uint32_t failures = 0;
    for (uint32_t n = 1;; n++) {
        heap.reset();
        heap.fail_at = n;
        memory_stream stream(image);
        lzx_archive *archive = nullptr;
        lzx_status status = lzx_open(stream.source(), &archive);
        if (status == LZX_OK) {
            EXPECT_EQ(std::string(archive->names, archive->names_length), expected);
            lzx_close(archive);
            EXPECT_EQ(stream.open_handles, 0);
            break;
        }
        ASSERT_EQ(status, LZX_OUT_OF_MEMORY) << "allocation " << n;
        EXPECT_TRUE(heap.live.empty()) << "allocation " << n;
        EXPECT_TRUE(heap.errors.empty()) << "allocation " << n;
        EXPECT_EQ(stream.open_handles, 0);
        failures++;
    }
    // The record, 150 entries, growths to 256, 512 and 1024 bytes, the trim.
    EXPECT_EQ(failures, 1u + 150 + 3 + 1);
}

// Opens `members` and unpacks `name` into a destination of `room` bytes
// (none when room is 0); returns the status and the size value, and
// records the allocation sizes the unpacking asked for.
struct unpack_outcome {
    lzx_status status;
    uint32_t size;
    std::vector<uint32_t> allocations;
};

unpack_outcome unpack(const std::vector<member> &members, const char *name, uint32_t room)
{
    memory_stream stream(build_archive(members).data);
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(stream.source(), &archive), LZX_OK);
    if (archive == nullptr)
        return {LZX_ERROR, 0, {}};
    size_t before = heap.alloc_sizes.size();
    bytes destination(room);
    unpack_outcome outcome{LZX_OK, 0xDEADBEEFu, {}};
    lzx_entry_info info{};
    outcome.status = lzx_extract(archive, name, room != 0 ? destination.data() : nullptr,
                                 &outcome.size, &info);
    EXPECT_NE(info.entry, nullptr) << name;
    outcome.allocations.assign(heap.alloc_sizes.begin() + static_cast<std::ptrdiff_t>(before),
                               heap.alloc_sizes.end());
    lzx_close(archive);
    EXPECT_EQ(stream.open_handles, 0);
    return outcome;
}

// A normal member of `claimed` bytes (all zero, so that only its length
// can give it away) whose packed data is `stream`.
member zeros_member(const std::string &name, uint32_t claimed, const bytes &stream)
{
    member m = normal(name, bytes(claimed, 0));
    m.packed = stream;
    m.packed_size = size_of_bytes(stream);
    return m;
}

constexpr uint32_t LARGEST_BLOCK = (1u << 24) - 1;

// Reuse blocks over the empty tree a stream starts with produce bytes
// without consuming a bit: 4096 of them claim 2^36 bytes from 14 KB of
// input. The decoder stops once its output passes the destination, so
// each member below fails its length check after about its own size in
// work, and nothing but the packed data is allocated.
TEST_F(bounded_work_test, BlocksClaimingSixteenMegabytesStopAtTheDestination)
{
    stream_writer reuse;
    for (int i = 0; i < 4096; i++)
        reuse.block_header(LZX_BLOCK_REUSE, LARGEST_BLOCK);
    // One block of three literals that claims the largest length: the
    // zero bits behind the input decode on as literal zeros.
    stream_writer verbatim;
    verbatim.block_header(LZX_BLOCK_VERBATIM, LARGEST_BLOCK);
    verbatim.main_tree(every_symbol_tree());
    for (uint8_t byte : {'a', 'b', 'c'})
        verbatim.literal(byte);

    auto group = merged_group({{"a", bytes(10, 0)}, {"b", bytes(10, 0)}});
    group.back().packed = reuse.bytes();
    group.back().packed_size = size_of_bytes(group.back().packed);
    struct runaway_case {
        const char *what;
        std::vector<member> members;
        const char *name;
        uint32_t room;
        uint32_t size_value;
    } cases[] = {
        {"reuse blocks", {zeros_member("m", 1000, reuse.bytes())}, "m", 1000, 1000},
        {"long verbatim block", {zeros_member("m", 1000, verbatim.bytes())}, "m", 1000, 1000},
        {"merged group of reuse blocks", group, "a", 10, 10},
    };
    for (const runaway_case &c : cases) {
        heap.reset();
        unpack_outcome outcome = unpack(c.members, c.name, c.room);
        EXPECT_EQ(outcome.status, LZX_DATA_ERROR) << c.what;
        EXPECT_EQ(outcome.size, c.size_value) << c.what;
        const member &source = c.members.back();
        std::vector<uint32_t> expected = {source.packed_size};
        if (source.flags == 1)
            expected.insert(expected.begin(), 20); // the group buffer
        EXPECT_EQ(outcome.allocations, expected) << c.what;
        EXPECT_TRUE(heap.live.empty()) << c.what;
    }
}

// Headers may claim up to 4 GiB. A size query answers from the catalogue
// alone; an unpacking asks for no more than the claim, and when the
// allocator refuses (as the counting heap does above 64 MiB, like a
// small machine) the result is LZX_OUT_OF_MEMORY, a size value of 0 and
// nothing left allocated.
TEST_F(bounded_work_test, ClaimedFourGigabytesRefusedCleanly)
{
    // A group whose last member claims the rest of 4 GiB: unpacking its
    // first member asks for the whole group.
    auto group = merged_group({{"small", to_bytes("small")}, {"huge", to_bytes("huge")}});
    group.back().unpacked_size = 0xFFFFFFFFu - 5;
    // Packed data claimed to reach almost to the last 32-bit offset: the
    // catalogue ends with it, since the seek past it fails.
    member far = stored("far", to_bytes("far"));
    far.packed_size = 0xFFFFFF00u;
    far.unpacked_size = 3;
    member lone = normal("lone", to_bytes("lone"));
    lone.unpacked_size = 0xFFFFFFFFu;

    struct claim_case {
        const char *what;
        std::vector<member> members;
        const char *name;
        uint32_t room;
        lzx_status status;
        uint32_t size_value;
        std::vector<uint32_t> allocations;
    } cases[] = {
        {"group of 4 GiB", group, "small", 5, LZX_OUT_OF_MEMORY, 0, {0xFFFFFFFFu}},
        {"packed data of 4 GiB", {far}, "far", 3, LZX_OUT_OF_MEMORY, 0, {0xFFFFFF00u}},
        {"size of a 4 GiB member", {lone}, "lone", 0, LZX_OK, 0xFFFFFFFFu, {}},
    };
    for (const claim_case &c : cases) {
        heap.reset();
        heap.fail_above = 64u << 20;
        unpack_outcome outcome = unpack(c.members, c.name, c.room);
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.size, c.size_value) << c.what;
        EXPECT_EQ(outcome.allocations, c.allocations) << c.what;
        EXPECT_TRUE(heap.live.empty()) << c.what;
    }
}

// A merged group after which no entry carries packed data has nothing to
// unpack: each of its members is refused before anything is allocated or
// read, however long the run without a carrier.
TEST_F(bounded_work_test, MergedGroupWithoutCarrierRefusedBeforeAllocating)
{
    std::vector<std::pair<std::string, bytes>> files;
    for (int i = 0; i < 1000; i++)
        files.push_back({"orphan" + std::to_string(i), bytes(3, 'o')});
    auto orphans = merged_group(files);
    orphans.back().packed.clear();
    orphans.back().packed_size = 0;
    for (const char *name : {"orphan0", "orphan999"}) {
        unpack_outcome outcome = unpack(orphans, name, 3);
        EXPECT_EQ(outcome.status, LZX_BAD_FORMAT) << name;
        EXPECT_EQ(outcome.size, 0u) << name;
        EXPECT_TRUE(outcome.allocations.empty()) << name;
    }
}

} // namespace
} // namespace lzx_test
