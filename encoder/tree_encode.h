/*
 * tree_encode.h - sending the main tree's code lengths through the pretree
 *
 * The decoder holds the previous block's main lengths and takes the new
 * ones as changes, in two passes (symbols 0-255, then 256-767), each pass
 * with a pretree of its own. A pass is planned first, so that the block
 * coder knows its exact cost before it picks a block type, and written
 * afterwards.
 */
#ifndef LZX_TREE_ENCODE_H
#define LZX_TREE_ENCODE_H

#include <stdint.h>

#include "bit_writer.h"
#include "lzx_codec.h"

namespace lzx {

// The larger pass covers the 512 match symbols.
constexpr uint32_t MAX_PASS_SYMBOLS = LZX_MAIN_SYMBOLS - LZX_FIRST_MATCH_SYMBOL;

// One planned pass. Each op is a pretree symbol (bits 0-7) with its field
// (bits 8-15) and, for a 19, the second symbol (bits 16-23).
struct length_pass {
    uint32_t op_count;
    uint32_t ops[MAX_PASS_SYMBOLS];
    uint8_t pretree_lengths[LZX_PRETREE_SYMBOLS];
    uint16_t pretree_codes[LZX_PRETREE_SYMBOLS];
    uint32_t bits; // the whole pass: 20 pretree lengths and every op
};

// Plans the cheapest pass found for main symbols [first, end) that turns
// `held` (what the decoder holds) into `wanted`. first is 0 or 256. Each
// round re-prices the plan with the pretree of the round before; a price
// estimate can do with fewer than a pass that is sent.
constexpr uint32_t PLANNING_ROUNDS = 4;
void plan_length_pass(const uint8_t *held, const uint8_t *wanted, uint32_t first,
                      uint32_t end, length_pass &pass, uint32_t rounds = PLANNING_ROUNDS);

void write_length_pass(bit_writer &out, const length_pass &pass, uint32_t first);

} // namespace lzx

#endif
