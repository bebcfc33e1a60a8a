/*
 * match_finder.h - finding earlier occurrences within the 64 KiB window
 *
 * Two finders over the same input buffer, both with fixed-size tables that
 * live in the caller's workspace and index their links by position modulo
 * WINDOW_SIZE, so their memory does not depend on the input's length.
 * Positions are absolute offsets into the input; a link that points more
 * than LZX_MAX_POSITION back ends every search, which is also what keeps a
 * stale link (overwritten modulo the window) from being followed.
 *
 * chain_finder: hash chains over four-byte prefixes. head[h] holds the
 *   latest position whose first four bytes hash to h, prev[p & mask] the
 *   position before p with the same hash; beside them one table of the
 *   latest position per three-byte hash, for matches of three bytes.
 *   Cheap to update, searched newest first, so the first candidate of a
 *   given length is also the nearest. The greedy and lazy parsers use it.
 *
 * tree_finder: a binary search tree per hash bucket, ordered by the bytes
 *   that follow each position (child[2 * (p & mask)] the smaller side,
 *   child[2 * (p & mask) + 1] the larger one). Every search re-roots the
 *   tree at the new position, and the walk down sees, in order, candidates
 *   that share ever longer prefixes with it: it reports every length at
 *   which a nearer-than-all-longer match exists, which is what an optimal
 *   parser needs. Bytes already known to be shared with both the smaller
 *   and the larger bound are not compared again.
 */
#ifndef LZX_MATCH_FINDER_H
#define LZX_MATCH_FINDER_H

#include <stdint.h>
#include <string.h>

#include "encoder_internal.h"

namespace lzx {

inline uint32_t hash3(const uint8_t *p, uint32_t bits)
{
    uint32_t v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    return (v * 0x9e3779b1u) >> (32 - bits);
}

// Four bytes from p as one number; the byte order does not matter to a
// hash.
inline uint32_t hash4(const uint8_t *p, uint32_t bits)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 0x9e3779b1u) >> (32 - bits);
}

// Moves a table's positions `by` bytes down (a multiple of WINDOW_SIZE, so
// that links indexed by position modulo the window stay where they are);
// positions that would fall before the start are forgotten.
inline void slide_positions(uint32_t *table, uint32_t entries, uint32_t by)
{
    for (uint32_t i = 0; i < entries; i++)
        table[i] = table[i] != NO_POSITION && table[i] >= by ? table[i] - by : NO_POSITION;
}

class chain_finder {
public:
    static constexpr uint32_t HASH_BITS = 15;
    // One entry per hash: the latest position with these three bytes.
    static constexpr uint32_t HASH3_BITS = 12;
    static constexpr uint32_t table_entries()
    {
        return (1u << HASH_BITS) + (1u << HASH3_BITS) + WINDOW_SIZE;
    }

    // `end`: the input's length; no position reads at or past it.
    void attach(uint32_t *table, uint32_t end)
    {
        head_ = table;
        head3_ = table + (1u << HASH_BITS);
        prev_ = head3_ + (1u << HASH3_BITS);
        end_ = end;
        for (uint32_t h = 0; h < (1u << HASH_BITS) + (1u << HASH3_BITS); h++)
            table[h] = NO_POSITION;
    }

    // The input's bytes move `by` down, and `end` is its new length.
    void slide(uint32_t by, uint32_t end)
    {
        slide_positions(head_, table_entries(), by);
        end_ = end;
    }

    // More input has arrived behind the last: its length is now `end`.
    void extend(uint32_t end) { end_ = end; }

    // Enters `pos`, which must have three bytes behind it.
    void insert(const uint8_t *in, uint32_t pos)
    {
        head3_[hash3(in + pos, HASH3_BITS)] = pos;
        if (end_ - pos >= 4) {
            uint32_t h = hash4(in + pos, HASH_BITS);
            prev_[pos & WINDOW_MASK] = head_[h];
            head_[h] = pos;
        }
    }

    // The longest match at pos of at most max_len bytes (max_len >= 3),
    // looking at no more than `depth` candidates and stopping at `nice`;
    // enters pos. Returns the length (below LZX_MIN_MATCH: none found).
    //
    // The chains link positions by their first four bytes: a three-byte
    // prefix like "the" or a run of zeros makes chains as long as the
    // window, and most of their candidates end at three bytes anyway.
    // Three-byte matches, worth taking only when near, come from the
    // one-entry table, looked at first. Level 6 over the 5 MiB bench
    // corpus: 11.5 MB/s with chains by three bytes, 16.0 MB/s by four
    // bytes, 0.1% larger.
    uint32_t find(const uint8_t *in, uint32_t pos, uint32_t max_len, uint32_t nice,
                  uint32_t depth, uint32_t *distance)
    {
        const uint8_t *here = in + pos;
        uint32_t best = LZX_MIN_MATCH - 1;
        uint32_t &slot3 = head3_[hash3(here, HASH3_BITS)];
        const uint32_t near = slot3;
        slot3 = pos;
        if (near != NO_POSITION && pos - near <= LZX_MAX_POSITION) {
            const uint8_t *there = in + near;
            if (there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
                best = match_length(here, there, max_len);
                *distance = pos - near;
                if (best >= nice || best == max_len)
                    depth = 0;
            }
        }
        if (end_ - pos < 4)
            return best;

        uint32_t h = hash4(here, HASH_BITS);
        uint32_t candidate = head_[h];
        prev_[pos & WINDOW_MASK] = candidate;
        head_[h] = pos;
        while (candidate != NO_POSITION && pos - candidate <= LZX_MAX_POSITION && depth-- > 0) {
            const uint8_t *there = in + candidate;
            // The byte that would make it longer than the best is the
            // likeliest to differ; look at it first.
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                uint32_t length = match_length(here, there, max_len);
                if (length > best) {
                    best = length;
                    *distance = pos - candidate;
                    if (length >= nice || length == max_len)
                        break;
                }
            }
            candidate = prev_[candidate & WINDOW_MASK];
        }
        return best;
    }

private:
    uint32_t *head_ = nullptr;
    uint32_t *head3_ = nullptr;
    uint32_t *prev_ = nullptr;
    uint32_t end_ = 0;
};

// A match as the tree finder reports it.
struct found_match {
    uint16_t length;
    uint16_t distance;
};

class tree_finder {
public:
    static constexpr uint32_t HASH_BITS = 16;
    static constexpr uint32_t table_entries() { return (1u << HASH_BITS) + 2 * WINDOW_SIZE; }

    void attach(uint32_t *table)
    {
        head_ = table;
        child_ = table + (1u << HASH_BITS);
        for (uint32_t h = 0; h < (1u << HASH_BITS); h++)
            head_[h] = NO_POSITION;
    }

    // The input's bytes move `by` down.
    void slide(uint32_t by) { slide_positions(head_, table_entries(), by); }

    // Enters pos (three bytes must follow it) and writes to `out` the
    // matches of increasing length, each the nearest of its length, up to
    // max_len. Returns how many.
    uint32_t find_all(const uint8_t *in, uint32_t pos, uint32_t max_len, uint32_t nice,
                      uint32_t depth, found_match *out)
    {
        return search<true>(in, pos, max_len, nice, depth, out);
    }

    // Enters pos without reporting: for positions inside a match taken.
    void skip(const uint8_t *in, uint32_t pos, uint32_t max_len, uint32_t nice,
              uint32_t depth)
    {
        search<false>(in, pos, max_len, nice, depth, nullptr);
    }

private:
    template <bool REPORT>
    uint32_t search(const uint8_t *in, uint32_t pos, uint32_t max_len, uint32_t nice,
                    uint32_t depth, found_match *out)
    {
        if (nice > max_len)
            nice = max_len;
        uint32_t h = hash3(in + pos, HASH_BITS);
        uint32_t candidate = head_[h];
        head_[h] = pos;

        const uint8_t *here = in + pos;
        uint32_t *smaller_slot = &child_[2 * (pos & WINDOW_MASK)];
        uint32_t *larger_slot = smaller_slot + 1;
        uint32_t smaller_shared = 0, larger_shared = 0;
        uint32_t best = LZX_MIN_MATCH - 1;
        uint32_t count = 0;

        for (;;) {
            if (candidate == NO_POSITION || pos - candidate > LZX_MAX_POSITION || depth-- == 0) {
                *smaller_slot = NO_POSITION;
                *larger_slot = NO_POSITION;
                return count;
            }
            const uint8_t *there = in + candidate;
            uint32_t *links = &child_[2 * (candidate & WINDOW_MASK)];
            uint32_t shared = smaller_shared < larger_shared ? smaller_shared : larger_shared;
            shared += match_length(here + shared, there + shared, max_len - shared);
            if (shared > best) {
                best = shared;
                if (REPORT)
                    out[count++] = {static_cast<uint16_t>(shared),
                                    static_cast<uint16_t>(pos - candidate)};
            }
            if (shared >= nice) {
                // As good as it gets: the candidate's subtrees become ours.
                *smaller_slot = links[0];
                *larger_slot = links[1];
                return count;
            }
            if (there[shared] < here[shared]) {
                *smaller_slot = candidate;
                smaller_slot = &links[1];
                candidate = *smaller_slot;
                smaller_shared = shared;
            } else {
                *larger_slot = candidate;
                larger_slot = &links[0];
                candidate = *larger_slot;
                larger_shared = shared;
            }
        }
    }

    uint32_t *head_ = nullptr;
    uint32_t *child_ = nullptr;
};

} // namespace lzx

#endif
