// Independent checks of a decode table, shared by the tests and the fuzz
// targets: the verdict a length list must get, and reading every code back
// through the table the way the decoder walks it.
#ifndef LZX_TEST_DECODE_TABLE_CHECK_H
#define LZX_TEST_DECODE_TABLE_CHECK_H

#include <cstdint>
#include <utility>
#include <vector>

#include "lzx_stream_writer.h"
#include "main_table.h"

namespace lzx_test {

// Space taken by the codes of lengths 1..max_length, in units of 2^-16.
inline uint64_t code_space(const uint8_t *lengths, uint32_t count, uint32_t max_length)
{
    uint64_t space = 0;
    for (uint32_t s = 0; s < count; s++)
        if (lengths[s] != 0 && lengths[s] <= max_length)
            space += 1u << (16 - lengths[s]);
    return space;
}

// What the builder must answer: 1 when the short codes alone fill the code
// space exactly, or else when all codes together do.
inline int expected_verdict(const uint8_t *lengths, uint32_t count, uint32_t table_bits)
{
    uint64_t short_space = code_space(lengths, count, table_bits);
    if (short_space >= 65536)
        return short_space == 65536;
    return code_space(lengths, count, 16) == 65536;
}

// Reads one code (given most significant bit first) through the table:
// the direct entry, then one bit per node. Returns the symbol and the
// number of bits it took, or {count, 0} when the walk leaves the table.
inline std::pair<uint32_t, uint32_t> read_code(const uint16_t *table, uint32_t capacity,
                                               uint32_t count, uint32_t table_bits,
                                               const uint8_t *lengths, uint32_t code,
                                               uint32_t code_length)
{
    auto stream_bit = [&](uint32_t i) {
        return i < code_length ? (code >> (code_length - 1 - i)) & 1 : 0;
    };
    uint32_t index = 0;
    for (uint32_t i = 0; i < table_bits; i++)
        index |= stream_bit(i) << i;
    uint32_t entry = table[index];
    if (entry < count)
        return {entry, lengths[entry]};
    uint32_t used = table_bits;
    while (entry >= count) {
        if (2 * entry + 1 >= capacity || used > 16)
            return {count, 0};
        entry = table[2 * entry + stream_bit(used++)];
    }
    return {entry, used};
}

// The first symbol whose code does not read back as itself with its own
// length, or `count` when all do. When the short codes fill the code space,
// longer lengths have no code and are not checked.
inline uint32_t first_unreadable_code(const uint16_t *table, uint32_t capacity, uint32_t count,
                                      uint32_t table_bits, const uint8_t *lengths)
{
    const uint32_t longest =
        code_space(lengths, count, table_bits) == 65536 ? table_bits : 16;
    auto codes = canonical_codes(lengths, count);
    for (uint32_t s = 0; s < count; s++) {
        if (lengths[s] == 0 || lengths[s] > longest)
            continue;
        auto [symbol, used] =
            read_code(table, capacity, count, table_bits, lengths, codes[s], lengths[s]);
        if (symbol != s || used != lengths[s])
            return s;
    }
    return count;
}

// The same for the decoder's own main-tree table (main_table.h): every
// code, followed by zero bits and by one bits, must look up an entry of
// its symbol with its length, its whole-match bits and the bits before an
// aligned code, tell literal from match by the literal limit, and no lookup may
// leave the table's `capacity` entries. When the short codes fill the
// code space, longer lengths have no code and are not checked.
inline uint32_t first_unreadable_main_code(const uint32_t *table, uint32_t capacity,
                                           const uint8_t *lengths)
{
    constexpr uint32_t count = LZX_MAIN_SYMBOLS, bits = LZX_MAIN_TABLE_BITS;
    const uint32_t longest = code_space(lengths, count, bits) == 65536 ? bits : 16;
    auto codes = canonical_codes(lengths, count);
    for (uint32_t s = 0; s < count; s++) {
        const uint32_t length = lengths[s];
        if (length == 0 || length > longest)
            continue;
        for (uint32_t fill : {0u, 1u}) {
            uintptr_t stream = fill ? ~uintptr_t{0} << length : 0; // bit i: stream bit i
            for (uint32_t i = 0; i < length; i++)
                if ((codes[s] >> (length - 1 - i)) & 1)
                    stream |= uintptr_t{1} << i;
            uint32_t entry = table[stream & ((1u << lzx::MAIN_TABLE_BITS) - 1)];
            if (entry & lzx::MAIN_SUBTABLE_FLAG) {
                uint32_t index = ((entry >> 16) & 0x7fff) +
                                 (static_cast<uint32_t>(stream >> lzx::MAIN_TABLE_BITS) &
                                  ((1u << ((entry >> 8) & 0xf)) - 1));
                if (index >= capacity)
                    return s;
                entry = table[index];
            }
            uint32_t extra = 0, before_aligned = 0;
            if (s >= 256) {
                uint32_t position_extra = lzx::match_position_extra(lzx::match_info[s - 256]);
                extra = position_extra + lzx::match_length_extra(lzx::match_info[s - 256]);
                if (position_extra >= 3)
                    before_aligned = length + position_extra - 3;
            }
            if (lzx::entry_symbol(entry) != s || lzx::entry_code_bits(entry) != length ||
                lzx::entry_symbol_bits(entry) != length + extra ||
                lzx::entry_bits_before_aligned(entry) != before_aligned ||
                (entry & lzx::MAIN_SUBTABLE_FLAG) != 0 || (s < 256) != (entry < lzx::MAIN_LITERAL_LIMIT))
                return s;
        }
    }
    return count;
}

} // namespace lzx_test

#endif
