/*
 * encoder_internal.h - what the packer's own files share
 *
 * A block is first parsed into items, then coded. An item is one 32-bit
 * word, so a block of parsed input costs four bytes per item at most:
 *
 *   literal   bit 31 clear, the byte in bits 0-7
 *   match     bit 31 set, length - 3 in bits 16-23, the position (how far
 *             back, 1 to 65535) in bits 0-15; position 0 stands for "the
 *             last position", sent as position slot 0; bit 30 set when
 *             the block coder sends the match's bytes as literals
 *
 * Positions and lengths are sent as slots plus extra bits (lzx_codec.h).
 */
#ifndef LZX_ENCODER_INTERNAL_H
#define LZX_ENCODER_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "lzx_codec.h"

namespace lzx {

// The match finders index their links by position modulo this; one more
// than the farthest distance, so a link is overwritten only once its
// position has left the window.
constexpr uint32_t WINDOW_SIZE = LZX_MAX_POSITION + 1;
constexpr uint32_t WINDOW_MASK = WINDOW_SIZE - 1;
constexpr uint32_t NO_POSITION = 0xffffffffu;

constexpr uint32_t MATCH_FLAG = 0x80000000u;
// Set on a match by the block coder alone: send its bytes as literals.
constexpr uint32_t LITERAL_RUN_FLAG = 0x40000000u;

constexpr uint32_t literal_item(uint8_t byte) { return byte; }
constexpr uint32_t match_item(uint32_t length, uint32_t position)
{
    return MATCH_FLAG | (length - LZX_MIN_MATCH) << 16 | position;
}
constexpr bool is_match(uint32_t item) { return (item & MATCH_FLAG) != 0; }
constexpr uint32_t item_length(uint32_t item)
{
    return is_match(item) ? ((item >> 16) & 0xff) + LZX_MIN_MATCH : 1;
}
constexpr uint32_t item_position(uint32_t item) { return item & 0xffff; }

// The slot of a position (1 to 65535) or of a length minus 3 (0 to 255):
// values below 4 are their own slot, above that two slots per power of
// two, told apart by the bit below the top one.
inline uint32_t slot_of(uint32_t value)
{
    if (value < 4)
        return value;
    uint32_t top = 31u - static_cast<uint32_t>(__builtin_clz(value));
    return 2 * top + ((value >> (top - 1)) & 1);
}

constexpr uint32_t main_symbol(uint32_t position_slot, uint32_t length_slot)
{
    return LZX_FIRST_MATCH_SYMBOL + position_slot + LZX_POSITION_SLOTS * length_slot;
}

// How many bytes at a and b agree, up to `limit`. Reads nothing past
// a + limit or b + limit.
inline uint32_t match_length(const uint8_t *a, const uint8_t *b, uint32_t limit)
{
    uint32_t n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Eight bytes per step; the lowest differing byte is the first one.
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y)) / 8;
        n += 8;
    }
#endif
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

} // namespace lzx

#endif
