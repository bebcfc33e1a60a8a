/*
 * tables.cpp - the constant tables of the LZX normal method
 *
 * Match positions and lengths are sent as a slot number plus extra bits:
 * slot k covers lzx_position_base[k] and the 2^lzx_position_extra[k] - 1
 * values above it, so each base is the previous base plus the previous
 * slot's span. The values are written out so they can be read against a
 * stream dump; the checks below prove them against that rule at compile
 * time.
 */
#include "lzx_codec.h"

extern "C" {

extern constexpr uint32_t lzx_position_base[32] = {
    0,    1,    2,    3,    4,     6,     8,     12,    16,    24,   32,
    48,   64,   96,   128,  192,   256,   384,   512,   768,   1024, 1536,
    2048, 3072, 4096, 6144, 8192,  12288, 16384, 24576, 32768, 49152,
};

extern constexpr uint8_t lzx_position_extra[32] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
};

extern constexpr uint32_t lzx_bit_mask[16] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f,
    0x00ff, 0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff,
};

extern constexpr uint8_t lzx_delta_mod17[34] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
};

} // extern "C"

namespace {

constexpr bool slots_tile_the_range()
{
    for (int slot = 1; slot < 32; slot++) {
        if (lzx_position_base[slot] !=
            lzx_position_base[slot - 1] + (1u << lzx_position_extra[slot - 1]))
            return false;
        if (slot >= 2 && lzx_position_extra[slot] != (slot - 2) / 2)
            return false;
    }
    return true;
}

constexpr bool masks_and_deltas_hold()
{
    for (int n = 0; n < 16; n++)
        if (lzx_bit_mask[n] != (1u << n) - 1)
            return false;
    for (int i = 0; i < 34; i++)
        if (lzx_delta_mod17[i] != i % 17)
            return false;
    return true;
}

static_assert(slots_tile_the_range(), "slot bases must follow their extra bits");
static_assert(lzx_position_base[31] + (1u << lzx_position_extra[31]) - 1 == LZX_MAX_POSITION,
              "the last position slot must reach the window's far end");
static_assert(lzx_position_base[15] + (1u << lzx_position_extra[15]) - 1 + LZX_MIN_MATCH ==
                  LZX_MAX_MATCH,
              "length slot 15 must reach the longest match");
static_assert(masks_and_deltas_hold());

} // namespace
