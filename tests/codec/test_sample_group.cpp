// A real archive's packed stream: the merged group of the sample archive,
// made by the original Amiga packer, must decode to the group's bytes and
// every member's slice must match its data CRC. The entry headers are read
// without the library so that the decoder is checked on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lzx_codec.h"
#include "sample_group.h"

namespace {

uint32_t crc32_of(const uint8_t *data, size_t length)
{
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

TEST(SampleArchive, MergedGroupDecodesAndEverySliceMatchesItsCrc)
{
    auto group = lzx_test::first_merged_group(
        lzx_test::read_file_bytes(lzx_test::sample_path("lzx_test_attrib_cmt.lzx")));
    if (group.members.empty())
        GTEST_SKIP() << "sample archives not present";
    ASSERT_EQ(group.members.size(), 14u);
    ASSERT_EQ(group.packed.size(), 604u);
    ASSERT_EQ(group.unpacked_total, 2050u);

    const uint32_t total = group.unpacked_total;
    std::vector<uint8_t> out(total);
    ASSERT_EQ(lzx_decompress(group.packed.data(), out.data(), 604, total), total);

    uint32_t offset = 0;
    for (size_t i = 0; i < group.members.size(); i++) {
        EXPECT_EQ(crc32_of(&out[offset], group.members[i].unpacked_size), group.members[i].data_crc)
            << "member " << i + 1;
        offset += group.members[i].unpacked_size;
    }
}

} // namespace
