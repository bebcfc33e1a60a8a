/*
 * parse_optimal.cpp - near-optimal parsing for the top levels
 *
 * The block's matches are gathered once with the tree finder: for every
 * position, the nearest match of each length that some nearer match does
 * not already reach. The block is then parsed as a shortest path: node i
 * is the cheapest known way to code the block's first i bytes, and from
 * each node a literal, a match at the last position (slot 0) of every
 * length it allows, and every cached match of every length up to its own
 * lead on. Prices come from a cost model in 1/16 bit; the first pass
 * prices with the previous block's code lengths (or with estimates from
 * the block's byte counts when there is none), and every further pass
 * with the code lengths that the previous pass's path would build.
 *
 * The decoder's last position depends on the path, so every node carries
 * the one its own best path leaves; a node is not re-examined when a
 * different path with another last position would have done better later
 * on, which is where "near" comes in; a match whose position plainly
 * serves again right after it is priced a little lower for that (see
 * FOLLOW_BONUS).
 *
 * A match at least `nice` long is taken as it stands: the nodes it covers
 * are not expanded, and the finder only enters their positions. That keeps
 * long runs from costing a full set of lengths at every byte.
 *
 * The matches are cached in a fixed buffer of CACHED_MATCHES_PER_POSITION
 * per position on average; a block that would overflow it keeps only the
 * longest match for its remaining positions, so a block always covers its
 * full size and the number of blocks stays what lzx_compress_bound counts.
 */
#include <algorithm>
#include <cmath>

#include "encoder.h"
#include "huffman_encode.h"

namespace lzx {

namespace {

constexpr uint32_t COST_SHIFT = 4; // costs in 1/16 bit
constexpr uint32_t INFINITE_COST = 0xffffffffu;
constexpr uint32_t UNUSED_SYMBOL_BITS = 12;

// A path keeps one last position per node, so a match whose position
// would serve the next match too is priced as if it did, by up to half its
// price: FOLLOW_BONUS when FOLLOW_LENGTH bytes match again one byte after
// it and not at the last position it replaces. Level 9 on 768 dated
// 19-byte files: 944 bytes without, 866 with (bonuses of 8 or more: 872;
// a follow of 3 bytes cost the bench corpus 0.16%, of 8 bytes 184 bytes
// of 2.3 MB, of 12 bytes 80).
constexpr uint32_t FOLLOW_BONUS = 6 << COST_SHIFT;
constexpr uint32_t FOLLOW_LENGTH = 8;

// Prices of everything a path can send.
struct cost_model {
    uint32_t symbol[LZX_MAIN_SYMBOLS];
    uint32_t position_extra[LZX_POSITION_SLOTS]; // extra bits of each slot, priced
    uint8_t length_slot[LZX_MAX_MATCH + 1];
    uint32_t length_extra[LZX_MAX_MATCH + 1];

    uint32_t match(uint32_t position_slot, uint32_t length) const
    {
        return symbol[main_symbol(position_slot, length_slot[length])] +
               position_extra[position_slot] + length_extra[length];
    }
};

void set_fixed_prices(cost_model &m)
{
    for (uint32_t slot = 0; slot < LZX_POSITION_SLOTS; slot++)
        m.position_extra[slot] = uint32_t{lzx_position_extra[slot]} << COST_SHIFT;
    for (uint32_t length = LZX_MIN_MATCH; length <= LZX_MAX_MATCH; length++) {
        uint32_t slot = slot_of(length - LZX_MIN_MATCH);
        m.length_slot[length] = static_cast<uint8_t>(slot);
        m.length_extra[length] = uint32_t{lzx_position_extra[slot]} << COST_SHIFT;
    }
}

void prices_from_lengths(cost_model &m, const uint8_t *lengths)
{
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
        m.symbol[s] = uint32_t{lengths[s] != 0 ? lengths[s] : UNUSED_SYMBOL_BITS} << COST_SHIFT;
}

// With no tree sent yet: literals priced by how often each byte occurs in
// the block, matches by a flat guess that grows with the length slot.
void prices_from_estimate(cost_model &m, const uint8_t *bytes, uint32_t count)
{
    uint32_t occurs[256] = {};
    for (uint32_t i = 0; i < count; i++)
        occurs[bytes[i]]++;
    const double total = count;
    for (uint32_t b = 0; b < 256; b++) {
        double bits = occurs[b] != 0 ? std::log2(total / occurs[b]) : std::log2(total) + 2;
        bits = std::min(std::max(bits, 1.0), 16.0);
        m.symbol[b] = static_cast<uint32_t>(bits * (1 << COST_SHIFT));
    }
    for (uint32_t s = LZX_FIRST_MATCH_SYMBOL; s < LZX_MAIN_SYMBOLS; s++) {
        uint32_t length_slot = (s - LZX_FIRST_MATCH_SYMBOL) / LZX_POSITION_SLOTS;
        m.symbol[s] = (9u << COST_SHIFT) + (length_slot << (COST_SHIFT - 1));
    }
}

// Gathers the matches of [start, end) into the cache.
void gather_matches(encoder &e, uint32_t start, uint32_t end)
{
    const uint32_t capacity = CACHED_MATCHES_PER_POSITION * e.block_size;
    const uint32_t nice = e.params.nice;
    uint32_t cached = 0;
    uint32_t skip = 0;
    for (uint32_t pos = start; pos < end; pos++) {
        uint16_t &count = e.match_counts[pos - start];
        count = 0;
        uint32_t remaining = e.in_size - pos;
        if (remaining < LZX_MIN_MATCH)
            continue;
        uint32_t max_len = remaining < LZX_MAX_MATCH ? remaining : LZX_MAX_MATCH;
        if (skip > 0) {
            skip--;
            e.tree.skip(e.in, pos, max_len, nice, e.params.depth);
            continue;
        }
        found_match *found = &e.matches[cached];
        uint32_t n = e.tree.find_all(e.in, pos, max_len, nice, e.params.depth, found);
        if (n == 0)
            continue;
        // Keep one slot for each position still to come.
        if (cached + n > capacity - (end - pos - 1)) {
            found[0] = found[n - 1];
            n = 1;
        }
        if (found[n - 1].length >= nice)
            skip = found[n - 1].length - 1;
        count = static_cast<uint16_t>(n);
        cached += n;
    }
}

struct path_finder {
    encoder &e;
    const cost_model &m;
    uint32_t start;
    uint32_t n; // positions in the block

    void relax(uint32_t to, uint32_t cost, uint32_t item, uint32_t last_position)
    {
        optimal_node &node = e.nodes[to];
        if (cost < node.cost)
            node = {cost, item, last_position};
    }

    void run()
    {
        e.nodes[0] = {0, 0, e.last_position};
        for (uint32_t i = 1; i <= n; i++)
            e.nodes[i].cost = INFINITE_COST;

        const found_match *cursor = e.matches;
        for (uint32_t i = 0; i < n;) {
            const found_match *found = cursor;
            const uint32_t found_count = e.match_counts[i];
            cursor += found_count;
            const uint32_t taken = expand(i, found, found_count);
            for (uint32_t j = i + 1; j < i + taken; j++)
                cursor += e.match_counts[j];
            i += taken;
        }
    }

    // Whether a match at `position` ending just before at - 1 leaves a
    // last position that serves again, for FOLLOW_LENGTH bytes from `at`
    // (one byte after the match), where the last position `last` would not.
    bool keeps_paying(uint32_t at, uint32_t position, uint32_t last) const
    {
        auto serves = [&](uint32_t distance) {
            return at + FOLLOW_LENGTH <= e.in_size && distance <= at &&
                   match_length(e.in + at, e.in + at - distance, FOLLOW_LENGTH) == FOLLOW_LENGTH;
        };
        return serves(position) && !serves(last);
    }

    // Relaxes everything that leaves node i; returns how many positions to
    // move on (more than 1 when a long match was taken as it stands).
    uint32_t expand(uint32_t i, const found_match *found, uint32_t found_count)
    {
        const optimal_node here = e.nodes[i];
        const uint32_t pos = start + i;
        const uint8_t *in = e.in;
        const uint32_t max_len = std::min(uint32_t{LZX_MAX_MATCH}, n - i);
        const uint32_t last = here.last_position;

        relax(i + 1, here.cost + m.symbol[in[pos]], literal_item(in[pos]), last);
        if (max_len < LZX_MIN_MATCH)
            return 1;

        uint32_t repeat = 0;
        if (last <= pos)
            repeat = match_length(in + pos, in + pos - last, max_len);
        uint32_t longest = found_count != 0 ? std::min<uint32_t>(found[found_count - 1].length, max_len) : 0;

        if (repeat >= e.params.nice || longest >= e.params.nice) {
            if (repeat >= longest) {
                relax(i + repeat, here.cost + m.match(0, repeat), match_item(repeat, 0), last);
                return repeat;
            }
            uint32_t position = found[found_count - 1].distance;
            relax(i + longest, here.cost + m.match(slot_of(position), longest),
                  match_item(longest, position), position);
            return longest;
        }

        for (uint32_t length = LZX_MIN_MATCH; length <= repeat; length++)
            relax(i + length, here.cost + m.match(0, length), match_item(length, 0), last);

        uint32_t length = LZX_MIN_MATCH;
        for (uint32_t k = 0; k < found_count; k++) {
            const uint32_t position = found[k].distance;
            const uint32_t top = std::min<uint32_t>(found[k].length, max_len);
            if (position == last) {
                // Already offered as slot 0, which costs no extra bits.
                length = std::max(length, top + 1);
                continue;
            }
            const uint32_t slot = slot_of(position);
            const uint32_t bonus = keeps_paying(pos + top + 1, position, last) ? FOLLOW_BONUS : 0;
            for (; length <= top; length++) {
                uint32_t price = m.match(slot, length);
                if (length == top)
                    price -= std::min(bonus, price / 2);
                relax(i + length, here.cost + price, match_item(length, position), position);
            }
        }
        return 1;
    }

    // The items of the cheapest path, in order, into e.items.
    uint32_t collect()
    {
        uint32_t count = 0;
        for (uint32_t j = n; j > 0; j -= item_length(e.nodes[j].item))
            e.items[count++] = e.nodes[j].item;
        std::reverse(e.items, e.items + count);
        return count;
    }
};

} // namespace

uint32_t parse_optimal(encoder &e, uint32_t start, uint32_t limit, uint32_t *count)
{
    const uint32_t end = std::min(limit, e.in_size);
    const uint32_t n = end - start;
    gather_matches(e, start, end);

    cost_model model;
    set_fixed_prices(model);
    if (e.coder->decoder_has_tree)
        prices_from_lengths(model, e.coder->decoder_lengths);
    else
        prices_from_estimate(model, e.in + start, n);

    path_finder path{e, model, start, n};
    const uint32_t initial_last_position = e.last_position;
    uint32_t items = 0;
    for (uint32_t pass = 0; pass < e.params.passes; pass++) {
        if (pass > 0) {
            uint32_t frequencies[LZX_MAIN_SYMBOLS];
            uint8_t lengths[LZX_MAIN_SYMBOLS];
            count_main_symbols(e.items, items, frequencies);
            build_code_lengths(frequencies, LZX_MAIN_SYMBOLS, 16, lengths);
            prices_from_lengths(model, lengths);
        }
        e.last_position = initial_last_position;
        path.run();
        items = path.collect();
    }
    e.last_position = e.nodes[n].last_position;
    *count = items;
    return end;
}

} // namespace lzx
