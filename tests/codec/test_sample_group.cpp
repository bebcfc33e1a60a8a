// A real archive's packed stream: the merged group of the sample archive,
// made by the original Amiga packer, must decode to the group's bytes and
// every member's slice must match its data CRC. The entry headers are read
// here directly so that the decoder is checked on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "lzx_codec.h"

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

std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

uint32_t le32(const uint8_t *p)
{
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct member {
    uint32_t unpacked_size, packed_size, data_crc, data_offset;
};

TEST(SampleArchive, MergedGroupDecodesAndEverySliceMatchesItsCrc)
{
    auto archive = read_file(std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx");
    if (archive.empty())
        GTEST_SKIP() << "sample archives not present";

    // The first entries up to and including the first that carries data.
    std::vector<member> group;
    size_t at = 10;
    while (at + 31 <= archive.size()) {
        const uint8_t *h = &archive[at];
        member m{le32(h + 2), le32(h + 6), le32(h + 22),
                 static_cast<uint32_t>(at + 31 + h[30] + h[14])};
        group.push_back(m);
        at = m.data_offset + m.packed_size;
        if (m.packed_size != 0)
            break;
    }
    ASSERT_EQ(group.size(), 14u);
    const member &carrier = group.back();
    ASSERT_EQ(carrier.packed_size, 604u);
    ASSERT_LE(carrier.data_offset + carrier.packed_size, archive.size());

    uint32_t total = 0;
    for (const auto &m : group)
        total += m.unpacked_size;
    ASSERT_EQ(total, 2050u);

    std::vector<uint8_t> packed(archive.begin() + carrier.data_offset,
                                archive.begin() + carrier.data_offset + carrier.packed_size);
    std::vector<uint8_t> out(total);
    ASSERT_EQ(lzx_decompress(packed.data(), out.data(), carrier.packed_size, total), total);

    uint32_t offset = 0;
    for (size_t i = 0; i < group.size(); i++) {
        EXPECT_EQ(crc32_of(&out[offset], group[i].unpacked_size), group[i].data_crc)
            << "member " << i + 1;
        offset += group[i].unpacked_size;
    }
}

} // namespace
