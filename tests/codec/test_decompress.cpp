// LZX decoder: block types, tree transmission, match semantics, the
// end-of-input rule, and the guards that keep a hostile stream inside its
// buffers and its work bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzx_codec.h"
#include "lzx_stream_writer.h"
#include "test_rng.h"

namespace {

using lzx_test::pretree_op;
using lzx_test::stream_writer;

constexpr uint8_t GUARD = 0xA5;
constexpr size_t GUARD_SIZE = 512;

struct decoded {
    uint32_t count;
    std::vector<uint8_t> bytes; // the destination_length bytes
    bool guard_intact;
};

// Decodes from a heap copy of exactly the source's size (so a sanitizer
// sees any overread) into a destination followed by a guard zone.
decoded decode(const std::vector<uint8_t> &source, uint32_t destination_length,
               uint8_t prefill = GUARD)
{
    auto exact = std::make_unique<uint8_t[]>(source.size() ? source.size() : 1);
    std::memcpy(exact.get(), source.data(), source.size());
    std::vector<uint8_t> out(destination_length + GUARD_SIZE, GUARD);
    std::memset(out.data(), prefill, destination_length);
    uint32_t count = lzx_decompress(exact.get(), out.data(), static_cast<uint32_t>(source.size()),
                                    destination_length);
    bool intact = true;
    for (size_t i = destination_length; i < out.size(); i++)
        intact = intact && out[i] == GUARD;
    out.resize(destination_length);
    return {count, out, intact};
}

std::vector<uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }

const std::vector<uint8_t> worked_example = {
    0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0xf8,
    0x11, 0xfe, 0xa7, 0xff, 0xff, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x44, 0x20, 0xff, 0xc0, 0xff, 0xff, 0xff, 0xff, 0x80, 0xff, 0x00, 0x00,
};

// A main tree of two one-bit codes: the literal `byte` and match symbol
// `match_symbol` (256 is slot 0, the last position, length 3).
stream_writer::main_lengths two_symbol_tree(uint8_t byte, uint32_t match_symbol = 256)
{
    stream_writer::main_lengths lengths{};
    lengths[byte] = 1;
    lengths[match_symbol] = 1;
    return lengths;
}

TEST(Decompress, WorkedExampleWithAndWithoutItsSpareWord)
{
    for (size_t size : {worked_example.size(), worked_example.size() - 2}) {
        std::vector<uint8_t> source(worked_example.begin(), worked_example.begin() + size);
        auto d = decode(source, 4);
        EXPECT_EQ(d.count, 4u) << size << " source bytes";
        EXPECT_EQ(d.bytes, text("AAAA")) << size << " source bytes";
    }
}

TEST(Decompress, NullOrZeroArgumentTouchesNothing)
{
    uint8_t out[4] = {1, 2, 3, 4};
    const uint8_t *src = worked_example.data();
    auto n = static_cast<uint32_t>(worked_example.size());
    EXPECT_EQ(lzx_decompress(nullptr, out, n, 4), 0u);
    EXPECT_EQ(lzx_decompress(src, nullptr, n, 4), 0u);
    EXPECT_EQ(lzx_decompress(src, out, 0, 4), 0u);
    EXPECT_EQ(lzx_decompress(src, out, n, 0), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Decompress, ShortStreamLeavesTheRestOfTheDestinationZero)
{
    auto d = decode(worked_example, 10);
    EXPECT_EQ(d.count, 4u);
    EXPECT_EQ(d.bytes, text(std::string("AAAA") + std::string(6, '\0')));
}

TEST(Decompress, FirstReuseBlockWritesZerosWithoutConsumingBits)
{
    stream_writer w;
    w.block_header(1, 5); // 27 bits: the decoder fetches 6 bytes
    auto d = decode(w.bytes(), 5);
    EXPECT_EQ(d.count, 5u);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>(5, 0));
}

TEST(Decompress, EmptyBlockStillDecodesOneSymbol)
{
    stream_writer w;
    w.block_header(2, 0);
    w.main_tree(two_symbol_tree('a'));
    w.literal('a');
    auto d = decode(w.bytes(), 1);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(d.bytes, text("a"));
}

TEST(Decompress, MatchRunningPastItsBlockMovesTheNextBlocksEnd)
{
    stream_writer w;
    w.block_header(2, 1);
    w.main_tree(two_symbol_tree('a'));
    w.literal('a');
    w.block_header(1, 2);
    w.match(0, 3); // the last position, 1 before any match
    w.block_header(1, 1);
    w.literal('a');
    auto d = decode(w.bytes(), 5);
    EXPECT_EQ(d.count, 5u);
    EXPECT_EQ(d.bytes, text("aaaaa"));
}

TEST(Decompress, MatchesReachingBeforeTheStartCopyFromTheFirstByte)
{
    {
        stream_writer w;
        w.block_header(2, 4);
        w.main_tree(two_symbol_tree('a', 256 + 3)); // slot 3: position 3
        w.match(3, 3);
        w.literal('a');
        auto d = decode(w.bytes(), 4);
        EXPECT_EQ(d.count, 4u);
        EXPECT_EQ(d.bytes, text(std::string(3, '\0') + "a"));
    }
    {
        stream_writer w;
        auto lengths = lzx_test::every_symbol_tree();
        w.block_header(2, 8);
        w.main_tree(lengths);
        w.literal('x');
        w.literal('y');
        w.match(5, 3);
        w.match(2, 3);
        auto d = decode(w.bytes(), 8);
        EXPECT_EQ(d.count, 8u);
        EXPECT_EQ(d.bytes, text("xyxyxyxy"));
    }
}

TEST(Decompress, OverlappingMatchRepeatsItsLastBytes)
{
    stream_writer w;
    w.block_header(2, 12);
    w.main_tree(lzx_test::every_symbol_tree());
    w.literal('a');
    w.literal('b');
    w.literal('c');
    w.match(3, 9);
    auto d = decode(w.bytes(), 12);
    EXPECT_EQ(d.count, 12u);
    EXPECT_EQ(d.bytes, text("abcabcabcabc"));
}

// Random literals and matches of every slot and length through verbatim
// and aligned blocks, some blocks reusing the previous tree, compared with
// the bytes the matches must produce.
TEST(Decompress, EverySlotAndLengthInEveryBlockType)
{
    lzx_test::rng rng(2024);
    stream_writer w;
    std::vector<uint8_t> expected;
    // Uneven, so that a plain-bits reading of an aligned block would differ.
    const stream_writer::aligned_lengths aligned = {2, 3, 3, 3, 3, 4, 4, 3};
    uint32_t last = 1;
    for (int block = 0; block < 12; block++) {
        uint32_t type = block == 0 ? 2 : 1 + rng() % 3;
        uint32_t length = 3000 + rng() % 5000;
        w.block_header(type, length, &aligned);
        if (type != 1)
            w.main_tree(lzx_test::every_symbol_tree());
        size_t block_end = expected.size() + length;
        while (expected.size() < block_end) {
            if (expected.empty() || rng() % 3 == 0) {
                auto byte = static_cast<uint8_t>(rng());
                w.literal(byte);
                expected.push_back(byte);
                continue;
            }
            uint32_t reach = static_cast<uint32_t>(std::min<size_t>(expected.size(), 65535));
            uint32_t position = rng() % 8 == 0 ? 0 : 1 + rng() % reach;
            uint32_t match_length = 3 + rng() % 256;
            w.match(position, match_length);
            uint32_t actual = position == 0 ? last : position;
            for (uint32_t i = 0; i < match_length; i++)
                expected.push_back(expected[expected.size() - actual]);
            last = actual;
        }
    }
    auto d = decode(w.bytes(), static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(d.count, expected.size());
    EXPECT_TRUE(d.bytes == expected);
}

} // namespace
