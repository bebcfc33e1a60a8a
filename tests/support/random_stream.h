// Random LZX streams for tests and benchmarks: literals and matches of
// every slot and length through the given block types (the first must send
// a tree, so not LZX_BLOCK_REUSE), together with the bytes the decoder must produce.
#ifndef LZX_TEST_RANDOM_STREAM_H
#define LZX_TEST_RANDOM_STREAM_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lzx_stream_writer.h"
#include "test_rng.h"

namespace lzx_test {

struct random_stream {
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
};

// Uneven, so that a plain-bits reading of an aligned block would differ.
constexpr stream_writer::aligned_lengths UNEVEN_ALIGNED = {2, 3, 3, 3, 3, 4, 4, 3};

inline random_stream make_random_stream(uint64_t seed, const std::vector<uint32_t> &block_types,
                                        uint32_t min_block, uint32_t max_block,
                                        const stream_writer::aligned_lengths &aligned = UNEVEN_ALIGNED,
                                        const stream_writer::main_lengths &tree = every_symbol_tree())
{
    rng generator(seed);
    stream_writer w;
    random_stream r;
    uint32_t last = 1;
    for (uint32_t type : block_types) {
        uint32_t length = min_block + generator.below(max_block - min_block + 1);
        w.block_header(type, length, &aligned);
        if (type != LZX_BLOCK_REUSE)
            w.main_tree(tree);
        size_t block_end = r.expected.size() + length;
        while (r.expected.size() < block_end) {
            if (r.expected.empty() || generator.below(3) == 0) {
                auto byte = static_cast<uint8_t>(generator());
                w.literal(byte);
                r.expected.push_back(byte);
                continue;
            }
            auto reach = static_cast<uint32_t>(std::min<size_t>(r.expected.size(), 65535));
            uint32_t position = generator.below(8) == 0 ? 0 : 1 + generator.below(reach);
            uint32_t match_length = 3 + generator.below(256);
            w.match(position, match_length);
            uint32_t actual = position == 0 ? last : position;
            for (uint32_t i = 0; i < match_length; i++)
                r.expected.push_back(r.expected[r.expected.size() - actual]);
            last = actual;
        }
    }
    r.source = w.bytes();
    return r;
}

} // namespace lzx_test

#endif
