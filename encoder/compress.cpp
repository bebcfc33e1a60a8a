/*
 * compress.cpp - the packer's entry points and its block loop
 *
 * The input is parsed in chunks of block_size bytes (the last match of a
 * lazily parsed chunk may run a little over). Consecutive chunks share a
 * block while one tree for them is cheaper than a tree each (see
 * block_split.cpp; a forced block type keeps every chunk a block of its
 * own, so that tests get many blocks). Each block is coded in whichever
 * block form is cheapest; the match finder and the decoder's state (its
 * main lengths and last position) run on from block to block, so a block
 * can point back into earlier ones.
 *
 * Workspace layout, each part aligned to 8 bytes, sized for the largest
 * block so that the layout depends on the level alone:
 *
 *   block_coder                  code lengths, codes, planned passes
 *   finder table                 chain_finder (levels 1-7) or tree_finder
 *                                (levels 8-9) entries, 32-bit each
 *   items                        BLOCK_ITEM_CHUNKS * LZX_ENCODER_BLOCK_SIZE
 *                                items: the block being gathered
 *   optimal parser (8-9 only)    nodes (block size + 1), match counts
 *                                (block size), cached matches
 *                                (CACHED_MATCHES_PER_POSITION * block size
 *                                + LZX_MAX_MATCH)
 *
 * A stream ends where the decoder's end-of-input test stops it (see
 * bit_writer.h). An empty input has no stream: the decoder always yields
 * at least one byte per block, so the caller stores it instead.
 */
#include "lzx_encoder.h"

#include <stddef.h>
#include <string.h>

#include "encoder.h"

namespace lzx {

level_params params_for_level(int32_t level)
{
    // parser, candidates looked at, length that ends the search, passes,
    // lazy limit, good length. Level 6, the default, over the 5 MiB bench
    // corpus against zlib -6 in the same rounds: depth 64, nice 128 and
    // lazy to 128 packed 2,403,502 bytes at 1.01x zlib -6's speed; depth
    // 32, nice 96, lazy limit 32 and good 16 pack 2,418,770 at 1.20x
    // (zlib -9: 2,479,723); depth 16 gave 2,437,862 at 1.35x.
    static constexpr level_params table[] = {
        {parser_kind::greedy, 4, 16, 1, 0, 0},      // 1
        {parser_kind::greedy, 8, 32, 1, 0, 0},      // 2
        {parser_kind::lazy, 8, 32, 1, 16, 8},       // 3
        {parser_kind::lazy, 16, 64, 1, 16, 8},      // 4
        {parser_kind::lazy, 24, 64, 1, 24, 12},     // 5
        {parser_kind::lazy, 32, 96, 1, 32, 16},     // 6
        {parser_kind::lazy, 128, 258, 1, 258, 64},  // 7
        {parser_kind::optimal, 24, 64, 2, 0, 0},    // 8
        {parser_kind::optimal, 96, 258, 3, 0, 0},   // 9
    };
    return table[level - LZX_LEVEL_MIN];
}

namespace {

int32_t clamp_level(int32_t level)
{
    return level < LZX_LEVEL_MIN ? LZX_LEVEL_MIN : level > LZX_LEVEL_MAX ? LZX_LEVEL_MAX : level;
}

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Offsets of the workspace's parts for one level.
struct layout {
    size_t coder, finder, items, nodes, match_counts, matches, total;
};

layout layout_for(int32_t level)
{
    const bool optimal = params_for_level(level).parser == parser_kind::optimal;
    const size_t block = LZX_ENCODER_BLOCK_SIZE;
    const size_t finder_entries =
        optimal ? tree_finder::table_entries() : chain_finder::table_entries();
    layout l{};
    size_t at = 0;
    l.coder = at;
    at = align8(at + sizeof(block_coder));
    l.finder = at;
    at = align8(at + finder_entries * sizeof(uint32_t));
    l.items = at;
    at = align8(at + BLOCK_ITEM_CHUNKS * block * sizeof(uint32_t));
    if (optimal) {
        l.nodes = at;
        at = align8(at + (block + 1) * sizeof(optimal_node));
        l.match_counts = at;
        at = align8(at + block * sizeof(uint16_t));
        l.matches = at;
        at = align8(at +
                    (CACHED_MATCHES_PER_POSITION * block + LZX_MAX_MATCH) * sizeof(found_match));
    }
    l.total = at;
    return l;
}

template <typename T> T *part(void *workspace, size_t offset)
{
    return reinterpret_cast<T *>(static_cast<uint8_t *>(workspace) + offset);
}

// Worst case of one block's trees: two passes of 20 pretree lengths and at
// most one op per length (a change of up to 15 bits, or a run of up to 31
// bits for three or more), the aligned tree and the header.
constexpr uint64_t MAX_BLOCK_OVERHEAD_BITS =
    3 + 24 + 24 + 2 * 4 * LZX_PRETREE_SYMBOLS + uint64_t{LZX_MAIN_SYMBOLS} * 15;
// A literal costs at most 16 bits; a match of three or more bytes at most
// 16 + 18 + 6 bits, so no input byte costs more than 16 bits.
constexpr uint64_t MAX_BITS_PER_BYTE = 16;

} // namespace

} // namespace lzx

using namespace lzx;

namespace lzx {
size_t workspace_bytes(int32_t level) { return layout_for(clamp_level(level)).total; }
int32_t valid_level(int32_t level) { return clamp_level(level); }
} // namespace lzx

extern "C" uint32_t lzx_compress_workspace_size(int32_t level)
{
    return static_cast<uint32_t>(lzx::workspace_bytes(level));
}

extern "C" uint32_t lzx_compress_bound(uint32_t source_length, uint32_t block_size)
{
    if (block_size == 0 || block_size > LZX_ENCODER_BLOCK_SIZE)
        block_size = LZX_ENCODER_BLOCK_SIZE;
    const uint64_t blocks = (uint64_t{source_length} + block_size - 1) / block_size;
    const uint64_t bits = blocks * MAX_BLOCK_OVERHEAD_BITS + source_length * MAX_BITS_PER_BYTE;
    const uint64_t bytes = (bits + 15) / 16 * 2 + 2;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

namespace lzx {

void set_up(encoder &e, void *workspace, int32_t level, const uint8_t *source,
            uint32_t source_length, uint32_t block_size, uint32_t block_type)
{
    const layout l = layout_for(level);
    e = encoder{};
    e.in = source;
    e.in_size = source_length;
    e.params = params_for_level(level);
    e.block_size = block_size == 0 || block_size > LZX_ENCODER_BLOCK_SIZE ? LZX_ENCODER_BLOCK_SIZE
                                                                          : block_size;
    e.forced_type = block_type;
    e.last_position = 1; // what the decoder starts with
    e.coder = part<block_coder>(workspace, l.coder);
    e.block_items = part<uint32_t>(workspace, l.items);
    if (e.params.parser == parser_kind::optimal) {
        e.tree.attach(part<uint32_t>(workspace, l.finder));
        e.nodes = part<optimal_node>(workspace, l.nodes);
        e.match_counts = part<uint16_t>(workspace, l.match_counts);
        e.matches = part<found_match>(workspace, l.matches);
    } else {
        e.chain.attach(part<uint32_t>(workspace, l.finder), source_length);
    }
    for (uint8_t &length : e.coder->decoder_lengths)
        length = 0;
    e.coder->decoder_has_tree = false;
}

void send_held(encoder &e, bit_writer &out, block_loop &b)
{
    encode_block(e, out, e.block_items, b.held_count, b.block_start, b.held_bytes);
    b.block_start += b.held_bytes;
    b.held_count = b.held_bytes = 0;
}

bool run_blocks(encoder &e, bit_writer &out, block_loop &b, bool all,
                void (*drain)(void *), void *context)
{
    const bool optimal = e.params.parser == parser_kind::optimal;
    const uint32_t item_capacity = BLOCK_ITEM_CHUNKS * LZX_ENCODER_BLOCK_SIZE;
    while (all ? b.pos < e.in_size : e.in_size - b.pos >= e.block_size + LOOKAHEAD) {
        const uint32_t limit =
            e.in_size - b.pos > e.block_size ? b.pos + e.block_size : e.in_size;
        e.items = e.block_items + b.held_count;
        uint32_t chunk_count = 0;
        const uint32_t end = optimal ? parse_optimal(e, b.pos, limit, &chunk_count)
                                     : parse_greedy_or_lazy(e, b.pos, limit, &chunk_count);
        const uint32_t chunk_bytes = end - b.pos;
        b.pos = end;

        // Room for the next chunk must remain behind this one.
        const bool may_join = e.forced_type == LZX_BLOCK_CHOOSE &&
                              b.held_count + chunk_count + e.block_size <= item_capacity &&
                              b.held_bytes + chunk_bytes <= MAX_BLOCK_BYTES;
        bool sent = false;
        if (!chunk_joins_block(e, b.held_count, chunk_count, may_join)) {
            const uint32_t *chunk = e.items;
            send_held(e, out, b);
            memmove(e.block_items, chunk, chunk_count * sizeof(uint32_t));
            sent = true;
        }
        b.held_count += chunk_count;
        b.held_bytes += chunk_bytes;
        if (e.forced_type != LZX_BLOCK_CHOOSE) {
            send_held(e, out, b);
            sent = true;
        }
        if (out.overflowed())
            return false;
        if (sent && drain != nullptr)
            drain(context);
    }
    return true;
}

} // namespace lzx

extern "C" uint32_t lzx_compress_with(const uint8_t *source, uint32_t source_length,
                                      uint8_t *destination, uint32_t destination_capacity,
                                      const lzx_compress_options *options, void *workspace)
{
    if (source == nullptr || source_length == 0 || destination == nullptr ||
        options == nullptr || workspace == nullptr || options->block_type > LZX_BLOCK_ALIGNED)
        return 0;
    encoder e;
    set_up(e, workspace, clamp_level(options->level), source, source_length,
           options->block_size, options->block_type);
    bit_writer out(destination, destination_capacity);
    block_loop b{};
    if (!run_blocks(e, out, b, true, nullptr, nullptr))
        return 0;
    if (b.held_count != 0)
        send_held(e, out, b);
    out.finish();
    return out.overflowed() ? 0 : out.bytes_written();
}

extern "C" uint32_t lzx_compress(const uint8_t *source, uint32_t source_length,
                                 uint8_t *destination, uint32_t destination_capacity,
                                 int32_t level, void *workspace)
{
    const lzx_compress_options options{level, LZX_BLOCK_CHOOSE, 0};
    return lzx_compress_with(source, source_length, destination, destination_capacity,
                             &options, workspace);
}
