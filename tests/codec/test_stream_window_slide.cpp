// Packing as a stream: the window slides past the start of the input, the
// match finders' positions move with it, and a block can be held across a
// slide. A slide that lost a link, moved a position wrong or cut a held
// block would give a stream that differs from the whole-input packer's or
// does not decode, so each case demands both: the same bytes as
// lzx_compress, and the input back from the decoder, whatever the sizes of
// the pieces the input arrives in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "test_rng.h"

namespace {

using bytes = std::vector<uint8_t>;

#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr bool SLOW_BUILD = true;
#else
constexpr bool SLOW_BUILD = false;
#endif

uint32_t size_of(const bytes &b) { return static_cast<uint32_t>(b.size()); }

// Stretches of noise, each repeated (with a changed byte) from a distance
// up to the window's far edge, and long runs that gather blocks of up to
// a mebibyte: matches across every slide, and held blocks at slides.
bytes slide_input(size_t n, uint64_t seed)
{
    lzx_test::rng generator(seed);
    bytes out;
    while (out.size() < n) {
        const size_t stretch = 500 + generator.below(30000);
        switch (generator.below(4)) {
        case 0:
            for (size_t i = 0; i < stretch; i++)
                out.push_back(static_cast<uint8_t>(generator.below(16)));
            break;
        case 1: {
            if (out.size() < 70000)
                break;
            const size_t distance = 1000 + generator.below(64535);
            for (size_t i = 0; i < stretch; i++)
                out.push_back(out[out.size() - distance]);
            out.back() ^= 0x55;
            break;
        }
        case 2:
            out.insert(out.end(), stretch * 40, static_cast<uint8_t>(generator()));
            break;
        default:
            for (size_t i = 0; i < stretch; i++)
                out.push_back(static_cast<uint8_t>(generator()));
        }
    }
    out.resize(n);
    return out;
}

void collect(void *context, const uint8_t *data, uint32_t count)
{
    auto &out = *static_cast<bytes *>(context);
    out.insert(out.end(), data, data + count);
}

bytes pack_whole(const bytes &input, int32_t level)
{
    bytes workspace(lzx_compress_workspace_size(level));
    bytes packed(lzx_compress_bound(size_of(input), 0));
    packed.resize(lzx_compress(input.data(), size_of(input), packed.data(), size_of(packed),
                               level, workspace.data()));
    return packed;
}

bytes pack_streamed(const bytes &input, int32_t level, uint32_t piece, uint64_t *reported)
{
    bytes workspace(lzx_stream_workspace_size(level));
    bytes packed;
    lzx_stream *stream = lzx_stream_begin(workspace.data(), level, collect, &packed);
    EXPECT_NE(stream, nullptr);
    for (size_t at = 0; at < input.size(); at += piece) {
        const size_t n = std::min<size_t>(piece, input.size() - at);
        lzx_stream_write(stream, input.data() + at, static_cast<uint32_t>(n));
    }
    *reported = lzx_stream_finish(stream);
    return packed;
}

TEST(StreamWindowSlide, StreamIsTheWholeInputPackersAndDecodes)
{
    const struct {
        int32_t level;
        size_t size;
        uint32_t piece;
    } cases[] = {
        {1, 7u << 20, 1u << 20},        // pieces of the window's half
        {6, 5u << 20, 4099},            // pieces that never line up with it
        {6, (2u << 20) + 1, 3u << 20},  // one piece larger than the window
        {9, SLOW_BUILD ? 2500000u : 4500000u, 65536},
        {6, 10, 1},                     // shorter than a chunk, byte by byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.size) +
                     " bytes in pieces of " + std::to_string(c.piece));
        const bytes input = slide_input(c.size, c.size + c.level);
        uint64_t reported = 0;
        const bytes streamed = pack_streamed(input, c.level, c.piece, &reported);
        EXPECT_EQ(reported, streamed.size());
        ASSERT_TRUE(streamed == pack_whole(input, c.level))
            << "the stream differs from the whole input packed at once";
        bytes out(input.size());
        ASSERT_EQ(lzx_decompress(streamed.data(), out.data(), size_of(streamed), size_of(input)),
                  input.size());
        EXPECT_TRUE(out == input);
    }
}

TEST(StreamWindowSlide, EmptyInputHasNoStream)
{
    bytes workspace(lzx_stream_workspace_size(6));
    bytes packed;
    lzx_stream *stream = lzx_stream_begin(workspace.data(), 6, collect, &packed);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(lzx_stream_finish(stream), 0u);
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(lzx_stream_begin(nullptr, 6, collect, &packed), nullptr);
    EXPECT_EQ(lzx_stream_begin(workspace.data(), 6, nullptr, &packed), nullptr);
}

} // namespace
