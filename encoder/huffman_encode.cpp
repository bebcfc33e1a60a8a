/*
 * huffman_encode.cpp - length-limited canonical Huffman codes
 *
 * Lengths come from a plain Huffman tree built with two queues over the
 * symbols sorted by frequency (leaves in one queue, merged nodes in the
 * other, both ascending, so the two cheapest are always at a queue head).
 * When the tree is deeper than the limit, the over-long codes are cut to
 * the limit and the code space is put right by lengthening the longest
 * codes below the limit, then filled up again by shortening the longest
 * codes while room is left; the lengths are finally handed out shortest
 * to the most frequent symbol. That is not always the optimum that
 * package-merge finds, but it is within a fraction of a percent on real
 * blocks and needs no memory beyond a few stack arrays.
 */
#include "huffman_encode.h"

#include <algorithm>
#include <array>

namespace lzx {

namespace {

// Tree depth can reach count - 1 before limiting.
constexpr uint32_t MAX_DEPTH = MAX_ALPHABET;

// The used symbols ordered by frequency, then by symbol. Returns how many.
uint32_t sort_used_symbols(const uint32_t *frequencies, uint32_t count,
                           std::array<uint64_t, MAX_ALPHABET> &sorted)
{
    uint32_t used = 0;
    for (uint32_t s = 0; s < count; s++)
        if (frequencies[s] != 0)
            sorted[used++] = uint64_t{frequencies[s]} << 16 | s;
    std::sort(sorted.begin(), sorted.begin() + used);
    return used;
}

// Depth of each leaf of the Huffman tree over `used` ascending weights.
// Nodes 0 .. used-1 are the leaves, used .. 2*used-2 the merged nodes.
void huffman_depths(const std::array<uint64_t, MAX_ALPHABET> &sorted, uint32_t used,
                    std::array<uint32_t, 2 * MAX_ALPHABET> &depth)
{
    std::array<uint64_t, MAX_ALPHABET> merged_weight;
    std::array<uint32_t, 2 * MAX_ALPHABET> parent;
    uint32_t next_leaf = 0, next_merged = 0;
    for (uint32_t k = 0; k < used - 1; k++) {
        uint64_t sum = 0;
        for (int pick = 0; pick < 2; pick++) {
            bool leaf_left = next_leaf < used;
            bool merged_left = next_merged < k;
            bool take_leaf = leaf_left &&
                             (!merged_left || (sorted[next_leaf] >> 16) <= merged_weight[next_merged]);
            if (take_leaf) {
                sum += sorted[next_leaf] >> 16;
                parent[next_leaf++] = used + k;
            } else {
                sum += merged_weight[next_merged];
                parent[used + next_merged++] = used + k;
            }
        }
        merged_weight[k] = sum;
    }
    uint32_t root = 2 * used - 2;
    depth[root] = 0;
    for (uint32_t node = root; node-- > 0;)
        depth[node] = depth[parent[node]] + 1;
}

// Cuts the lengths to max_length and restores an exactly full code space.
// count_of[l] is the number of codes of length l, 1 <= l <= MAX_DEPTH.
void limit_lengths(std::array<uint32_t, MAX_DEPTH + 1> &count_of, uint32_t max_length)
{
    for (uint32_t l = max_length + 1; l <= MAX_DEPTH; l++) {
        count_of[max_length] += count_of[l];
        count_of[l] = 0;
    }
    // Code space in units of 2^-max_length.
    const uint64_t full = uint64_t{1} << max_length;
    uint64_t taken = 0;
    for (uint32_t l = 1; l <= max_length; l++)
        taken += uint64_t{count_of[l]} << (max_length - l);

    while (taken > full) {
        uint32_t l = max_length - 1;
        while (count_of[l] == 0)
            l--;
        count_of[l]--;
        count_of[l + 1]++;
        taken -= uint64_t{1} << (max_length - l - 1);
    }
    // Lengthening can overshoot; shortening the longest code that still
    // fits the gap closes it (the longest always fits: every length is a
    // multiple of its unit).
    while (taken < full) {
        uint64_t gap = full - taken;
        uint32_t l = max_length;
        while (count_of[l] == 0 || (uint64_t{1} << (max_length - l)) > gap || l < 2)
            l--;
        count_of[l]--;
        count_of[l - 1]++;
        taken += uint64_t{1} << (max_length - l);
    }
}

} // namespace

void build_code_lengths(const uint32_t *frequencies, uint32_t count, uint32_t max_length,
                        uint8_t *lengths)
{
    std::fill(lengths, lengths + count, uint8_t{0});
    std::array<uint64_t, MAX_ALPHABET> sorted;
    uint32_t used = sort_used_symbols(frequencies, count, sorted);
    if (used == 0)
        return;
    if (used == 1) {
        // One symbol alone would leave half the code space empty.
        uint32_t symbol = static_cast<uint32_t>(sorted[0] & 0xffff);
        lengths[symbol] = 1;
        lengths[symbol == 0 ? 1 : 0] = 1;
        return;
    }

    std::array<uint32_t, 2 * MAX_ALPHABET> depth;
    huffman_depths(sorted, used, depth);
    std::array<uint32_t, MAX_DEPTH + 1> count_of{};
    for (uint32_t i = 0; i < used; i++)
        count_of[depth[i]]++;
    limit_lengths(count_of, max_length);

    // Least frequent first get the longest codes.
    uint32_t i = 0;
    for (uint32_t l = max_length; l >= 1; l--)
        for (uint32_t n = 0; n < count_of[l]; n++)
            lengths[sorted[i++] & 0xffff] = static_cast<uint8_t>(l);
}

void build_codes(const uint8_t *lengths, uint32_t count, uint16_t *codes)
{
    uint32_t next = 0;
    for (uint32_t length = 1; length <= 16; length++) {
        for (uint32_t s = 0; s < count; s++) {
            if (lengths[s] != length)
                continue;
            uint32_t reversed = 0;
            for (uint32_t b = 0; b < length; b++)
                reversed |= ((next >> b) & 1) << (length - 1 - b);
            codes[s] = static_cast<uint16_t>(reversed);
            next++;
        }
        next <<= 1;
    }
}

} // namespace lzx
