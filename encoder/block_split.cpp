/*
 * block_split.cpp - where one block ends and the next begins
 *
 * The input is parsed in chunks of the block size, but a chunk need not
 * be a block of its own: every block pays for its trees, and data whose
 * statistics hold steady (long runs, say, where a chunk holds only a few
 * hundred items) is cheaper sent under one tree for several chunks. Data
 * whose statistics shift is cheaper with a tree fitted to each part.
 *
 * So each chunk is priced both ways with Huffman codes built from the
 * symbol counts: the block gathered so far and the chunk as two blocks
 * (the chunk's tree sent as changes to the block's, or no tree at all when
 * the block's tree already codes every symbol the chunk uses), against
 * one block holding both. Extra bits are the same either way and left
 * out. The tree prices are exact pretree plans, so the choice sees what a
 * tree really costs after the delta coding, which is often far less than
 * its size.
 */
#include <string.h>

#include "encoder.h"
#include "huffman_encode.h"

namespace lzx {

namespace {

constexpr uint32_t MAX_MAIN_LENGTH = 16;
constexpr uint32_t ESTIMATE_ROUNDS = 2;

uint64_t tree_bits(const uint8_t *held, const uint8_t *wanted, length_pass &scratch)
{
    plan_length_pass(held, wanted, 0, LZX_FIRST_MATCH_SYMBOL, scratch, ESTIMATE_ROUNDS);
    uint64_t bits = scratch.bits;
    plan_length_pass(held, wanted, LZX_FIRST_MATCH_SYMBOL, LZX_MAIN_SYMBOLS, scratch,
                     ESTIMATE_ROUNDS);
    return bits + scratch.bits;
}

// Bits of the symbols under the code built for them; fills `lengths`.
uint64_t coded_bits(const uint32_t *frequencies, uint8_t *lengths)
{
    build_code_lengths(frequencies, LZX_MAIN_SYMBOLS, MAX_MAIN_LENGTH, lengths);
    uint64_t bits = 0;
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
        bits += uint64_t{frequencies[s]} * lengths[s];
    return bits;
}

// The chunk under the block's own code, or UINT64_MAX when that code
// lacks a symbol the chunk uses.
uint64_t bits_under(const uint32_t *frequencies, const uint8_t *lengths)
{
    uint64_t bits = 0;
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++) {
        if (frequencies[s] == 0)
            continue;
        if (lengths[s] == 0)
            return UINT64_MAX;
        bits += uint64_t{frequencies[s]} * lengths[s];
    }
    return bits;
}

} // namespace

bool chunk_joins_block(encoder &e, uint32_t held_count, uint32_t chunk_count, bool may_join)
{
    block_coder &c = *e.coder;
    if (held_count == 0 || !may_join) {
        count_main_symbols(e.items, chunk_count, c.held_frequencies);
        c.held_symbols_priced = c.held_tree_priced = false;
        return held_count == 0;
    }
    count_main_symbols(e.items, chunk_count, c.chunk_frequencies);
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
        c.merged_frequencies[s] = c.held_frequencies[s] + c.chunk_frequencies[s];

    // The block gathered so far was priced when its last chunk was: its
    // code stays, and so does its tree's price unless a block went out
    // since and changed the lengths the decoder holds. Level 6 over the
    // bench corpus at 256 KiB a file (callgrind): the splitter took 39.5 M
    // of 270 M instructions pricing every part afresh, 33.4 M of 264 M so.
    length_pass &scratch = c.passes[0];
    if (!c.held_symbols_priced)
        c.held_symbol_bits = coded_bits(c.held_frequencies, c.held_lengths);
    if (!c.held_tree_priced)
        c.held_tree_bits = tree_bits(c.decoder_lengths, c.held_lengths, scratch);
    const uint64_t held = c.held_symbol_bits + c.held_tree_bits;
    const uint64_t chunk_symbols = coded_bits(c.chunk_frequencies, c.chunk_lengths);
    uint64_t chunk = chunk_symbols + tree_bits(c.held_lengths, c.chunk_lengths, scratch);
    const uint64_t reused = bits_under(c.chunk_frequencies, c.held_lengths);
    if (reused < chunk)
        chunk = reused;
    const uint64_t merged_symbols = coded_bits(c.merged_frequencies, c.merged_lengths);
    const uint64_t merged_tree = tree_bits(c.decoder_lengths, c.merged_lengths, scratch);

    if (merged_symbols + merged_tree > held + chunk) {
        // The held block goes out; the chunk, with its code, is held next.
        memcpy(c.held_frequencies, c.chunk_frequencies, sizeof c.held_frequencies);
        memcpy(c.held_lengths, c.chunk_lengths, sizeof c.held_lengths);
        c.held_symbol_bits = chunk_symbols;
        c.held_symbols_priced = true;
        c.held_tree_priced = false;
        return false;
    }
    memcpy(c.held_frequencies, c.merged_frequencies, sizeof c.held_frequencies);
    memcpy(c.held_lengths, c.merged_lengths, sizeof c.held_lengths);
    c.held_symbol_bits = merged_symbols;
    c.held_tree_bits = merged_tree;
    c.held_symbols_priced = c.held_tree_priced = true;
    return true;
}

} // namespace lzx
