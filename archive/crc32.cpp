/*
 * crc32.cpp - CRC-32 of entry headers and member data
 *
 * The standard reflected CRC-32 (polynomial 0xEDB88320). Every unpacked
 * byte goes through it, and one byte per step through a single table runs
 * at about the speed of the decoder itself (some 340 MB/s in the 32-bit
 * module), which would make the check cost as much as the unpacking. So
 * the bulk is taken eight bytes per step ("slicing by 8"): eight tables,
 * where table k is the register after shifting a byte and then k zero
 * bytes through it, let the eight bytes' contributions be looked up
 * independently and combined with xor. The result is the same CRC, bit for
 * bit; the head and tail bytes take the one-table step.
 */
#include "lzx.h"

#include <cstring>

namespace {

/*
 * entry[0][b]: the register after shifting the byte b through it, low bit
 * first (eight rounds of "shift right, xor the polynomial when the bit
 * shifted out was 1"). entry[k][b]: the same followed by k zero bytes,
 * that is entry[k - 1][b] shifted once more by one byte. Built at compile
 * time; 8 KiB of read-only data.
 */
struct crc_tables_t {
    uint32_t entry[8][256];

    constexpr crc_tables_t() : entry()
    {
        for (uint32_t byte = 0; byte < 256; byte++) {
            uint32_t value = byte;
            for (int round = 0; round < 8; round++)
                value = (value >> 1) ^ ((value & 1u) != 0 ? 0xEDB88320u : 0u);
            entry[0][byte] = value;
        }
        for (int k = 1; k < 8; k++)
            for (uint32_t byte = 0; byte < 256; byte++) {
                uint32_t previous = entry[k - 1][byte];
                entry[k][byte] = (previous >> 8) ^ entry[0][previous & 0xFFu];
            }
    }
};

constexpr crc_tables_t crc_tables;
static_assert(crc_tables.entry[0][1] == 0x77073096u, "CRC-32 table");
static_assert(crc_tables.entry[0][255] == 0x2D02EF8Du, "CRC-32 table");

inline uint32_t step_byte(uint32_t value, uint8_t byte)
{
    return (value >> 8) ^ crc_tables.entry[0][(value ^ byte) & 0xFFu];
}

inline uint32_t load_le32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Eight bytes at once: the first four fold into the register, and each
// byte's contribution comes from the table of the bytes that follow it.
inline uint32_t step_eight(uint32_t value, const uint8_t *p)
{
    uint32_t low = value ^ load_le32(p);
    uint32_t high = load_le32(p + 4);
    return crc_tables.entry[7][low & 0xFFu] ^ crc_tables.entry[6][(low >> 8) & 0xFFu] ^
           crc_tables.entry[5][(low >> 16) & 0xFFu] ^ crc_tables.entry[4][low >> 24] ^
           crc_tables.entry[3][high & 0xFFu] ^ crc_tables.entry[2][(high >> 8) & 0xFFu] ^
           crc_tables.entry[1][(high >> 16) & 0xFFu] ^ crc_tables.entry[0][high >> 24];
}

} // namespace

extern "C" uint32_t lzx_crc32(const void *data, uint32_t length, uint32_t crc)
{
    if (length == 0)
        return crc;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    const uint8_t *end = bytes + length;
    uint32_t value = ~crc;
    for (; end - bytes >= 8; bytes += 8)
        value = step_eight(value, bytes);
    for (; bytes < end; bytes++)
        value = step_byte(value, *bytes);
    return ~value;
}
