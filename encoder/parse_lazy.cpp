/*
 * parse_lazy.cpp - greedy and lazy parsing for the fast levels
 *
 * At each position the parser takes the better of the longest match the
 * hash chains give and a match at the last position (sent as slot 0, with
 * no extra bits). The lazy parser also looks one byte ahead and sends a
 * literal first when the match there is worth more, as long as its match
 * is shorter than the level's lazy limit (a long match rarely loses to
 * the next one, and looking costs a full search), and with a quarter of
 * the search once it is `good`. Where searches keep finding nothing, the
 * parser skips ahead (see SKIP_MISSES).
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
// Skip-ahead's pace. Level 6 over the bench corpus, against zlib -6 in the
// same rounds: 1.10x without it, 1.28x with 64 (2,418,220 bytes, 550 fewer:
// random bytes no longer yield far three-byte matches that do not pay);
// 32 and 128 land within the noise of 64.
constexpr uint32_t SKIP_MISSES = 64;
// How much better `next` may be and still lose to a match whose position
// keeps paying (see keeps_paying); 4 to 32 give the same sizes on the
// dated files and within 0.003% on the bench corpus.
constexpr int32_t FOLLOW_MARGIN = 8;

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
// LZX_MIN_MATCH bytes behind it.
candidate best_at(encoder &e, uint32_t pos, uint32_t last_position, uint32_t depth)
{
    const uint32_t max_len = e.in_size - pos < LZX_MAX_MATCH ? e.in_size - pos : LZX_MAX_MATCH;
    candidate best;
    uint32_t distance = 0;
    uint32_t length = e.chain.find(e.in, pos, max_len, e.params.nice, depth, &distance);
    if (length >= LZX_MIN_MATCH) {
        int32_t worth = worth_of(length, distance);
        if (worth > 0)
            best = {length, distance, worth};
    }
    if (last_position <= pos) {
        uint32_t repeat = match_length(e.in + pos, e.in + pos - last_position, max_len);
        if (repeat >= LZX_MIN_MATCH) {
            int32_t worth = worth_of(repeat, 0);
            if (worth > best.worth)
                best = {repeat, 0, worth};
        }
    }
    return best;
}

// Whether `match` at pos should stand against a slightly better `next` at
// pos + 1 at the last position: a new position becomes the last position,
// and when it also matches again one byte after `match` ends while the
// old one does not after `next`, the following match costs no position
// bits with it. Records that differ in one byte (dates a year apart, a
// counter in a table) lean on this. Level 6 on 768 dated 19-byte files
// as one stream: 898 bytes without it, 856 with it (a date ten years back
// serves a whole year whose decade changed); the bench corpus: 24 bytes
// more of 2.4 MB.
bool keeps_paying(const encoder &e, uint32_t pos, const candidate &match,
                  const candidate &next, uint32_t last)
{
    if (match.distance == 0 || next.distance != 0 || next.worth > match.worth + FOLLOW_MARGIN)
        return false;
    auto follows = [&](uint32_t at, uint32_t distance) {
        if (at + LZX_MIN_MATCH > e.in_size || distance > at)
            return false;
        return match_length(e.in + at, e.in + at - distance, LZX_MIN_MATCH) == LZX_MIN_MATCH;
    };
    return follows(pos + match.length + 1, match.distance) &&
           !follows(pos + 1 + next.length + 1, last);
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
    uint32_t misses = 0; // searches in a row that found nothing

    while (pos < limit) {
        if (size - pos < LZX_MIN_MATCH) {
            items[n++] = literal_item(in[pos++]);
            continue;
        }
        candidate match = best_at(e, pos, last, e.params.depth);
        uint32_t entered = pos + 1; // first position not yet in the chains
        if (match.length == 0) {
            // Bytes that do not repeat: after every SKIP_MISSES searches
            // in vain, one more byte is passed over unsearched and never
            // entered, so packed or random data costs a fraction of a
            // search per byte, and the first match ends the skipping.
            const uint32_t step = 1 + misses++ / SKIP_MISSES;
            for (uint32_t k = 0; k < step && pos < limit; k++)
                items[n++] = literal_item(in[pos++]);
            continue;
        }
        misses = 0;
        while (lazy && match.length < e.params.lazy_limit && size - (pos + 1) >= LZX_MIN_MATCH) {
            const uint32_t depth =
                match.length >= e.params.good ? e.params.depth / 4 : e.params.depth;
            candidate next = best_at(e, pos + 1, last, depth);
            entered = pos + 2;
            if (next.worth <= match.worth || keeps_paying(e, pos, match, next, last))
                break;
            items[n++] = literal_item(in[pos++]);
            match = next;
        }
        items[n++] = match_item(match.length, match.distance);
        if (match.distance != 0)
            last = match.distance;
        const uint32_t end = pos + match.length;
        const uint32_t last_enterable = size - LZX_MIN_MATCH; // needs three bytes
        for (uint32_t p = entered; p < end && p <= last_enterable; p++)
            e.chain.insert(in, p);
        pos = end;
    }
    e.last_position = last;
    *count = n;
    return pos;
}

} // namespace lzx
