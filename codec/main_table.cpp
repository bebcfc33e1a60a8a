/*
 * main_table.cpp - building the decoder's main-tree table (main_table.h)
 *
 * Built the way libdeflate builds its tables, straight from the lengths:
 *
 *   verdict       first, from the code space the lengths take (the Kraft
 *                 sum), so nothing is written for a code the decoder
 *                 refuses;
 *   order         a counting sort puts the symbols' entries, made as
 *                 they are sorted, in canonical order;
 *   direct part   the codes of length 1, 2, ... 11 are written at their
 *                 bit-reversed code into a table that starts 2 entries
 *                 long and doubles (a memcpy of itself) before each next
 *                 length, so every code lands in all 2^(11 - L) entries
 *                 with its low L bits without a stride loop;
 *   subtables     the codes longer than 11 bits, by prefix, each subtable
 *                 as small as its codes allow.
 *
 * What bounds the speed is chains of steps that wait for each other, so
 * none is longer than it must be: the codes are counted in canonical
 * order with one add each and reversed by a table apart from the count
 * (counting on in reversed form took a bit scan and four more steps per
 * code), and the counting sort runs over both halves of the symbols at
 * once with a count array each. Eight lengths of 0 in a row, common in a
 * main tree, are skipped with one test. About 2.0 us for the soundfx.boot
 * sample's main trees and 2.3 us for a busy tree of 768 codes, against
 * 2.6 and 3.0 us before (x86-64; native32 1.2x faster on the sample's
 * trees, the busy tree as before); lzx_make_decode_table takes 4.5 us.
 */
#include "main_table.h"

#include "bit_reverse.h"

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

// `bias`: 0, or LOOKUP_BIAS for a tree without 1-bit codes.
inline uint32_t make_entry(uint32_t symbol, uint32_t length, uint32_t bias)
{
    return entry_templates[symbol] + length * length_factors[symbol] - bias;
}

// Eight lengths at once: a main tree leaves many symbols without a code,
// often eight in a row, and such words are skipped whole.
inline uint64_t length_word(const uint8_t *lengths, uint32_t s)
{
    uint64_t word;
    std::memcpy(&word, lengths + s, sizeof word);
    return word;
}

// A length as a count's index: above 16 is no code, like 0.
inline uint32_t code_length(uint8_t length) { return length <= LZX_MAX_CODE_LENGTH ? length : 0; }

// The symbols are counted and sorted as two halves side by side, each
// with its own counts: the increment of a count that the previous symbol
// has just raised waits for that store, and two halves make two such
// chains that run at once (four made no gain).
constexpr uint32_t HALF = LZX_MAIN_SYMBOLS / 2;
static_assert(HALF % 8 == 0, "halves are read eight lengths at a time");

using per_length = std::array<uint32_t, LZX_MAX_CODE_LENGTH + 1>;

// Whether neither half has a code among the eight symbols from `s` on.
inline bool none_coded(const uint8_t *lengths, uint32_t s)
{
    return (length_word(lengths, s) | length_word(lengths, HALF + s)) == 0;
}

// count[L]: the symbols whose code is L bits long (0: no code), in all
// and in the first half.
struct length_counts {
    per_length count{}, first_half{};

    explicit length_counts(const uint8_t *lengths)
    {
        per_length second_half{};
        for (uint32_t s = 0; s < HALF; s += 8) {
            if (none_coded(lengths, s))
                continue;
            for (uint32_t k = s; k < s + 8; k++) {
                first_half[code_length(lengths[k])]++;
                second_half[code_length(lengths[HALF + k])]++;
            }
        }
        for (uint32_t length = 1; length <= LZX_MAX_CODE_LENGTH; length++)
            count[length] = first_half[length] + second_half[length];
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

// The entries of the symbols with a code of 1 to max_length bits, in
// canonical order: by length, and by symbol within a length; count[L]
// codes of length L. Made while sorting, so that placing them in the
// table is a plain copy.
struct canonical_order {
    per_length count{};
    // Two slots behind, where each half drops its symbols without a code.
    std::array<uint32_t, LZX_MAIN_SYMBOLS + 2> sorted;

    canonical_order(const uint8_t *lengths, const length_counts &counts, uint32_t max_length,
                    uint32_t bias)
    {
        // Where the next symbol of each length goes, from either half.
        per_length first{}, second{};
        first[0] = LZX_MAIN_SYMBOLS;
        second[0] = LZX_MAIN_SYMBOLS + 1;
        uint32_t start = 0;
        for (uint32_t length = 1; length <= max_length; length++) {
            count[length] = counts.count[length];
            first[length] = start;
            second[length] = start + counts.first_half[length];
            start += count[length];
        }
        for (uint32_t s = 0; s < HALF; s += 8) {
            if (none_coded(lengths, s))
                continue;
            for (uint32_t k = s; k < s + 8; k++) {
                place(lengths, k, max_length, bias, first);
                place(lengths, HALF + k, max_length, bias, second);
            }
        }
    }

    void place(const uint8_t *lengths, uint32_t symbol, uint32_t max_length, uint32_t bias,
               per_length &next)
    {
        const uint32_t length = lengths[symbol];
        const bool coded = length != 0 && length <= max_length;
        const uint32_t slot = coded ? length : 0;
        sorted[next[slot]] = make_entry(symbol, slot, bias);
        next[slot] += coded;
    }
};

// Writes the codes of 1 to 11 bits into the direct part; returns the
// code after the last one (0 when they filled the space) and
// leaves *entry behind the last entry placed. The codes are counted in
// their own order and each is reversed on its own, so that the count is
// one add per code and not a chain through the reversing.
uint32_t fill_direct(const canonical_order &order, const uint32_t **entry, uint32_t *table)
{
    uint32_t code = 0, end = 2;
    for (uint32_t length = 1;; length++) {
        const uint32_t n = order.count[length];
        for (uint32_t i = 0; i < n; i++)
            table[reverse_bits(code + i, length)] = (*entry)[i];
        *entry += n;
        code += n;
        if (code == end) { // the code space is full
            for (; end < DIRECT; end <<= 1)
                std::memcpy(table + end, table, end * sizeof *table);
            return 0;
        }
        if (length == MAIN_TABLE_BITS)
            return code;
        std::memcpy(table + end, table, end * sizeof *table);
        end <<= 1;
        code <<= 1;
    }
}

// Writes the codes of 12 to 16 bits into subtables, starting at the
// 11-bit code `code` (the first code no short code took), counted in
// their own order as in fill_direct.
void fill_subtables(const canonical_order &order, const uint32_t *entry, uint32_t code,
                    uint32_t *table)
{
    uint32_t length = MAIN_TABLE_BITS;
    uint32_t prefix = DIRECT; // none yet
    uint32_t start = 0, next_free = DIRECT, index_bits = 0;
    for (;;) {
        do {
            length++;
            code <<= 1;
        } while (order.count[length] == 0);
        const uint32_t extra = length - MAIN_TABLE_BITS;
        for (uint32_t n = order.count[length]; n > 0; n--) {
            if (code >> extra != prefix) {
                // A new prefix: its codes are the next ones in canonical
                // order and fill its subtree, so it needs the least b for
                // which the codes of up to 11 + b bits still to place
                // cover 2^b entries.
                prefix = code >> extra;
                index_bits = extra;
                uint32_t space = n;
                while (space < (1u << index_bits)) {
                    index_bits++;
                    space = 2 * space + order.count[MAIN_TABLE_BITS + index_bits];
                }
                start = next_free;
                next_free += 1u << index_bits;
                table[reverse_bits(prefix, MAIN_TABLE_BITS)] =
                    MAIN_SUBTABLE_FLAG | start << 16 | index_bits << 8 | MAIN_TABLE_BITS;
            }
            const uint32_t stride = 1u << extra;
            for (uint32_t i = reverse_bits(code & (stride - 1), extra); i < (1u << index_bits);
                 i += stride)
                table[start + i] = *entry;
            entry++;
            if (code == (1u << length) - 1)
                return; // all ones: the last code
            code++;
        }
    }
}

} // namespace

int build_main_table(const uint8_t *lengths, uint32_t *table, bool biased, uint32_t *bias)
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

    const uint32_t low_bias = biased && counts.count[1] == 0 ? LOOKUP_BIAS : 0;
    if (bias != nullptr)
        *bias = low_bias;
    canonical_order order(lengths, counts,
                          long_codes ? LZX_MAX_CODE_LENGTH : LZX_MAIN_TABLE_BITS, low_bias);
    const uint32_t *entry = order.sorted.data();
    const uint32_t code = fill_direct(order, &entry, table);
    if (code != 0) // the direct part did not fill the space
        fill_subtables(order, entry, code, table);
    return 1;
}

} // namespace lzx
