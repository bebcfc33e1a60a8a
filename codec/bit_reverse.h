/*
 * bit_reverse.h - a code's bits in reverse order
 *
 * Huffman codes are sent first bit first, and the decode tables are
 * indexed by the stream's next bits with the first in index bit 0, so the
 * table builders place each code at its bits reversed.
 */
#ifndef LZX_BIT_REVERSE_H
#define LZX_BIT_REVERSE_H

#include <stdint.h>

#include <array>

namespace lzx {

constexpr std::array<uint8_t, 256> make_reversed_bytes()
{
    std::array<uint8_t, 256> reversed{};
    for (uint32_t v = 0; v < 256; v++)
        for (uint32_t i = 0; i < 8; i++)
            if (v & (1u << i))
                reversed[v] = static_cast<uint8_t>(reversed[v] | (0x80u >> i));
    return reversed;
}

// reversed_bytes[v]: the eight bits of v in reverse order.
inline constexpr std::array<uint8_t, 256> reversed_bytes = make_reversed_bytes();

// The low `bits` bits of `value` (1 <= bits <= 16), in reverse order.
inline uint32_t reverse_bits(uint32_t value, uint32_t bits)
{
    const uint32_t reversed = uint32_t{reversed_bytes[value & 0xff]} << 8 |
                              reversed_bytes[(value >> 8) & 0xff];
    return reversed >> (16 - bits);
}

} // namespace lzx

#endif
