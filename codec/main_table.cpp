/*
 * main_table.cpp - building the decoder's main-tree table (main_table.h)
 *
 * Built the way libdeflate builds its tables, straight from the lengths:
 *
 *   verdict       first, from the code space the lengths take (the Kraft
 *                 sum), so nothing is written for a code the decoder
 *                 refuses;
 *   order         a counting sort puts the symbols in canonical order;
 *   direct part   the codes of length 1, 2, ... 11 are written at their
 *                 bit-reversed code into a table that starts 2 entries
 *                 long and doubles (a memcpy of itself) before each next
 *                 length, so every code lands in all 2^(11 - L) entries
 *                 with its low L bits without a stride loop;
 *   subtables     the codes longer than 11 bits, by prefix, each subtable
 *                 as small as its codes allow.
 *
 * The bit-reversed code is counted on directly: the next canonical code
 * adds 1, which in reversed form clears the leading ones and sets the
 * highest zero bit.
 *
 * About 3.1 us for a busy main tree (lzx-bench's table line), against
 * 4.5 us for lzx_make_decode_table plus about 2 us to repack its entries
 * as the decoder used to.
 */
#include "main_table.h"

#include <array>
#include <cstring>

namespace lzx {

namespace {

constexpr uint32_t DIRECT = 1u << MAIN_TABLE_BITS;

// Each symbol's entry without its code length: the symbol, and the extra
// bits a match brings (as a verbatim block sends them).
constexpr std::array<uint32_t, LZX_MAIN_SYMBOLS> make_entry_templates()
{
    std::array<uint32_t, LZX_MAIN_SYMBOLS> entry{};
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++) {
        uint32_t extra = 0;
        uint32_t before_aligned = 0;
        if (s >= LZX_FIRST_MATCH_SYMBOL) {
            const uint32_t info = match_info[s - LZX_FIRST_MATCH_SYMBOL];
            const uint32_t position_extra = match_position_extra(info);
            extra = position_extra + match_length_extra(info);
            if (position_extra >= 3)
                before_aligned = position_extra - 3;
        }
        entry[s] = before_aligned << 26 | s << 16 | extra << (WHOLE_SYMBOL_LOW ? 0 : 8);
    }
    return entry;
}

// What an entry gains per bit of code length: the code's bits, the whole
// symbol's bits (in bits 0-5 and 8-13, one or the other) and, for a match
// with an aligned code, the bits in front of that code.
constexpr std::array<uint32_t, LZX_MAIN_SYMBOLS> make_length_factors()
{
    std::array<uint32_t, LZX_MAIN_SYMBOLS> factor{};
    for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
        factor[s] = s >= LZX_FIRST_MATCH_SYMBOL &&
                            match_position_extra(match_info[s - LZX_FIRST_MATCH_SYMBOL]) >= 3
                        ? 0x04000101u
                        : 0x101u;
    return factor;
}

constexpr std::array<uint32_t, LZX_MAIN_SYMBOLS> entry_templates = make_entry_templates();
constexpr std::array<uint32_t, LZX_MAIN_SYMBOLS> length_factors = make_length_factors();

inline uint32_t make_entry(uint32_t symbol, uint32_t length)
{
    return entry_templates[symbol] + length * length_factors[symbol];
}

inline uint32_t highest_bit(uint32_t v) { return 31u - static_cast<uint32_t>(__builtin_clz(v)); }

// The reversed code of `length` bits that follows `code` in canonical order.
inline uint32_t next_reversed(uint32_t code, uint32_t length)
{
    uint32_t bit = 1u << highest_bit(code ^ ((1u << length) - 1));
    return (code & (bit - 1)) | bit;
}

// count[L]: the symbols whose code is L bits long (0: no code).
struct length_counts {
    std::array<uint32_t, LZX_MAX_CODE_LENGTH + 1> count{};

    explicit length_counts(const uint8_t *lengths)
    {
        for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
            count[lengths[s] <= LZX_MAX_CODE_LENGTH ? lengths[s] : 0]++;
    }

    // Code space taken by the codes of 1 to max_length bits, in units of
    // 2^-max_length of the whole.
    uint32_t space(uint32_t max_length) const
    {
        uint32_t taken = 0;
        for (uint32_t length = 1; length <= max_length; length++)
            taken += count[length] << (max_length - length);
        return taken;
    }
};

// Symbols with a code of 1 to max_length bits, in canonical order: by
// length, and by symbol within a length; count[L] codes of length L.
struct canonical_order {
    std::array<uint32_t, LZX_MAX_CODE_LENGTH + 1> count{};
    std::array<uint16_t, LZX_MAIN_SYMBOLS> sorted;

    canonical_order(const uint8_t *lengths, const length_counts &counts, uint32_t max_length)
    {
        std::array<uint32_t, LZX_MAX_CODE_LENGTH + 1> next{};
        for (uint32_t length = 1; length <= max_length; length++) {
            count[length] = counts.count[length];
            if (length < max_length)
                next[length + 1] = next[length] + count[length];
        }
        for (uint32_t s = 0; s < LZX_MAIN_SYMBOLS; s++)
            if (uint32_t length = lengths[s]; length != 0 && length <= max_length)
                sorted[next[length]++] = static_cast<uint16_t>(s);
    }
};

// Writes the codes of 1 to 11 bits into the direct part; returns the
// reversed code after the last one (0 when they filled the space) and
// leaves *symbol behind the last symbol placed.
uint32_t fill_direct(const canonical_order &order, const uint16_t **symbol, uint32_t *table)
{
    uint32_t code = 0, end = 2;
    for (uint32_t length = 1;; length++) {
        for (uint32_t n = order.count[length]; n > 0; n--) {
            table[code] = make_entry(*(*symbol)++, length);
            if (code == end - 1) { // all ones: the code space is full
                for (; end < DIRECT; end <<= 1)
                    std::memcpy(table + end, table, end * sizeof *table);
                return 0;
            }
            code = next_reversed(code, length);
        }
        if (length == MAIN_TABLE_BITS)
            return code;
        std::memcpy(table + end, table, end * sizeof *table);
        end <<= 1;
    }
}

// Writes the codes of 12 to 16 bits into subtables, starting at the
// reversed 11-bit code `code` (the first code no short code took).
void fill_subtables(canonical_order &order, const uint16_t *symbol, uint32_t code,
                    uint32_t *table)
{
    uint32_t length = MAIN_TABLE_BITS + 1;
    uint32_t prefix = DIRECT; // none yet
    uint32_t start = 0, next_free = DIRECT, index_bits = 0;
    for (;;) {
        while (order.count[length] == 0)
            length++;
        if ((code & (DIRECT - 1)) != prefix) {
            // A new prefix: its codes are the next ones in canonical order
            // and fill its subtree, so it needs the least b for which the
            // codes of up to 11 + b bits still to place cover 2^b entries.
            prefix = code & (DIRECT - 1);
            index_bits = length - MAIN_TABLE_BITS;
            uint32_t space = order.count[length];
            while (space < (1u << index_bits)) {
                index_bits++;
                space = 2 * space + order.count[MAIN_TABLE_BITS + index_bits];
            }
            start = next_free;
            next_free += 1u << index_bits;
            table[prefix] = MAIN_SUBTABLE_FLAG | start << 16 | index_bits << 8 | MAIN_TABLE_BITS;
        }
        const uint32_t entry = make_entry(*symbol++, length);
        const uint32_t stride = 1u << (length - MAIN_TABLE_BITS);
        for (uint32_t i = code >> MAIN_TABLE_BITS; i < (1u << index_bits); i += stride)
            table[start + i] = entry;
        if (code == (1u << length) - 1)
            return; // all ones: the last code
        code = next_reversed(code, length);
        order.count[length]--;
    }
}

} // namespace

int build_main_table(const uint8_t *lengths, uint32_t *table)
{
    // The verdict of lzx_make_decode_table: short codes alone exactly
    // full, or else all codes exactly full.
    const length_counts counts(lengths);
    const uint32_t short_space = counts.space(LZX_MAIN_TABLE_BITS);
    if (short_space > 1u << LZX_MAIN_TABLE_BITS)
        return 0;
    const bool long_codes = short_space < 1u << LZX_MAIN_TABLE_BITS;
    if (long_codes && counts.space(LZX_MAX_CODE_LENGTH) != 1u << LZX_MAX_CODE_LENGTH)
        return 0;

    canonical_order order(lengths, counts,
                          long_codes ? LZX_MAX_CODE_LENGTH : LZX_MAIN_TABLE_BITS);
    const uint16_t *symbol = order.sorted.data();
    uint32_t code = fill_direct(order, &symbol, table);
    if (code != 0) // the direct part did not fill the space
        fill_subtables(order, symbol, code, table);
    return 1;
}

} // namespace lzx
