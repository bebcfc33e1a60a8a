/*
 * crc32.cpp - CRC-32 of entry headers and member data
 *
 * The standard reflected CRC-32 (polynomial 0xEDB88320), one byte per
 * step through a 256-entry table. Archives are small next to the time
 * spent decoding them, so slicing-by-N would buy nothing worth its tables.
 */
#include "lzx.h"

namespace {

/* crc_table[b] is the CRC register after shifting the byte b through it,
 * low bit first: eight rounds of "shift right, xor the polynomial when the
 * bit shifted out was 1". Built at compile time. */
struct crc_table_t {
    uint32_t entry[256];

    constexpr crc_table_t() : entry()
    {
        for (uint32_t byte = 0; byte < 256; byte++) {
            uint32_t value = byte;
            for (int round = 0; round < 8; round++)
                value = (value >> 1) ^ ((value & 1u) != 0 ? 0xEDB88320u : 0u);
            entry[byte] = value;
        }
    }
};

constexpr crc_table_t crc_table;
static_assert(crc_table.entry[1] == 0x77073096u, "CRC-32 table");
static_assert(crc_table.entry[255] == 0x2D02EF8Du, "CRC-32 table");

} // namespace

extern "C" uint32_t lzx_crc32(const void *data, uint32_t length, uint32_t crc)
{
    if (length == 0)
        return crc;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint32_t value = ~crc;
    for (uint32_t i = 0; i < length; i++)
        value = (value >> 8) ^ crc_table.entry[(value ^ bytes[i]) & 0xFFu];
    return ~value;
}
