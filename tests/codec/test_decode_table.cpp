// Decode-table builder: the canonical layout, completeness, and that no
// length list, however hostile, makes it write outside its table.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

#include "lzx_codec.h"
#include "decode_table_check.h"
#include "lzx_stream_writer.h"
#include "main_table.h"
#include "test_rng.h"

namespace {

constexpr uint16_t CANARY = 0xBEEF;

// A table of the builder's capacity followed by a guard zone, all canaries.
struct guarded_table {
    guarded_table(uint32_t symbols, uint32_t bits)
        : capacity(LZX_DECODE_TABLE_ENTRIES(symbols, bits)), entries(capacity + 64, CANARY)
    {
    }
    bool guard_intact() const
    {
        for (size_t i = capacity; i < entries.size(); i++)
            if (entries[i] != CANARY)
                return false;
        return true;
    }
    uint32_t capacity;
    std::vector<uint16_t> entries;
};

int build(const std::vector<uint8_t> &lengths, uint32_t bits, guarded_table &t)
{
    return lzx_make_decode_table(static_cast<uint32_t>(lengths.size()), bits, lengths.data(),
                                 t.entries.data());
}

// Every symbol with a code must read back as itself, with its own length.
void expect_every_code_reads_back(const guarded_table &t, uint32_t bits,
                                  const std::vector<uint8_t> &lengths)
{
    auto count = static_cast<uint32_t>(lengths.size());
    EXPECT_EQ(lzx_test::first_unreadable_code(t.entries.data(), t.capacity, count, bits,
                                              lengths.data()),
              count);
}

TEST(DecodeTable, WorkedExampleGivesTheDocumentedEntries)
{
    guarded_table t(6, 4);
    ASSERT_EQ(build({1, 2, 3, 4, 5, 5}, 4, t), 1);
    std::vector<uint16_t> expected = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 8, 4, 5};
    EXPECT_EQ(std::vector<uint16_t>(t.entries.begin(), t.entries.begin() + 18), expected);
}

// Builds with 8 symbols and 4 direct bits; checks the verdict and the
// direct part entry by entry (-1: not checked), and whether the entries
// behind the direct part must be left as they were.
struct small_case {
    const char *fault;
    std::vector<uint8_t> lengths;
    int result;
    std::vector<int> direct;
    bool behind_untouched = false;
};

TEST(DecodeTable, ShortCodeVerdictsAndEntries)
{
    const std::vector<int> untouched(16, -1);
    const std::vector<small_case> cases = {
        {"all lengths zero clear the roots and touch nothing behind", std::vector<uint8_t>(8, 0),
         0, std::vector<int>(16, 0), true},
        {"a single code is incomplete", {0, 0, 1, 0, 0, 0, 0, 0}, 0,
         {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0}},
        {"two codes of length one are complete", {0, 1, 0, 1, 0, 0, 0, 0}, 1,
         {1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3}},
        {"a third code of length one is over-full and not written", {1, 1, 1, 0, 0, 0, 0, 0}, 0,
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"lengths above 16 are no code", {1, 17, 1, 255, 200, 0, 0, 0}, 1,
         {0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2}},
        {"a long code behind a full short code space gets no code", {1, 1, 0, 9, 0, 0, 0, 0}, 1,
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, true},
        {"over-full among long codes", {1, 2, 3, 4, 5, 5, 5, 0}, 0, untouched},
        {"incomplete among long codes", {1, 2, 3, 4, 5, 0, 0, 0}, 0, untouched},
    };
    for (const auto &c : cases) {
        guarded_table t(8, 4);
        EXPECT_EQ(build(c.lengths, 4, t), c.result) << c.fault;
        for (size_t i = 0; i < 16; i++) {
            if (c.direct[i] >= 0) {
                EXPECT_EQ(t.entries[i], c.direct[i]) << c.fault << ", entry " << i;
            }
        }
        for (size_t i = 16; c.behind_untouched && i < t.capacity; i++)
            EXPECT_EQ(t.entries[i], CANARY) << c.fault << ", entry " << i;
        EXPECT_TRUE(t.guard_intact()) << c.fault;
    }
}

// Random complete codes: split a random leaf of a growing tree until it
// has `leaves` leaves, no deeper than 16, and hand them to random symbols.
std::vector<uint8_t> random_complete_code(lzx_test::rng &rng, uint32_t symbols, uint32_t leaves,
                                          uint32_t max_length)
{
    std::vector<uint8_t> depths = {1, 1};
    while (depths.size() < leaves) {
        size_t pick = rng() % depths.size();
        if (depths[pick] >= max_length)
            continue;
        depths[pick]++;
        depths.push_back(depths[pick]);
    }
    std::vector<uint8_t> lengths(symbols, 0);
    std::vector<uint32_t> order(symbols);
    for (uint32_t i = 0; i < symbols; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < depths.size(); i++)
        lengths[order[i]] = depths[i];
    return lengths;
}

struct tree_shape {
    const char *name;
    uint32_t symbols, bits, max_length;
};

const tree_shape shapes[] = {
    {"pretree", LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS, 15},
    {"aligned", LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS, 7},
    {"main", LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS, 16},
};

TEST(DecodeTable, CompleteCodesOfEveryShapeReadBack)
{
    lzx_test::rng rng(12345);
    for (const auto &shape : shapes) {
        for (int round = 0; round < 300; round++) {
            uint32_t leaves = 2 + rng() % (shape.symbols - 1);
            auto lengths = random_complete_code(rng, shape.symbols, leaves, shape.max_length);
            guarded_table t(shape.symbols, shape.bits);
            ASSERT_EQ(build(lengths, shape.bits, t), 1) << shape.name;
            ASSERT_TRUE(t.guard_intact()) << shape.name;
            expect_every_code_reads_back(t, shape.bits, lengths);
        }
    }
}

// A damaged or hostile length list, by round: one length changed, many
// long codes (incomplete or over-full deep trees), noise, or left complete.
std::vector<uint8_t> hostile_lengths(lzx_test::rng &rng, const tree_shape &shape, int round)
{
    uint32_t leaves = 2 + rng() % (shape.symbols - 1);
    auto lengths = random_complete_code(rng, shape.symbols, leaves, 16);
    switch (round % 4) {
    case 0:
        lengths[rng() % shape.symbols] = static_cast<uint8_t>(rng() % 18);
        break;
    case 1:
        for (auto &l : lengths)
            l = static_cast<uint8_t>(rng() % 3 ? 16 - rng() % 4 : rng() % 17);
        break;
    case 2:
        for (auto &l : lengths)
            l = static_cast<uint8_t>(rng() % 17);
        break;
    default:
        break;
    }
    return lengths;
}

// Damaged and hostile length lists: the verdict is exact and nothing is
// written outside the table, whatever the table held before.
TEST(DecodeTable, HostileLengthsNeverWriteOutsideTheTable)
{
    lzx_test::rng rng(777);
    for (const auto &shape : shapes) {
        for (int round = 0; round < 2000; round++) {
            auto lengths = hostile_lengths(rng, shape, round);
            guarded_table t(shape.symbols, shape.bits);
            for (uint32_t i = 0; i < t.capacity; i++)
                t.entries[i] = static_cast<uint16_t>(rng());
            int result = build(lengths, shape.bits, t);
            ASSERT_TRUE(t.guard_intact()) << shape.name << " round " << round;
            ASSERT_EQ(result, lzx_test::expected_verdict(lengths.data(), shape.symbols, shape.bits))
                << shape.name << " round " << round;
            if (result == 1)
                expect_every_code_reads_back(t, shape.bits, lengths);
        }
    }
}

// The decoder's own main table against the general builder: the same
// verdict for every length list, every code of a complete one read back
// to its symbol, length and match bits, nothing written outside it, and
// nothing written at all for a refused list.
TEST(DecoderMainTable, AgreesWithTheGeneralBuilderOnEveryLengthList)
{
    const tree_shape &main = shapes[2];
    lzx_test::rng rng(4242);
    for (int round = 0; round < 4000; round++) {
        std::vector<uint8_t> lengths =
            round < 400 ? random_complete_code(rng, main.symbols, 2 + rng() % (main.symbols - 1), 16)
                        : hostile_lengths(rng, main, round);
        guarded_table general(main.symbols, main.bits);
        std::vector<uint32_t> fast(lzx::MAIN_TABLE_ENTRIES + 64, 0xDEADBEEF);
        int verdict = lzx::build_main_table(lengths.data(), fast.data());
        ASSERT_EQ(verdict, build(lengths, main.bits, general)) << "round " << round;
        for (size_t i = verdict ? lzx::MAIN_TABLE_ENTRIES : 0; i < fast.size(); i++)
            ASSERT_EQ(fast[i], 0xDEADBEEF) << "round " << round << ", entry " << i;
        if (verdict == 1) {
            ASSERT_EQ(lzx_test::first_unreadable_main_code(fast.data(), lzx::MAIN_TABLE_ENTRIES,
                                                           lengths.data()),
                      main.symbols)
                << "round " << round;
        }
    }
}

// A table built with the bias the 64-bit loop asks for holds the same
// entries, each low field LOOKUP_BIAS short (subtable pointers as they
// are); a tree with a 1-bit code cannot take that and is built as without
// it. With no bias in the build (32-bit) both tables are the same.
TEST(DecoderMainTable, BiasedTableCountsShortOnlyWithoutOneBitCodes)
{
    lzx_test::rng rng(5151);
    for (int round = 0; round < 600; round++) {
        const uint32_t leaves = round < 40 ? 2 + round : 2 + rng() % (LZX_MAIN_SYMBOLS - 1);
        auto lengths = random_complete_code(rng, LZX_MAIN_SYMBOLS, leaves, 16);
        const bool one_bit_code = std::count(lengths.begin(), lengths.end(), 1) != 0;
        std::vector<uint32_t> plain(lzx::MAIN_TABLE_ENTRIES, 0xDEADBEEF);
        std::vector<uint32_t> biased(lzx::MAIN_TABLE_ENTRIES, 0xDEADBEEF);
        uint32_t bias = 99;
        ASSERT_EQ(lzx::build_main_table(lengths.data(), plain.data()), 1);
        ASSERT_EQ(lzx::build_main_table(lengths.data(), biased.data(), true, &bias), 1);
        ASSERT_EQ(bias, one_bit_code ? 0 : lzx::LOOKUP_BIAS) << "round " << round;
        for (uint32_t i = 0; i < lzx::MAIN_TABLE_ENTRIES; i++) {
            const bool pointer = (plain[i] & lzx::MAIN_SUBTABLE_FLAG) != 0;
            ASSERT_EQ(biased[i], pointer ? plain[i] : plain[i] - bias)
                << "round " << round << ", entry " << i;
        }
    }
}

// The decoder's table gives every 11-bit prefix of longer codes a
// subtable of 2^b entries. A prefix whose codes take 12, 13, 14, 15, 16
// and 16 bits needs 32 entries for 6 codes, the most above one entry per
// code; with 23 prefixes of 16-bit codes behind it the subtables fill 768
// entries, which a table sized one entry per long code overruns.
TEST(DecoderMainTable, PrefixMixingEveryLongLengthStaysInsideTheTable)
{
    std::vector<uint8_t> lengths(LZX_MAIN_SYMBOLS, 0);
    uint32_t symbol = 0;
    const uint32_t long_prefixes = 24;
    const uint32_t short_part = 2048 - long_prefixes; // in 11-bit prefixes
    for (uint32_t length = 1; length <= 11; length++)
        if (short_part & (1u << (11 - length)))
            lengths[symbol++] = static_cast<uint8_t>(length);
    for (uint32_t length : {12, 13, 14, 15, 16, 16})
        lengths[symbol++] = static_cast<uint8_t>(length);
    for (uint32_t i = 0; i < (long_prefixes - 1) * 32; i++)
        lengths[symbol++] = 16;
    ASSERT_LE(symbol, LZX_MAIN_SYMBOLS);

    std::vector<uint32_t> fast(lzx::MAIN_TABLE_ENTRIES + 64, 0xDEADBEEF);
    ASSERT_EQ(lzx::build_main_table(lengths.data(), fast.data()), 1);
    for (size_t i = lzx::MAIN_TABLE_ENTRIES; i < fast.size(); i++)
        ASSERT_EQ(fast[i], 0xDEADBEEF) << "entry " << i;
    EXPECT_EQ(lzx_test::first_unreadable_main_code(fast.data(), lzx::MAIN_TABLE_ENTRIES,
                                                   lengths.data()),
              LZX_MAIN_SYMBOLS);
}

// 47 whole subtrees of 16 codes of 16 bits hang below 47 roots: 705 nodes,
// more than a table of 4096 + 1024 entries could hold.
TEST(DecodeTable, CompleteMainCodeNeedingMoreThan512Nodes)
{
    std::vector<uint8_t> lengths(LZX_MAIN_SYMBOLS, 0);
    uint32_t symbol = 0;
    uint32_t short_part = 4096 - 47; // in direct entries, sent as one code per set bit
    for (uint32_t length = 1; length <= 12; length++)
        if (short_part & (1u << (12 - length)))
            lengths[symbol++] = static_cast<uint8_t>(length);
    for (uint32_t i = 0; i < 47 * 16; i++)
        lengths[symbol++] = 16;
    ASSERT_LE(symbol, LZX_MAIN_SYMBOLS);

    guarded_table t(LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS);
    ASSERT_EQ(build(lengths, LZX_MAIN_TABLE_BITS, t), 1);
    EXPECT_TRUE(t.guard_intact());
    expect_every_code_reads_back(t, LZX_MAIN_TABLE_BITS, lengths);

    std::vector<uint32_t> fast(lzx::MAIN_TABLE_ENTRIES);
    ASSERT_EQ(lzx::build_main_table(lengths.data(), fast.data()), 1);
    EXPECT_EQ(lzx_test::first_unreadable_main_code(fast.data(), lzx::MAIN_TABLE_ENTRIES,
                                                   lengths.data()),
              LZX_MAIN_SYMBOLS);
}

} // namespace
