// The packer against the decoder: whatever goes in must come back out of
// lzx_decompress byte for byte with exactly the input's length, at every
// level and in every forced block type, for inputs that stress different
// parts of the packer (no matches, long runs, matches at the window's far
// edge, block boundaries, many small blocks that chain their trees). The
// plain reference decoder must agree with the fast one on every stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "sample_group.h"
#include "test_data.h"
#include "reference_decompress.h"
#include "test_rng.h"

namespace {

// Sanitizer and Wine runs are several times slower: they take a thinner
// cut of the level table for the larger inputs.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr bool SLOW_BUILD = true;
#else
constexpr bool SLOW_BUILD = false;
#endif

using bytes = std::vector<uint8_t>;

constexpr uint32_t BLOCK_TYPES[] = {LZX_BLOCK_CHOOSE, LZX_BLOCK_VERBATIM, LZX_BLOCK_ALIGNED,
                                    LZX_BLOCK_REUSE};

uint32_t size_of(const bytes &b) { return static_cast<uint32_t>(b.size()); }

bytes noise(size_t n, uint64_t seed)
{
    lzx_test::rng generator(seed);
    bytes out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(generator());
    return out;
}

bytes text(size_t n, uint64_t seed)
{
    static const char *const words[] = {
        "the", "packer", "sends", "a", "tree", "of", "code", "lengths", "before", "each",
        "block", "and", "then", "literals", "or", "matches", "that", "reach", "back", "into",
        "window", "Amiga", "archive", "member", "with", "its", "comment", "\n", ", ", ". "};
    lzx_test::rng generator(seed);
    bytes out;
    while (out.size() < n) {
        const char *word = words[generator.below(sizeof words / sizeof words[0])];
        out.insert(out.end(), word, word + std::strlen(word));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

// Fixed-size records with counters and small fields: skewed low bits of
// positions, the case aligned blocks are for.
bytes records(size_t n, uint64_t seed)
{
    lzx_test::rng generator(seed);
    bytes out;
    for (uint32_t i = 0; out.size() < n; i++) {
        uint8_t record[12] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0,
                              static_cast<uint8_t>(generator.below(4)), 0, 0x80,
                              static_cast<uint8_t>(generator.below(200)), 'R', 'E', 'C', 0};
        out.insert(out.end(), record, record + sizeof record);
    }
    out.resize(n);
    return out;
}

bytes run_of(size_t n, uint8_t value) { return bytes(n, value); }

// A little of everything, in stretches long enough for each to matter.
bytes mixed(size_t n, uint64_t seed)
{
    lzx_test::rng generator(seed);
    bytes out;
    while (out.size() < n) {
        size_t stretch = 1000 + generator.below(20000);
        bytes part;
        switch (generator.below(4)) {
        case 0: part = text(stretch, generator()); break;
        case 1: part = records(stretch, generator()); break;
        case 2: part = noise(stretch, generator()); break;
        default: part = run_of(stretch / 8, static_cast<uint8_t>(generator())); break;
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(n);
    return out;
}

// Noise whose second part repeats the first from exactly `distance` back.
bytes repeat_from(size_t distance, size_t tail, uint64_t seed)
{
    bytes out = noise(distance, seed);
    for (size_t i = 0; i < tail; i++)
        out.push_back(out[out.size() - distance]);
    return out;
}

bytes noise_text_noise()
{
    bytes out = noise(6000, 5);
    const bytes words = text(3000, 6);
    out.insert(out.end(), words.begin(), words.end());
    out.insert(out.end(), out.begin(), out.begin() + 2000);
    return out;
}

// The 768 dated files of test_data.h one after another.
bytes dated_records()
{
    bytes out;
    for (const auto &file : lzx_test::dated_files())
        out.insert(out.end(), file.bytes.begin(), file.bytes.end());
    return out;
}

bytes pack(const bytes &input, const lzx_compress_options &options)
{
    bytes workspace(lzx_compress_workspace_size(options.level));
    bytes packed(lzx_compress_bound(size_of(input), options.block_size));
    uint32_t n = lzx_compress_with(input.data(), size_of(input), packed.data(), size_of(packed),
                                   &options, workspace.data());
    packed.resize(n);
    return packed;
}

// Packs, then demands the input back from both decoders.
void expect_round_trip(const bytes &input, const lzx_compress_options &options)
{
    SCOPED_TRACE("level " + std::to_string(options.level) + ", block type " +
                 std::to_string(options.block_type) + ", block size " +
                 std::to_string(options.block_size) + ", " + std::to_string(input.size()) +
                 " bytes");
    const bytes packed = pack(input, options);
    ASSERT_FALSE(packed.empty()) << "the packer refused the input";

    bytes out(input.size());
    ASSERT_EQ(lzx_decompress(packed.data(), out.data(), size_of(packed), size_of(input)),
              input.size());
    EXPECT_TRUE(out == input) << "the decoded bytes differ from the input";

    bytes again(input.size());
    EXPECT_EQ(lzx_reference::reference_decompress(packed.data(), again.data(), size_of(packed),
                                                   size_of(input)),
              input.size());
    EXPECT_TRUE(again == input) << "the reference decoder reads the stream differently";
}

struct named_input {
    const char *name;
    bytes data;
};

TEST(RoundTrip, EveryLevelAndBlockTypeGivesTheInputBack)
{
    const std::vector<named_input> inputs = {
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xff}},
        {"three equal bytes", run_of(3, 'a')},
        {"run", run_of(5000, 0)},
        {"text", text(20000, 1)},
        {"records", records(20000, 2)},
        {"noise", noise(5000, 3)},
        {"mixed", mixed(40000, 4)},
        // The lazy parser's cases: a repeat ending three bytes before the
        // end (no four-byte hash there), noise that starts the skipping
        // ahead and matches that end it, records a year apart whose
        // position keeps paying, and rare matches sent as literals.
        {"short repeat", {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}},
        {"noise, text, then the noise again", noise_text_noise()},
        {"dated records", dated_records()},
    };
    for (const auto &input : inputs) {
        SCOPED_TRACE(input.name);
        for (int32_t level = LZX_LEVEL_MIN; level <= LZX_LEVEL_MAX; level++)
            for (uint32_t type : BLOCK_TYPES)
                expect_round_trip(input.data, {level, type, 0});
    }
}

TEST(RoundTrip, SizesAroundBlockAndWindowEdges)
{
    const uint32_t block = LZX_ENCODER_BLOCK_SIZE;
    const size_t sizes[] = {block - 1, block, block + 1, 65535, 65536, 65537, 2 * block + 3};
    const std::vector<int32_t> levels =
        SLOW_BUILD ? std::vector<int32_t>{1, 9} : std::vector<int32_t>{1, 3, 6, 8, 9};
    for (size_t size : sizes) {
        const bytes input = mixed(size, size);
        for (int32_t level : levels)
            for (uint32_t type : BLOCK_TYPES)
                expect_round_trip(input, {level, type, 0});
    }
}

// The farthest position a match may have is 65535; one more would make
// the decoder copy the wrong bytes, one less would miss the repeat.
TEST(RoundTrip, MatchAtTheWindowsFarEdge)
{
    for (size_t distance : {size_t{65535}, size_t{65536}}) {
        const bytes input = repeat_from(distance, 4000, distance);
        for (int32_t level : {1, 6, 9}) {
            SCOPED_TRACE("repeat from " + std::to_string(distance) + " back");
            expect_round_trip(input, {level, LZX_BLOCK_CHOOSE, 0});
            const size_t packed = pack(input, {level, LZX_BLOCK_CHOOSE, 0}).size();
            if (distance == 65535) {
                EXPECT_LT(packed, input.size() - 3000) << "the repeat was not found";
            }
        }
    }
}

// Many small blocks: every tree is sent as changes to the one before, and
// forced reuse runs on one tree for the whole stream.
TEST(RoundTrip, SmallBlocksChainTheirTrees)
{
    const bytes input = mixed(60000, 7);
    const struct {
        uint32_t block_size;
        size_t length;
    } cases[] = {{1, SLOW_BUILD ? 120u : 300u},
                 {100, SLOW_BUILD ? 5000u : 12000u},
                 {4097, SLOW_BUILD ? 30000u : 60000u}};
    for (const auto &c : cases) {
        const bytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(c.length));
        for (int32_t level : {1, 5, 9})
            for (uint32_t type : BLOCK_TYPES)
                expect_round_trip(part, {level, type, c.block_size});
    }
}

TEST(RoundTrip, OneMebibyte)
{
    const bytes input = mixed(1 << 20, 11);
    const std::vector<int32_t> levels =
        SLOW_BUILD ? std::vector<int32_t>{1, 8} : std::vector<int32_t>{1, 6, 9};
    for (int32_t level : levels)
        expect_round_trip(input, {level, LZX_BLOCK_CHOOSE, 0});
}

// The first three bits of a stream are its first block's type: a forced
// type must be the one sent (a forced reuse must first send a tree).
TEST(RoundTrip, ForcedBlockTypeIsTheOneSent)
{
    const bytes input = text(3000, 5);
    const std::pair<uint32_t, uint32_t> expected[] = {
        {LZX_BLOCK_VERBATIM, LZX_BLOCK_VERBATIM},
        {LZX_BLOCK_ALIGNED, LZX_BLOCK_ALIGNED},
        {LZX_BLOCK_REUSE, LZX_BLOCK_VERBATIM},
    };
    for (auto [forced, sent] : expected) {
        const bytes packed = pack(input, {6, forced, 0});
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[1] & 7u, sent) << "forced type " << forced;
    }
}

TEST(RoundTrip, EmptyInputIsNotPacked)
{
    bytes workspace(lzx_compress_workspace_size(6));
    uint8_t source = 0;
    bytes destination(16, 0xee);
    EXPECT_EQ(lzx_compress(&source, 0, destination.data(), size_of(destination), 6,
                           workspace.data()),
              0u);
    EXPECT_EQ(destination, bytes(16, 0xee));
}

TEST(RoundTrip, InvalidArgumentsPackNothing)
{
    bytes workspace(lzx_compress_workspace_size(6));
    const bytes input = text(100, 1);
    bytes destination(1000);
    const lzx_compress_options bad_type{6, 4, 0};
    EXPECT_EQ(lzx_compress(nullptr, 10, destination.data(), 1000, 6, workspace.data()), 0u);
    EXPECT_EQ(lzx_compress(input.data(), 100, nullptr, 1000, 6, workspace.data()), 0u);
    EXPECT_EQ(lzx_compress(input.data(), 100, destination.data(), 1000, 6, nullptr), 0u);
    EXPECT_EQ(lzx_compress_with(input.data(), 100, destination.data(), 1000, &bad_type,
                                workspace.data()),
              0u);
}

// A stream that would not fit is refused, and nothing is written past the
// capacity given.
TEST(RoundTrip, StreamThatDoesNotFitIsRefusedWithoutOverrun)
{
    const bytes input = noise(3000, 9);
    for (int32_t level : {1, 9}) {
        bytes workspace(lzx_compress_workspace_size(level));
        const uint32_t capacity = size_of(input) - 1;
        bytes destination(capacity + 64, 0xee);
        EXPECT_EQ(lzx_compress(input.data(), size_of(input), destination.data(), capacity, level,
                               workspace.data()),
                  0u);
        EXPECT_EQ(bytes(destination.begin() + capacity, destination.end()), bytes(64, 0xee));
    }
}

// The sample's merged group, 2050 bytes of text that the original packer
// stored in 604: ours must give it back at every level.
TEST(RoundTrip, SampleGroupComesBack)
{
    auto sample = lzx_test::first_merged_group(
        lzx_test::read_file_bytes(lzx_test::sample_path("lzx_test_attrib_cmt.lzx")));
    if (sample.members.empty())
        GTEST_SKIP() << "sample archives not present";
    ASSERT_EQ(sample.packed.size(), 604u);
    const uint32_t total = sample.unpacked_total;
    bytes group(total);
    ASSERT_EQ(lzx_decompress(sample.packed.data(), group.data(), 604, total), total);

    for (int32_t level = LZX_LEVEL_MIN; level <= LZX_LEVEL_MAX; level++)
        expect_round_trip(group, {level, LZX_BLOCK_CHOOSE, 0});
}

} // namespace
