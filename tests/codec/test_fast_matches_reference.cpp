// The fast decoder against the plain reference decoder: the same count and
// the same destination bytes for valid streams, for streams cut short or
// damaged anywhere, and for destinations too small, exact or too large.
// The fast paths (branchless multi-word refills, several literals per
// refill, whole-match shifts, the decoder's own main table, eight-byte
// match copies, the switch to the careful loop near the destination's or
// the source's end) each have an edge that only a difference from the
// reference shows; both copies of the fast loop (generic and BMI2) run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lzx_codec.h"
#include "lzx_decode.h"
#include "random_stream.h"
#include "reference_decompress.h"
#include "test_rng.h"

namespace {

struct outcome {
    uint32_t count;
    std::vector<uint8_t> bytes;
};

template <typename Decoder>
outcome run(Decoder decoder, const std::vector<uint8_t> &source, uint32_t destination_length)
{
    auto exact = std::make_unique<uint8_t[]>(source.size());
    std::memcpy(exact.get(), source.data(), source.size());
    std::vector<uint8_t> out(destination_length, 0xEE);
    uint32_t count = decoder(exact.get(), out.data(), static_cast<uint32_t>(source.size()),
                             destination_length);
    return {count, out};
}

// Returns a description of the first difference, or an empty string.
std::string compare(const std::vector<uint8_t> &source, uint32_t destination_length)
{
    if (source.empty() || destination_length == 0)
        return "";
    auto reference = run(lzx_reference::reference_decompress, source, destination_length);
    // Both copies of the fast loop: the generic one, and the one the
    // processor picks (BMI2 where it has it).
    for (int generic : {1, 0}) {
        lzx_decode_force_generic(generic);
        auto fast = run(lzx_decompress, source, destination_length);
        lzx_decode_force_generic(0);
        const std::string loop = generic ? "generic loop: " : "chosen loop: ";
        if (fast.count != reference.count)
            return loop + "count " + std::to_string(fast.count) + " vs " +
                   std::to_string(reference.count);
        for (size_t i = 0; i < fast.bytes.size(); i++)
            if (fast.bytes[i] != reference.bytes[i])
                return loop + "byte " + std::to_string(i) + " of " +
                       std::to_string(destination_length);
    }
    return "";
}

// Destinations around the stream's total, and short of it by about the
// room the fast loop keeps behind its output (the longest match and the
// overshoot of its copies: 16 or 32 bytes).
std::vector<uint32_t> destination_sizes(uint32_t total, lzx_test::rng &rng)
{
    return {total, total - 1, total + 1, total + 300, total / 2 + 1, 1 + rng.below(total),
            total > 300 ? total - 266 : 1, total > 300 ? total - 265 : 1,
            total > 300 ? total - 282 : 1, total > 300 ? total - 281 : 1};
}

TEST(FastDecoder, ValidStreamsIntoEveryDestinationSize)
{
    lzx_test::rng rng(1);
    // Types 0, 5 and 7 read as verbatim.
    constexpr uint32_t V = LZX_BLOCK_VERBATIM, A = LZX_BLOCK_ALIGNED, R = LZX_BLOCK_REUSE;
    const std::vector<std::vector<uint32_t>> shapes = {
        {V}, {A}, {0}, {V, R, A, 0}, {A, A, R, R, V, 7}, {5, V, R}};
    for (size_t k = 0; k < shapes.size(); k++) {
        auto r = lzx_test::make_random_stream(100 + k, shapes[k], 1, 3000);
        auto total = static_cast<uint32_t>(r.expected.size());
        auto full = run(lzx_reference::reference_decompress, r.source, total);
        ASSERT_EQ(full.count, total) << "shape " << k;
        ASSERT_TRUE(full.bytes == r.expected) << "shape " << k;
        for (uint32_t size : destination_sizes(total, rng))
            ASSERT_EQ(compare(r.source, size), "") << "shape " << k << ", destination " << size;
    }
}

// Where literals take over half a tree's code space, the 64-bit loop
// reads a table whose entries count two bits short and shifts the rest
// after the lookup (main_table.h): every block type and position reading,
// blocks of the same tree one after another (reuse), every destination
// size, damaged and cut short.
TEST(FastDecoder, LiteralHeavyTreesReadThroughTheBiasedTable)
{
    lzx_test::rng rng(6);
    constexpr uint32_t V = LZX_BLOCK_VERBATIM, A = LZX_BLOCK_ALIGNED, R = LZX_BLOCK_REUSE;
    const lzx_test::stream_writer::aligned_lengths flat = {3, 3, 3, 3, 3, 3, 3, 3};
    const struct {
        std::vector<uint32_t> types;
        lzx_test::stream_writer::aligned_lengths aligned;
    } shapes[] = {{{V}, lzx_test::UNEVEN_ALIGNED},
                  {{A, R}, lzx_test::UNEVEN_ALIGNED},
                  {{A, V, R}, flat}};
    for (size_t k = 0; k < std::size(shapes); k++) {
        auto r = lzx_test::make_random_stream(700 + k, shapes[k].types, 20000, 60000,
                                              shapes[k].aligned, lzx_test::literal_heavy_tree());
        auto total = static_cast<uint32_t>(r.expected.size());
        ASSERT_TRUE(run(lzx_decompress, r.source, total).bytes == r.expected) << "shape " << k;
        for (uint32_t size : destination_sizes(total, rng))
            ASSERT_EQ(compare(r.source, size), "") << "shape " << k << ", destination " << size;
        for (int m = 0; m < 20; m++) {
            auto damaged = r.source;
            damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^=
                static_cast<uint8_t>(1 + rng.below(255));
            ASSERT_EQ(compare(damaged, total), "") << "shape " << k << ", damage " << m;
        }
    }
}

// A match that repeats its last 1 to 8 bytes copies bytes it has just
// written: the fast loop lays such a pattern out in eight-byte steps, or
// in one shuffle where the processor has SSSE3. Every period, every
// length from 3 to 40, each behind a literal that changes the pattern.
TEST(FastDecoder, ShortRepeatsOfEveryPeriodAndLength)
{
    lzx_test::stream_writer w;
    std::vector<uint8_t> expected;
    auto literal = [&](uint8_t byte) {
        w.literal(byte);
        expected.push_back(byte);
    };
    std::vector<std::pair<uint32_t, uint32_t>> matches; // period, length
    uint32_t total = 8;
    for (uint32_t period = 1; period <= 8; period++)
        for (uint32_t length = 3; length <= 40; length++) {
            matches.emplace_back(period, length);
            total += length + 1;
        }
    w.block_header(LZX_BLOCK_VERBATIM, total);
    w.main_tree(lzx_test::every_symbol_tree());
    for (uint8_t i = 0; i < 8; i++)
        literal(static_cast<uint8_t>(0x41 + i));
    for (const auto &[period, length] : matches) {
        w.match(period, length);
        for (uint32_t i = 0; i < length; i++)
            expected.push_back(expected[expected.size() - period]);
        literal(static_cast<uint8_t>(expected.size()));
    }
    const auto source = w.bytes();
    ASSERT_EQ(expected.size(), total);
    ASSERT_TRUE(run(lzx_decompress, source, total).bytes == expected);
    lzx_test::rng rng(8);
    for (uint32_t size : destination_sizes(total, rng))
        ASSERT_EQ(compare(source, size), "") << "destination " << size;
}

// An aligned tree whose eight codes all have 3 bits is read without a
// lookup, its code taken as the position's low three bits, first bit
// highest: a misreading (plain bits, or the bits in stream order) shows
// in almost every match. Verbatim and reuse blocks between two flat ones
// switch the loop's copies back and forth.
TEST(FastDecoder, FlatAlignedTreeCodesReadFirstBitHighest)
{
    lzx_test::rng rng(4);
    const lzx_test::stream_writer::aligned_lengths flat = {3, 3, 3, 3, 3, 3, 3, 3};
    auto r = lzx_test::make_random_stream(
        500, {LZX_BLOCK_ALIGNED, LZX_BLOCK_VERBATIM, LZX_BLOCK_REUSE, LZX_BLOCK_ALIGNED}, 3000,
        40000, flat);
    auto total = static_cast<uint32_t>(r.expected.size());
    ASSERT_TRUE(run(lzx_decompress, r.source, total).bytes == r.expected);
    for (uint32_t size : destination_sizes(total, rng))
        ASSERT_EQ(compare(r.source, size), "") << "destination " << size;
}

// The 64-bit loop takes a match right behind a literal from the same
// refill when the literal's bits, the match's and the next lookup's fit in
// the buffer's 64, and an aligned code may take 4 bits more than the
// entry counts for it. Here a 14- to 16-bit literal, then a 12-bit match
// with 14 position bits (11 plain and a 7-bit aligned code) and 6 length
// bits, then a 16-bit code of all ones, whose last bits lie past the 64
// when the aligned code's length, or a table's bias, is not allowed for.
void longest_symbols_behind_a_literal(const std::vector<uint8_t> &filler)
{
    lzx_test::stream_writer::main_lengths lengths{};
    for (size_t i = 0; i < filler.size(); i++)
        lengths['a' + i] = filler[i];
    lengths['A'] = 16;
    lengths['B'] = 16;
    lengths[256 + 31 + 32 * 15] = 12; // position slot 31, length slot 15
    const lzx_test::stream_writer::aligned_lengths aligned = {1, 2, 3, 4, 5, 6, 7, 7};

    // Past 49152 bytes of filler, patterns that start a step at every
    // offset: 0 to 3 fillers, 'A' or one of the longest fillers, the
    // match, 'B'.
    std::vector<uint32_t> match_lengths;
    uint32_t total = 50000;
    for (uint32_t k = 0; k < 400; k++) {
        match_lengths.push_back(195 + k % 64);
        total += k % 4 + 2 + match_lengths.back();
    }
    lzx_test::stream_writer w;
    w.block_header(LZX_BLOCK_ALIGNED, total, &aligned);
    w.main_tree(lengths);
    for (uint32_t i = 0; i < 50000; i++)
        w.literal(static_cast<uint8_t>('a' + i % filler.size()));
    for (uint32_t k = 0; k < 400; k++) {
        for (uint32_t i = 0; i < k % 4; i++)
            w.literal('a');
        // 16, 15 or 14 bits: the step's 64 bits fall short by 4, 3 or 2.
        w.literal(k % 3 == 0 ? 'A' : static_cast<uint8_t>('a' + filler.size() - k % 3));
        w.match(49152 + 8 * k + 7, match_lengths[k]); // aligned symbol 7: 7 bits
        w.literal('B');
    }
    const auto source = w.bytes();
    ASSERT_EQ(run(lzx_reference::reference_decompress, source, total).count, total);
    ASSERT_EQ(compare(source, total), "");
}

TEST(FastDecoder, LongestSymbolsBehindALiteralStayInsideTheRefill)
{
    // One filler literal each of 1 to 11 and 13 to 15 bits, 16 bits for
    // 'A' and 'B', 12 for the match: the code space exactly full. Without
    // the 1-bit code (two more of 2 bits instead) the tree is read through
    // the biased table, whose entries count two bits short.
    const std::vector<uint8_t> fillers[] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15},
                                            {2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}};
    for (const auto &filler : fillers)
        ASSERT_NO_FATAL_FAILURE(longest_symbols_behind_a_literal(filler)) << int{filler[0]};
}

// The fast loop reads the input through a stack copy of a few KB, taken
// again where a copy runs out: blocks long enough to cross several copies,
// whole, cut short and damaged.
TEST(FastDecoder, BlocksLongerThanOneInputCopy)
{
    lzx_test::rng rng(3);
    const std::vector<std::vector<uint32_t>> shapes = {
        {LZX_BLOCK_VERBATIM},
        {LZX_BLOCK_ALIGNED},
        {LZX_BLOCK_ALIGNED, LZX_BLOCK_REUSE, LZX_BLOCK_VERBATIM}};
    for (size_t k = 0; k < shapes.size(); k++) {
        auto r = lzx_test::make_random_stream(300 + k, shapes[k], 400000, 600000);
        auto total = static_cast<uint32_t>(r.expected.size());
        ASSERT_GT(r.source.size(), 3 * 2048u) << "shape " << k;
        for (uint32_t size : destination_sizes(total, rng))
            ASSERT_EQ(compare(r.source, size), "") << "shape " << k << ", destination " << size;
        for (int m = 0; m < 40; m++) {
            auto damaged = r.source;
            damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^=
                static_cast<uint8_t>(1 + rng.below(255));
            ASSERT_EQ(compare(damaged, total), "") << "shape " << k << ", damage " << m;
            std::vector<uint8_t> prefix(r.source.begin(),
                                        r.source.begin() + 1 + rng.below(static_cast<uint32_t>(r.source.size())));
            ASSERT_EQ(compare(prefix, total), "") << "shape " << k << ", prefix " << prefix.size();
        }
    }
}

// Between copies of the input the fast loop's reader, which takes whole
// bytes, steps back to the start of a word, counted from the stream's
// first byte and not from the address: a stream that starts at an odd
// address decodes as one that starts at an even one.
TEST(FastDecoder, StreamAtAnOddAddressWordsCountedFromItsStart)
{
    auto r = lzx_test::make_random_stream(400, {LZX_BLOCK_ALIGNED, LZX_BLOCK_VERBATIM},
                                          200000, 300000);
    auto total = static_cast<uint32_t>(r.expected.size());
    ASSERT_GT(r.source.size(), 3 * 2048u);
    auto shifted = std::make_unique<uint8_t[]>(r.source.size() + 1);
    std::memcpy(shifted.get() + 1, r.source.data(), r.source.size());
    for (int generic : {1, 0}) {
        lzx_decode_force_generic(generic);
        std::vector<uint8_t> out(total);
        uint32_t count = lzx_decompress(shifted.get() + 1, out.data(),
                                        static_cast<uint32_t>(r.source.size()), total);
        lzx_decode_force_generic(0);
        EXPECT_EQ(count, total) << "generic " << generic;
        EXPECT_TRUE(out == r.expected) << "generic " << generic;
    }
}

TEST(FastDecoder, DamagedAndTruncatedStreams)
{
    lzx_test::rng rng(2);
    for (int k = 0; k < 6; k++) {
        auto r = lzx_test::make_random_stream(
            200 + k, {LZX_BLOCK_ALIGNED, LZX_BLOCK_REUSE, LZX_BLOCK_VERBATIM}, 50, 800);
        auto total = static_cast<uint32_t>(r.expected.size());
        for (size_t length = 1; length <= r.source.size(); length += 1 + rng.below(7)) {
            std::vector<uint8_t> prefix(r.source.begin(), r.source.begin() + length);
            ASSERT_EQ(compare(prefix, total), "") << "prefix " << length;
        }
        for (int m = 0; m < 300; m++) {
            auto damaged = r.source;
            for (uint32_t hits = 1 + rng.below(3); hits > 0; hits--)
                damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^=
                    static_cast<uint8_t>(1 + rng.below(255));
            ASSERT_EQ(compare(damaged, total), "") << "stream " << k << ", damage " << m;
        }
    }
}

} // namespace
