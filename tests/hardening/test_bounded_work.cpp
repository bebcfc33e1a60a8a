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
#include "counting_mem.h"
#include "memory_io.h"

namespace lzx_test {
namespace {

class bounded_work_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap.reset();
        io_table = io_table_state();
        ASSERT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    }

    void TearDown() override
    {
        EXPECT_TRUE(heap.live.empty()) << "blocks not given back";
        for (const std::string &error : heap.errors)
            ADD_FAILURE() << error;
        heap.reset();
    }
};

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

} // namespace
} // namespace lzx_test
