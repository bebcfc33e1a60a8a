/*
 * encoder.h - the packer's state for one call, shared by its parts
 *
 * compress.cpp lays the state out in the caller's workspace and runs the
 * block loop: parse a chunk of input into items (parse_lazy.cpp or
 * parse_optimal.cpp), decide whether it joins the block being gathered
 * (block_split.cpp), and code each finished block (block_encode.cpp,
 * which sends the main tree through tree_encode.cpp). Nothing here
 * outlives one call.
 */
#ifndef LZX_ENCODER_STATE_H
#define LZX_ENCODER_STATE_H

#include <stdint.h>

#include "bit_writer.h"
#include "encoder_internal.h"
#include "match_finder.h"
#include "tree_encode.h"

namespace lzx {

enum class parser_kind { greedy, lazy, optimal };

// What a level does: which parser, how many match candidates it looks
// at, the length at which it stops looking, and how many times the
// optimal parser re-prices a block with the codes of its previous pass.
// The lazy parser looks one byte further only while its match is shorter
// than lazy_limit, and with a quarter of the depth once it is `good`.
struct level_params {
    parser_kind parser;
    uint32_t depth;
    uint32_t nice;
    uint32_t passes;
    uint32_t lazy_limit;
    uint32_t good;
};

level_params params_for_level(int32_t level);

// A node of the optimal parser's graph: the cheapest known way to reach
// one position of the block, the item that ends there, and the last
// position the decoder holds after that path.
struct optimal_node {
    uint32_t cost;
    uint32_t item;
    uint32_t last_position;
};

// The optimal parser's matches per block position are gathered once and
// priced on every pass: counts[i] matches for position i, stored one
// after another in `matches`. Room for this many per position on average.
constexpr uint32_t CACHED_MATCHES_PER_POSITION = 8;

// The code lengths and codes of one block, and what the decoder holds.
struct block_coder {
    uint8_t decoder_lengths[LZX_MAIN_SYMBOLS]; // main lengths the decoder holds
    bool decoder_has_tree;
    uint32_t main_frequencies[LZX_MAIN_SYMBOLS];
    uint32_t aligned_frequencies[LZX_ALIGNED_SYMBOLS];
    uint8_t main_lengths[LZX_MAIN_SYMBOLS];
    uint16_t main_codes[LZX_MAIN_SYMBOLS];
    uint8_t aligned_lengths[LZX_ALIGNED_SYMBOLS];
    uint16_t aligned_codes[LZX_ALIGNED_SYMBOLS];
    length_pass passes[2];

    // For the block splitter: the symbol counts of the block being
    // gathered and of the chunk just parsed, and lengths to price them.
    uint32_t held_frequencies[LZX_MAIN_SYMBOLS];
    uint32_t chunk_frequencies[LZX_MAIN_SYMBOLS];
    uint32_t merged_frequencies[LZX_MAIN_SYMBOLS];
    uint8_t held_lengths[LZX_MAIN_SYMBOLS];
    uint8_t chunk_lengths[LZX_MAIN_SYMBOLS];
    uint8_t merged_lengths[LZX_MAIN_SYMBOLS];
    // The held block's price, kept from the chunk that made it: its
    // symbols under held_lengths, and its tree against decoder_lengths.
    uint64_t held_symbol_bits;
    uint64_t held_tree_bits;
    bool held_symbols_priced;
    bool held_tree_priced;
};

// A block gathers up to this many chunks' worth of items, and at most
// MAX_BLOCK_BYTES of input (well inside the 24-bit block length; a
// stream's window holds the block being gathered whole).
constexpr uint32_t BLOCK_ITEM_CHUNKS = 4;
constexpr uint32_t MAX_BLOCK_BYTES = 1u << 20;

struct encoder {
    const uint8_t *in;
    uint32_t in_size;
    level_params params;
    uint32_t block_size;
    uint32_t forced_type; // 0: choose per block
    uint32_t blocks_sent;

    // The last position as the decoder will hold it where parsing stands.
    uint32_t last_position;

    chain_finder chain;
    tree_finder tree;

    uint32_t *block_items; // the block being gathered: BLOCK_ITEM_CHUNKS chunks
    uint32_t *items;       // where the parser writes its chunk, inside block_items

    // Optimal parser only.
    optimal_node *nodes;  // block_size + 1
    uint16_t *match_counts; // block_size
    found_match *matches; // CACHED_MATCHES_PER_POSITION * block_size + LZX_MAX_MATCH

    block_coder *coder;
};

// Parses from `start`, stopping once `limit` is reached or passed (a last
// match may run over it, never past the input's end). Returns the end;
// *count receives the number of items written to e.items.
uint32_t parse_greedy_or_lazy(encoder &e, uint32_t start, uint32_t limit, uint32_t *count);
uint32_t parse_optimal(encoder &e, uint32_t start, uint32_t limit, uint32_t *count);

// Counts the main-tree symbols of the items into `frequencies`.
void count_main_symbols(const uint32_t *items, uint32_t count, uint32_t *frequencies);

// Whether the chunk of `chunk_count` items just parsed (at e.items, behind
// the `held_count` items of the block being gathered) is cheaper sent in
// the same block than in a block of its own; never when !may_join. Keeps
// the counts of the block that the chunk ends up in.
bool chunk_joins_block(encoder &e, uint32_t held_count, uint32_t chunk_count, bool may_join);

// Codes one block of `length` input bytes from `start`; may mark rare
// matches in `items` to be sent as literals (LITERAL_RUN_FLAG).
void encode_block(encoder &e, bit_writer &out, uint32_t *items, uint32_t item_count,
                  uint32_t start, uint32_t length);

// The workspace's size at `level`, and the level clamped to the valid
// range.
size_t workspace_bytes(int32_t level);
int32_t valid_level(int32_t level);

// Lays the encoder out in `workspace` for the `source_length` bytes at
// `source` (a stream's window: the bytes so far).
void set_up(encoder &e, void *workspace, int32_t level, const uint8_t *source,
            uint32_t source_length, uint32_t block_size, uint32_t block_type);

// Where the block loop stands: parsing has reached `pos`; the block being
// gathered starts at block_start and holds held_count items for
// held_bytes bytes.
struct block_loop {
    uint32_t pos;
    uint32_t block_start;
    uint32_t held_count;
    uint32_t held_bytes;
};

// A stream parses a chunk only with this much input behind the chunk's
// end, so that its matches and the lazy parser's looks ahead see what
// they would see in the whole input, and the stream comes out as
// lzx_compress makes it.
constexpr uint32_t LOOKAHEAD = 4096;

// Parses chunks up to the input's end (`all`) or while LOOKAHEAD bytes
// stay behind the next chunk, sending every block that ends; `drain`
// (may be null) takes the finished words after each block. False when
// the destination overflowed.
bool run_blocks(encoder &e, bit_writer &out, block_loop &b, bool all, void (*drain)(void *),
                void *context);

// Sends the block being gathered.
void send_held(encoder &e, bit_writer &out, block_loop &b);

} // namespace lzx

#endif
