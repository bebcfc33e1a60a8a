// The packer's building blocks against the decoder's rules: every code it
// builds must be one that lzx_make_decode_table accepts (complete, within
// the tree's length limit), and its bit writer must end a stream exactly
// where the decoder's end-of-input test stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "huffman_encode.h"
#include "lzx_codec.h"
#include "test_rng.h"

namespace {

struct tree_shape {
    const char *name;
    uint32_t symbols;
    uint32_t table_bits;
    uint32_t max_length;
};

const tree_shape TREES[] = {
    {"pretree", LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS, 15},
    {"aligned offset tree", LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS, 7},
    {"main tree", LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS, 16},
};

// Lengths for the frequencies, checked against the limit and the decoder.
void expect_accepted_code(const tree_shape &tree, const std::vector<uint32_t> &frequencies)
{
    std::vector<uint8_t> lengths(tree.symbols);
    lzx::build_code_lengths(frequencies.data(), tree.symbols, tree.max_length, lengths.data());
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), tree.max_length);
    for (uint32_t s = 0; s < tree.symbols; s++)
        if (frequencies[s] != 0) {
            EXPECT_NE(lengths[s], 0) << "used symbol " << s << " has no code";
        }
    std::vector<uint16_t> table(LZX_DECODE_TABLE_ENTRIES(tree.symbols, tree.table_bits));
    EXPECT_EQ(lzx_make_decode_table(tree.symbols, tree.table_bits, lengths.data(), table.data()), 1)
        << "the decoder refuses the code";
}

TEST(PackerCodes, SingleSymbolTreeStillComplete)
{
    for (const auto &tree : TREES) {
        SCOPED_TRACE(tree.name);
        for (uint32_t used : {0u, 1u, tree.symbols - 1}) {
            std::vector<uint32_t> frequencies(tree.symbols, 0);
            frequencies[used] = 1000;
            expect_accepted_code(tree, frequencies);
        }
    }
}

// Fibonacci frequencies build the deepest Huffman trees there are, far
// past every limit; cutting them back must leave a complete code.
TEST(PackerCodes, DeepTreesAreCutToTheLimitAndStayComplete)
{
    for (const auto &tree : TREES) {
        SCOPED_TRACE(tree.name);
        std::vector<uint32_t> frequencies(tree.symbols, 0);
        uint32_t a = 1, b = 1;
        for (uint32_t s = 0; s < tree.symbols && s < 40; s++) {
            frequencies[s] = a;
            uint32_t next = a + b;
            a = b;
            b = next;
        }
        expect_accepted_code(tree, frequencies);
        // Every symbol used, most of them once: as many long codes as fit.
        std::fill(frequencies.begin(), frequencies.end(), 1u);
        frequencies[0] = 1u << 30;
        expect_accepted_code(tree, frequencies);
    }
}

TEST(PackerCodes, RandomFrequenciesGiveAcceptedCodes)
{
    lzx_test::rng generator(17);
    for (const auto &tree : TREES) {
        SCOPED_TRACE(tree.name);
        for (int round = 0; round < 200; round++) {
            std::vector<uint32_t> frequencies(tree.symbols, 0);
            uint32_t used = 1 + generator.below(tree.symbols);
            for (uint32_t i = 0; i < used; i++)
                frequencies[generator.below(tree.symbols)] = 1 + (generator() >> generator.below(32));
            expect_accepted_code(tree, frequencies);
        }
    }
}

// Bits as the decoder takes them: 16-bit words high byte first, each from
// its least significant bit up.
uint32_t stream_bit(const std::vector<uint8_t> &stream, size_t bit)
{
    size_t word = bit / 16;
    uint32_t value = uint32_t{stream[2 * word]} << 8 | stream[2 * word + 1];
    return (value >> (bit % 16)) & 1;
}

// After b bits the decoder has fetched 2 * (ceil(b / 16) + 1) bytes, and a
// stream must be exactly that long: the worked example's 288 bits are 38
// bytes, spare word included.
TEST(PackerBitWriter, StreamEndsWhereTheDecoderStops)
{
    const std::vector<uint8_t> example = {
        0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0xf8,
        0x11, 0xfe, 0xa7, 0xff, 0xff, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x44, 0x20, 0xff, 0xc0, 0xff, 0xff, 0xff, 0xff, 0x80, 0xff, 0x00, 0x00};
    std::vector<uint8_t> rewritten(example.size() + 8, 0xee);
    lzx::bit_writer out(rewritten.data(), static_cast<uint32_t>(rewritten.size()));
    for (size_t bit = 0; bit < 288; bit++)
        out.put(stream_bit(example, bit), 1);
    out.finish();
    ASSERT_FALSE(out.overflowed());
    ASSERT_EQ(out.bytes_written(), example.size());
    rewritten.resize(example.size());
    EXPECT_EQ(rewritten, example);

    for (uint32_t bits = 1; bits <= 70; bits++) {
        std::vector<uint8_t> buffer(32);
        lzx::bit_writer w(buffer.data(), 32);
        for (uint32_t i = 0; i < bits; i++)
            w.put(1, 1);
        w.finish();
        EXPECT_EQ(w.bytes_written(), 2 * ((bits + 15) / 16 + 1)) << bits << " bits";
    }
}

TEST(PackerBitWriter, WritesPastTheEndAreDroppedAndReported)
{
    std::vector<uint8_t> buffer(6, 0xee);
    lzx::bit_writer out(buffer.data(), 4);
    out.put(0xffff, 16);
    out.put(0xffff, 16);
    EXPECT_FALSE(out.overflowed());
    out.put(0x1, 1);
    out.finish();
    EXPECT_TRUE(out.overflowed());
    EXPECT_EQ(out.bytes_written(), 4u);
    EXPECT_EQ(buffer[4], 0xee);
    EXPECT_EQ(buffer[5], 0xee);
}

} // namespace
