/*
 * block_encode.cpp - coding one parsed block
 *
 * Every block could go out in up to three forms, and their exact sizes are
 * known before a bit is written:
 *
 *   verbatim  the block's own main tree, sent as changes to the decoder's
 *             lengths, and every position's extra bits as they are;
 *   aligned   the same plus an aligned offset tree (24 bits) that codes
 *             the low three extra bits of every position with three or
 *             more; pays off when those bits are skewed (tables, records);
 *   reuse     no tree at all: the decoder's tree goes on, possible when it
 *             has a code for every symbol the block uses; pays off for
 *             blocks much like the one before.
 *
 * Before the forms are priced, a match whose symbol the block uses only
 * once may go out as literals instead (see mark_rare_matches).
 *
 * The block goes out in the cheapest form, or in the one a test forces.
 * A forced reuse needs a tree that codes everything, so its first block
 * is verbatim with every symbol counted once more than it occurs.
 */
#include <string.h>

#include "encoder.h"
#include "huffman_encode.h"
#include "lzx_encoder.h"

namespace lzx {

namespace {

constexpr uint32_t BLOCK_HEADER_BITS = 3 + 24;
constexpr uint32_t ALIGNED_TREE_BITS = 3 * LZX_ALIGNED_SYMBOLS;
constexpr uint32_t MAX_ALIGNED_LENGTH = 7;
constexpr uint32_t MAX_MAIN_LENGTH = 16;

// The position slot an item's position is sent with (0 for the last
// position) and the extra bits it needs.
uint32_t position_slot(uint32_t position) { return position == 0 ? 0 : slot_of(position); }

// Counts the block's symbols; returns the extra bits a verbatim block
// spends on positions and lengths. A marked match counts as its bytes.
uint64_t count_symbols(const uint8_t *in, uint32_t start, const uint32_t *items, uint32_t count,
                       block_coder &c)
{
    memset(c.main_frequencies, 0, sizeof c.main_frequencies);
    memset(c.aligned_frequencies, 0, sizeof c.aligned_frequencies);
    uint64_t extra_bits = 0;
    for (uint32_t i = 0, at = start; i < count; at += item_length(items[i]), i++) {
        uint32_t item = items[i];
        if (!is_match(item)) {
            c.main_frequencies[item]++;
            continue;
        }
        if (item & LITERAL_RUN_FLAG) {
            for (uint32_t k = 0; k < item_length(item); k++)
                c.main_frequencies[in[at + k]]++;
            continue;
        }
        uint32_t position = item_position(item);
        uint32_t slot = position_slot(position);
        uint32_t length_slot = slot_of(item_length(item) - LZX_MIN_MATCH);
        c.main_frequencies[main_symbol(slot, length_slot)]++;
        uint32_t extra = lzx_position_extra[slot];
        extra_bits += extra + lzx_position_extra[length_slot];
        if (extra >= 3)
            c.aligned_frequencies[position & 7]++;
    }
    return extra_bits;
}

// Rare matches as literals. A match symbol that the block uses once pays
// for a code of its own, among the longest, and for its length in the
// tree, where it also breaks a run of zeros; a short one whose bytes cost
// less as literals under the block's code goes out as literals. Only where
// the decoder's last position stays what the parser assumed: a match at
// the last position, or one whose position the next match in the block
// replaces with a position of its own. Level 6 on the 768 dated 19-byte
// files: 900 bytes before, 898 after; the bench corpus 12 bytes smaller.
constexpr uint32_t LONE_SYMBOL_TREE_BITS = 8;
constexpr uint32_t NEW_LITERAL_BITS = 12;
constexpr uint32_t LONGEST_RUN_AS_LITERALS = 16;

bool mark_rare_matches(const uint8_t *in, uint32_t start, uint32_t length, uint32_t *items,
                       uint32_t count, const block_coder &c)
{
    bool marked = false;
    bool next_match_has_position = false; // false also when no match follows
    uint32_t at = start + length;
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t item = items[i];
        const uint32_t item_bytes = item_length(item);
        at -= item_bytes;
        if (!is_match(item))
            continue;
        const uint32_t position = item_position(item);
        const uint32_t slot = position_slot(position);
        const uint32_t length_slot = slot_of(item_bytes - LZX_MIN_MATCH);
        const uint32_t symbol = main_symbol(slot, length_slot);
        bool as_literals = false;
        if (c.main_frequencies[symbol] == 1 && item_bytes <= LONGEST_RUN_AS_LITERALS &&
            (position == 0 || next_match_has_position)) {
            const uint32_t match_bits = c.main_lengths[symbol] + lzx_position_extra[slot] +
                                        lzx_position_extra[length_slot] + LONE_SYMBOL_TREE_BITS;
            uint32_t literal_bits = 0;
            for (uint32_t k = 0; k < item_bytes; k++) {
                const uint8_t bits = c.main_lengths[in[at + k]];
                literal_bits += bits != 0 ? bits : NEW_LITERAL_BITS;
            }
            as_literals = literal_bits < match_bits;
        }
        if (as_literals) {
            items[i] = item | LITERAL_RUN_FLAG;
            marked = true;
        } else {
            next_match_has_position = position != 0;
        }
    }
    return marked;
}

} // namespace

void count_main_symbols(const uint32_t *items, uint32_t count, uint32_t *frequencies)
{
    memset(frequencies, 0, LZX_MAIN_SYMBOLS * sizeof frequencies[0]);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t item = items[i];
        if (!is_match(item)) {
            frequencies[item]++;
            continue;
        }
        uint32_t slot = position_slot(item_position(item));
        frequencies[main_symbol(slot, slot_of(item_length(item) - LZX_MIN_MATCH))]++;
    }
}

namespace {

uint64_t symbol_bits(const uint32_t *frequencies, const uint8_t *lengths, uint32_t count)
{
    uint64_t bits = 0;
    for (uint32_t s = 0; s < count; s++)
        bits += uint64_t{frequencies[s]} * lengths[s];
    return bits;
}

bool codes_every_used_symbol(const block_coder &c)
{
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
        if (c.main_frequencies[s] != 0 && c.decoder_lengths[s] == 0)
            return false;
    return true;
}

void build_aligned_tree(block_coder &c)
{
    build_code_lengths(c.aligned_frequencies, LZX_ALIGNED_SYMBOLS, MAX_ALIGNED_LENGTH,
                       c.aligned_lengths);
    if (c.aligned_lengths[0] == 0 && c.aligned_lengths[1] == 0) {
        // No position uses the tree (only a forced aligned block gets
        // here), yet the decoder insists on a complete code.
        for (uint8_t &length : c.aligned_lengths)
            length = 3;
    }
    build_codes(c.aligned_lengths, LZX_ALIGNED_SYMBOLS, c.aligned_codes);
}

void write_symbols(bit_writer &out, const uint8_t *in, uint32_t start, const uint32_t *items,
                   uint32_t count, const block_coder &c, const uint8_t *lengths, bool aligned)
{
    for (uint32_t i = 0, at = start; i < count; at += item_length(items[i]), i++) {
        uint32_t item = items[i];
        if (!is_match(item)) {
            out.put(c.main_codes[item], lengths[item]);
            continue;
        }
        if (item & LITERAL_RUN_FLAG) {
            for (uint32_t k = 0; k < item_length(item); k++)
                out.put(c.main_codes[in[at + k]], lengths[in[at + k]]);
            continue;
        }
        uint32_t position = item_position(item);
        uint32_t slot = position_slot(position);
        uint32_t length = item_length(item) - LZX_MIN_MATCH;
        uint32_t length_slot = slot_of(length);
        uint32_t symbol = main_symbol(slot, length_slot);
        out.put(c.main_codes[symbol], lengths[symbol]);

        uint32_t extra = lzx_position_extra[slot];
        uint32_t offset = position - lzx_position_base[slot];
        if (aligned && extra >= 3) {
            out.put(offset >> 3, extra - 3);
            out.put(c.aligned_codes[offset & 7], c.aligned_lengths[offset & 7]);
        } else if (position != 0) {
            out.put(offset, extra);
        }
        out.put(length - lzx_position_base[length_slot], lzx_position_extra[length_slot]);
    }
}

} // namespace

void encode_block(encoder &e, bit_writer &out, uint32_t *items, uint32_t item_count,
                  uint32_t start, uint32_t length)
{
    block_coder &c = *e.coder;
    uint64_t extra_bits = count_symbols(e.in, start, items, item_count, c);
    build_code_lengths(c.main_frequencies, LZX_MAIN_SYMBOLS, MAX_MAIN_LENGTH, c.main_lengths);
    if (mark_rare_matches(e.in, start, length, items, item_count, c))
        extra_bits = count_symbols(e.in, start, items, item_count, c);

    // A forced reuse first sends a tree with a code for every symbol.
    const bool full_tree = e.forced_type == LZX_BLOCK_REUSE && !c.decoder_has_tree;
    uint32_t *frequencies = c.main_frequencies;
    uint32_t padded[LZX_MAIN_SYMBOLS];
    if (full_tree) {
        for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
            padded[s] = c.main_frequencies[s] + 1;
        frequencies = padded;
    }
    build_code_lengths(frequencies, LZX_MAIN_SYMBOLS, MAX_MAIN_LENGTH, c.main_lengths);
    plan_length_pass(c.decoder_lengths, c.main_lengths, 0, LZX_FIRST_MATCH_SYMBOL, c.passes[0]);
    plan_length_pass(c.decoder_lengths, c.main_lengths, LZX_FIRST_MATCH_SYMBOL, LZX_MAIN_SYMBOLS,
                     c.passes[1]);

    const uint64_t verbatim = BLOCK_HEADER_BITS + c.passes[0].bits + c.passes[1].bits +
                              symbol_bits(c.main_frequencies, c.main_lengths, LZX_MAIN_SYMBOLS) +
                              extra_bits;
    build_aligned_tree(c);
    uint64_t aligned = verbatim + ALIGNED_TREE_BITS;
    for (uint32_t a = 0; a < LZX_ALIGNED_SYMBOLS; a++)
        aligned = aligned + uint64_t{c.aligned_frequencies[a]} * c.aligned_lengths[a] -
                  uint64_t{c.aligned_frequencies[a]} * 3;
    const bool can_reuse = c.decoder_has_tree && codes_every_used_symbol(c);
    const uint64_t reuse =
        can_reuse ? BLOCK_HEADER_BITS +
                        symbol_bits(c.main_frequencies, c.decoder_lengths, LZX_MAIN_SYMBOLS) +
                        extra_bits
                  : UINT64_MAX;

    uint32_t type = LZX_BLOCK_VERBATIM;
    if (e.forced_type == LZX_BLOCK_ALIGNED)
        type = LZX_BLOCK_ALIGNED;
    else if (e.forced_type == LZX_BLOCK_REUSE)
        type = can_reuse ? LZX_BLOCK_REUSE : LZX_BLOCK_VERBATIM;
    else if (e.forced_type == 0 && reuse <= verbatim && reuse <= aligned)
        type = LZX_BLOCK_REUSE;
    else if (e.forced_type == 0 && aligned < verbatim)
        type = LZX_BLOCK_ALIGNED;

    out.put(type, 3);
    if (type == LZX_BLOCK_ALIGNED)
        for (uint8_t a : c.aligned_lengths)
            out.put(a, 3);
    out.put((length >> 16) & 0xff, 8);
    out.put((length >> 8) & 0xff, 8);
    out.put(length & 0xff, 8);
    if (type != LZX_BLOCK_REUSE) {
        write_length_pass(out, c.passes[0], 0);
        write_length_pass(out, c.passes[1], LZX_FIRST_MATCH_SYMBOL);
        memcpy(c.decoder_lengths, c.main_lengths, sizeof c.decoder_lengths);
        c.decoder_has_tree = true;
    }
    build_codes(c.decoder_lengths, LZX_MAIN_SYMBOLS, c.main_codes);
    write_symbols(out, e.in, start, items, item_count, c, c.decoder_lengths,
                  type == LZX_BLOCK_ALIGNED);
    e.blocks_sent++;
}

} // namespace lzx
