/*
 * parse_lazy.cpp - greedy and lazy parsing for the fast levels
 *
 * At each position the parser takes the better of the longest match the
 * hash chains give and a match at the last position (sent as slot 0, with
 * no extra bits). The lazy parser also looks one byte ahead and sends a
 * literal first when the match there is worth more.
 *
 * "Worth" is a rough count of bits saved against sending literals: a
 * literal is taken as six bits, a match as seven plus its position's extra
 * bits. It keeps three-byte matches from far back, which cost more than
 * the literals they replace, and lets a slightly shorter match at the last
 * position beat a longer one that must spell out its position.
 */
#include "encoder.h"

namespace lzx {

namespace {

constexpr int32_t LITERAL_BITS = 6;
constexpr int32_t MATCH_SYMBOL_BITS = 7;

struct candidate {
    uint32_t length = 0;
    uint32_t distance = 0; // 0: the last position
    int32_t worth = 0;
};

int32_t worth_of(uint32_t length, uint32_t distance)
{
    int32_t extra = distance == 0 ? 0 : lzx_position_extra[slot_of(distance)];
    return LITERAL_BITS * static_cast<int32_t>(length) - MATCH_SYMBOL_BITS - extra;
}

// The best match at pos; enters pos into the chains. pos has at least
// MIN_MATCH bytes behind it.
candidate best_at(encoder &e, uint32_t pos, uint32_t last_position)
{
    const uint32_t max_len = e.in_size - pos < MAX_MATCH ? e.in_size - pos : MAX_MATCH;
    candidate best;
    uint32_t distance = 0;
    uint32_t length = e.chain.find(e.in, pos, max_len, e.params.nice, e.params.depth, &distance);
    if (length >= MIN_MATCH) {
        int32_t worth = worth_of(length, distance);
        if (worth > 0)
            best = {length, distance, worth};
    }
    if (last_position <= pos) {
        uint32_t repeat = match_length(e.in + pos, e.in + pos - last_position, max_len);
        if (repeat >= MIN_MATCH) {
            int32_t worth = worth_of(repeat, 0);
            if (worth > best.worth)
                best = {repeat, 0, worth};
        }
    }
    return best;
}

} // namespace

uint32_t parse_greedy_or_lazy(encoder &e, uint32_t start, uint32_t limit, uint32_t *count)
{
    const uint8_t *in = e.in;
    const uint32_t size = e.in_size;
    const bool lazy = e.params.parser == parser_kind::lazy;
    uint32_t *items = e.items;
    uint32_t n = 0;
    uint32_t pos = start;
    uint32_t last = e.last_position;

    while (pos < limit) {
        if (size - pos < MIN_MATCH) {
            items[n++] = literal_item(in[pos++]);
            continue;
        }
        candidate match = best_at(e, pos, last);
        uint32_t entered = pos + 1; // first position not yet in the chains
        if (match.length == 0) {
            items[n++] = literal_item(in[pos++]);
            continue;
        }
        while (lazy && match.length < e.params.nice && size - (pos + 1) >= MIN_MATCH) {
            candidate next = best_at(e, pos + 1, last);
            entered = pos + 2;
            if (next.worth <= match.worth)
                break;
            items[n++] = literal_item(in[pos++]);
            match = next;
        }
        items[n++] = match_item(match.length, match.distance);
        if (match.distance != 0)
            last = match.distance;
        const uint32_t end = pos + match.length;
        const uint32_t last_enterable = size - MIN_MATCH; // needs three bytes
        for (uint32_t p = entered; p < end && p <= last_enterable; p++)
            e.chain.insert(in, p);
        pos = end;
    }
    e.last_position = last;
    *count = n;
    return pos;
}

} // namespace lzx
