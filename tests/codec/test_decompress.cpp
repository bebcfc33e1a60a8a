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
#include "random_stream.h"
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
    w.block_header(LZX_BLOCK_REUSE, 5); // 27 bits: the decoder fetches 6 bytes
    auto d = decode(w.bytes(), 5);
    EXPECT_EQ(d.count, 5u);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>(5, 0));
}

TEST(Decompress, EmptyBlockStillDecodesOneSymbol)
{
    stream_writer w;
    w.block_header(LZX_BLOCK_VERBATIM, 0);
    w.main_tree(two_symbol_tree('a'));
    w.literal('a');
    auto d = decode(w.bytes(), 1);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(d.bytes, text("a"));
}

TEST(Decompress, MatchRunningPastItsBlockMovesTheNextBlocksEnd)
{
    stream_writer w;
    w.block_header(LZX_BLOCK_VERBATIM, 1);
    w.main_tree(two_symbol_tree('a'));
    w.literal('a');
    w.block_header(LZX_BLOCK_REUSE, 2);
    w.match(0, 3); // the last position, 1 before any match
    w.block_header(LZX_BLOCK_REUSE, 1);
    w.literal('a');
    auto d = decode(w.bytes(), 5);
    EXPECT_EQ(d.count, 5u);
    EXPECT_EQ(d.bytes, text("aaaaa"));
}

TEST(Decompress, MatchesReachingBeforeTheStartCopyFromTheFirstByte)
{
    {
        stream_writer w;
        w.block_header(LZX_BLOCK_VERBATIM, 4);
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
        w.block_header(LZX_BLOCK_VERBATIM, 8);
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
    w.block_header(LZX_BLOCK_VERBATIM, 12);
    w.main_tree(lzx_test::every_symbol_tree());
    w.literal('a');
    w.literal('b');
    w.literal('c');
    w.match(3, 9);
    auto d = decode(w.bytes(), 12);
    EXPECT_EQ(d.count, 12u);
    EXPECT_EQ(d.bytes, text("abcabcabcabc"));
}

// Verbatim, aligned and reuse blocks in every order, the reuse blocks
// reading positions with plain bits after an aligned block; types 0 and 7
// read as verbatim.
TEST(Decompress, EverySlotAndLengthInEveryBlockType)
{
    constexpr uint32_t V = LZX_BLOCK_VERBATIM, A = LZX_BLOCK_ALIGNED, R = LZX_BLOCK_REUSE;
    auto r = lzx_test::make_random_stream(2024, {V, A, R, A, V, R, R, A, A, V, 0, 7}, 3000, 80000);
    auto d = decode(r.source, static_cast<uint32_t>(r.expected.size()));
    EXPECT_EQ(d.count, r.expected.size());
    EXPECT_TRUE(d.bytes == r.expected);
}

// Decoding stops once the fetch position reaches the source's end, even
// when the bits of another whole block were fetched with the last word.
TEST(Decompress, EndOfInputIgnoresBitsAlreadyFetched)
{
    // A first block of 16k + 1 bits leaves 31 bits fetched but unconsumed,
    // room for a whole 28-bit second block.
    stream_writer probe;
    probe.block_header(LZX_BLOCK_VERBATIM, 1);
    probe.main_tree(two_symbol_tree('a'));
    size_t tree_end = probe.out.bits_written();
    uint32_t literals = static_cast<uint32_t>((17 - tree_end % 16) % 16);
    if (literals == 0)
        literals = 16;

    stream_writer w;
    w.block_header(LZX_BLOCK_VERBATIM, literals);
    w.main_tree(two_symbol_tree('a'));
    for (uint32_t i = 0; i < literals; i++)
        w.literal('a');
    size_t first_block_bits = w.out.bits_written();
    ASSERT_EQ(first_block_bits % 16, 1u);
    w.block_header(LZX_BLOCK_REUSE, 0);
    w.literal('a');
    ASSERT_EQ(w.out.bits_written() - first_block_bits, 28u);

    std::vector<uint8_t> source = w.bytes();
    size_t fetched_after_first = 2 * ((first_block_bits + 15) / 16 + 1);
    ASSERT_EQ(source.size(), fetched_after_first);
    EXPECT_EQ(decode(source, literals + 1).count, literals);

    source.push_back(0);
    source.push_back(0);
    EXPECT_EQ(decode(source, literals + 1).count, literals + 1);
}

TEST(Decompress, ZeroBytesBehindTheLastBlockStopAtAnEmptyPretree)
{
    std::vector<uint8_t> source = worked_example;
    source.resize(source.size() + 16, 0);
    auto d = decode(source, 4);
    EXPECT_EQ(d.count, 4u);
    EXPECT_EQ(d.bytes, text("AAAA"));
}

// A first-pass run that reaches past symbol 255 must stop there: the
// second pass changes lengths it did not touch.
TEST(Decompress, RunCutAtTheEndOfItsPass)
{
    stream_writer w;
    const auto tree = two_symbol_tree('a'); // 'a' and match symbol 256
    w.block_header(LZX_BLOCK_VERBATIM, 1);
    w.main_tree(tree);
    w.literal('a');

    w.block_header(LZX_BLOCK_VERBATIM, 1);
    std::vector<pretree_op> first(240, pretree_op{0});
    first.push_back({18, 31}); // 51 zeros asked at 240: only 240..255 written
    w.pretree_pass(first, stream_writer::flat_pretree(), true);
    w.pretree_pass(std::vector<pretree_op>(512, pretree_op{0}), stream_writer::flat_pretree(),
                   false);
    w.assume_main_lengths(tree);
    w.literal('a');

    auto d = decode(w.bytes(), 2);
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.bytes, text("aa"));
}

// Runs of 19: the second symbol is a change against the length at the
// run's first position. 18 against a length of 0 reaches below the change
// table and must wrap to 16 like any other change.
TEST(Decompress, RunOfOneValueTakesItsChangeModulo17)
{
    // Symbols 0..13 get lengths 1..14 and 14..17 get 16: a complete code.
    stream_writer::main_lengths tree{};
    std::vector<pretree_op> first;
    for (uint32_t s = 0; s < 14; s++) {
        tree[s] = static_cast<uint8_t>(s + 1);
        first.push_back({17 - (s + 1)});
    }
    for (uint32_t s = 14; s < 18; s++)
        tree[s] = 16;
    auto run_with = [&](uint32_t second) {
        std::vector<pretree_op> ops = first;
        ops.push_back({19, 0, second}); // 4 lengths in the first pass
        ops.insert(ops.end(), 256 - 18, pretree_op{0});
        return ops;
    };
    const std::vector<pretree_op> second_pass(512, pretree_op{0});

    stream_writer w;
    w.block_header(LZX_BLOCK_VERBATIM, 2);
    w.pretree_pass(run_with(18), stream_writer::flat_pretree(), true); // 0 - 18 -> 16
    w.pretree_pass(second_pass, stream_writer::flat_pretree(), false);
    w.assume_main_lengths(tree);
    w.literal(17);
    w.literal(0);

    w.block_header(LZX_BLOCK_VERBATIM, 1);
    std::vector<pretree_op> again(14, pretree_op{0});
    again.push_back({19, 0, 17}); // repeats the 16 held at symbol 14
    again.insert(again.end(), 256 - 18, pretree_op{0});
    w.pretree_pass(again, stream_writer::flat_pretree(), true);
    w.pretree_pass(second_pass, stream_writer::flat_pretree(), false);
    w.literal(15);

    auto d = decode(w.bytes(), 3);
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.bytes, (std::vector<uint8_t>{17, 0, 15}));
}

// A block that claims more than the destination holds: nothing is stored
// past its end, and the count says the stream overran.
TEST(Decompress, OverwriteGuardStopsAtTheDestinationsEnd)
{
    stream_writer w;
    w.block_header(LZX_BLOCK_VERBATIM, 300);
    w.main_tree(lzx_test::every_symbol_tree());
    w.literal('x');
    w.match(1, 258);
    w.match(1, 41);
    auto d = decode(w.bytes(), 10);
    EXPECT_TRUE(d.guard_intact);
    EXPECT_EQ(d.count, 1u + 258u);
    EXPECT_EQ(d.bytes, text("xxxxxxxxxx"));
}

// Reuse blocks over the empty first tree produce bytes without consuming
// a bit: many of them claiming 2^24 - 1 bytes each must end as soon as the
// destination is full, not after billions of bytes that are never stored.
TEST(Decompress, HostileReuseBlocksEndAtTheDestination)
{
    stream_writer w;
    for (int i = 0; i < 200; i++)
        w.block_header(LZX_BLOCK_REUSE, 0xFFFFFF);
    for (uint32_t size : {1u, 4096u, 1u << 20}) {
        auto d = decode(w.bytes(), size);
        EXPECT_EQ(d.count, size + 1) << size;
        EXPECT_TRUE(d.guard_intact) << size;
    }
}

// Every prefix of a valid stream: reads stay inside the source (the copy
// has exactly the prefix's size), writes inside the destination, and the
// count stays within one match of the destination's end.
TEST(Decompress, TruncatedStreamsNeverOverreadOrOverwrite)
{
    auto r = lzx_test::make_random_stream(
        99, {LZX_BLOCK_ALIGNED, LZX_BLOCK_REUSE, LZX_BLOCK_VERBATIM}, 200, 400);
    auto total = static_cast<uint32_t>(r.expected.size());
    ASSERT_EQ(decode(r.source, total).count, total);
    for (size_t length = 1; length < r.source.size(); length++) {
        std::vector<uint8_t> prefix(r.source.begin(), r.source.begin() + length);
        auto d = decode(prefix, total);
        ASSERT_TRUE(d.guard_intact) << length;
        ASSERT_LE(d.count, total + 258) << length;
    }
}

} // namespace
