/*
 * main_table.h - the decoder's own table for the main tree
 *
 * lzx_make_decode_table builds the general table (16-bit entries, a node
 * per long-code bit). The decoder's hot loop reads the main tree through
 * this one instead: one 32-bit entry tells the symbol, the bits its code
 * takes and, for a match, the bits of the whole match (code, position
 * extra bits, length extra bits), so a verbatim match is dropped from the
 * bit buffer with a single shift and its fields are cut from a saved copy.
 *
 * Layout, one uint32_t per entry:
 *
 *   direct part   entries 0 .. 2047, indexed by the next 11 stream bits
 *                 (first stream bit in index bit 0), as in the general
 *                 table. 11 bits, not the general table's 12: half the
 *                 table stays in the first-level cache beside the output
 *                 and the window the matches read (x86-64: literal-heavy
 *                 +8%, text +7%, module +2%; 10 bits gave literal-heavy
 *                 2% more and executable 3% less).
 *   subtables     behind the direct part. Every 11-bit prefix that starts
 *                 codes longer than 11 bits gets a subtable of 2^b entries
 *                 indexed by the b stream bits after the prefix; b is the
 *                 least that holds all codes under the prefix (at most 5).
 *
 *   symbol entry  bits 0-5    64-bit builds: bits of the whole symbol,
 *                             the code's length plus for a match its
 *                             position and length extra bits (as a
 *                             verbatim block sends them);
 *                             32-bit builds: the code's length
 *                 bits 8-13   the other of the two
 *                 bits 16-25  the symbol (0-255 literal, 256-767 match)
 *                 bits 26-30  for a match whose position has 3 or more
 *                             extra bits: the bits in front of its
 *                             aligned code in an aligned block (code and
 *                             verbatim position bits); else 0. Known from
 *                             the entry, the shift to the aligned code
 *                             need not wait for the match's slot data.
 *   subtable      bit 31 set; bits 16-30 the subtable's first entry,
 *   pointer       bits 8-11 its index bits b
 *
 * A literal's two counts are the same, so in either build the low byte is
 * what a literal drops. The shift by the low byte is one instruction (the
 * shift's count ignores the bits above), so it goes where the build's
 * loop shifts most: a 64-bit buffer drops a whole verbatim match at once,
 * as it drops a literal, and looks the next code up from that shift
 * before it knows which of the two the symbol was; a 32-bit buffer drops
 * a match's code first and refills before its fields.
 *
 * The zero entry is literal 0 taking no bits: an empty first tree (a
 * reuse block before any tree) reads like that.
 *
 * The builder answers exactly as lzx_make_decode_table does for the main
 * tree's shape (768 symbols, 12 bits), whatever this table's own width:
 * 1 when the codes of up to 12 bits alone fill the code space (longer
 * lengths then have no code), or else when all codes of up to 16 bits do;
 * 0 otherwise, and then it has written nothing. For a result of 1 both
 * tables read every code to the same symbol; the tests and the fuzz target
 * prove both.
 */
#ifndef LZX_MAIN_TABLE_H
#define LZX_MAIN_TABLE_H

#include <stdint.h>

#include <array>

#include "lzx_codec.h"
#include "bit_reader.h"

namespace lzx {

constexpr uint32_t MAIN_TABLE_BITS = 11;
constexpr uint32_t MAIN_SUBTABLE_FLAG = 1u << 31;
constexpr uint32_t MAIN_LITERAL_LIMIT = 256u << 16; // entries below are literals

// Codes in canonical order are sorted by length, so a prefix whose codes
// all have L bits holds 2^(L - 11) of them in as many entries, and only a
// prefix where the length changes can hold fewer codes than entries: at
// most four such, of at most 4, 8, 16 and 32 entries. So the subtables
// take at most one entry per symbol plus 60.
constexpr uint32_t MAIN_SUBTABLE_ENTRIES = LZX_MAIN_SYMBOLS + 60;
constexpr uint32_t MAIN_TABLE_ENTRIES = (1u << MAIN_TABLE_BITS) + MAIN_SUBTABLE_ENTRIES;

// Whether the low byte holds the whole symbol's bits (else the code's).
constexpr bool WHOLE_SYMBOL_LOW = sizeof(uintptr_t) == 8;
constexpr uint32_t ENTRY_LOW_MASK = 8 * sizeof(uintptr_t) - 1;

// The low field's mask is the one a shift of the bit buffer applies by
// itself (the bits above it are 0 up to bit 7), so the compiler drops it
// from a shift's count.
inline uint32_t entry_code_bits(uint32_t entry)
{
    return WHOLE_SYMBOL_LOW ? (entry >> 8) & 0x3f : entry & ENTRY_LOW_MASK;
}
// In a table built with a bias (below), the low field counts `BIAS` bits
// fewer than it stands for.
template <uint32_t BIAS = 0> inline uint32_t entry_symbol_bits(uint32_t entry)
{
    return WHOLE_SYMBOL_LOW ? (entry & ENTRY_LOW_MASK) + BIAS : (entry >> 8) & 0x3f;
}
inline uint32_t entry_symbol(uint32_t entry) { return (entry >> 16) & 0x3ff; }
inline uint32_t entry_bits_before_aligned(uint32_t entry) { return entry >> 26; }

// The entry for the code at the front of `bits` (at least 16 of them
// valid, or as many as the code has).
LZX_INLINE uint32_t main_lookup(const uint32_t *table, uintptr_t bits)
{
    uint32_t entry = table[bits & ((1u << MAIN_TABLE_BITS) - 1)];
    if (__builtin_expect((entry & MAIN_SUBTABLE_FLAG) != 0, 0)) {
        uint32_t index_bits = (entry >> 8) & 0xf;
        uint32_t index = static_cast<uint32_t>(bits >> MAIN_TABLE_BITS) & ((1u << index_bits) - 1);
        entry = table[((entry >> 16) & 0x7fff) + index];
    }
    return entry;
}

/*
 * The biased table of the 64-bit loop. A load from an index scaled by the
 * entry size takes a cycle more than one from a plain byte offset (5
 * against 4 on the machine measured), and the lookup is the loop's chain:
 * entry, shift, mask, load, entry. So a table may be built with every
 * low field LOOKUP_BIAS bits short of the bits it stands for: the buffer
 * shifted by that field holds the next code's index already multiplied
 * by 4, the entry's byte offset, under one mask, and one more shift, off
 * the chain, gives the buffer as it stands after the symbol (literals
 * +5-10%). A code of 1 bit cannot take the bias; a tree with one is built
 * without it.
 */
constexpr uint32_t LOOKUP_BIAS = WHOLE_SYMBOL_LOW ? 2 : 0;
static_assert(!WHOLE_SYMBOL_LOW || (1u << LOOKUP_BIAS) == sizeof(uint32_t),
              "a shift by the bias multiplies an index by the entry's size");

// The entry for the code at the front of `bits`, from the buffer shifted
// BIAS bits less than that (BIAS 0 or LOOKUP_BIAS, as the table was built).
template <uint32_t BIAS> LZX_INLINE uint32_t main_lookup_from(const uint32_t *table, uintptr_t pre)
{
    if (BIAS == 0)
        return main_lookup(table, pre);
    constexpr uintptr_t offset_mask = uintptr_t{(1u << MAIN_TABLE_BITS) - 1} << BIAS;
    uint32_t entry;
    memcpy(&entry, reinterpret_cast<const uint8_t *>(table) + (pre & offset_mask), sizeof entry);
    if (__builtin_expect((entry & MAIN_SUBTABLE_FLAG) != 0, 0)) {
        uint32_t index_bits = (entry >> 8) & 0xf;
        uint32_t index = static_cast<uint32_t>(pre >> (MAIN_TABLE_BITS + BIAS)) & ((1u << index_bits) - 1);
        entry = table[((entry >> 16) & 0x7fff) + index];
    }
    return entry;
}

/*
 * A match symbol m (0-511) as one word, so one load serves a match:
 *   bits 0-15   position base of slot m % 32
 *   bits 16-19  position extra bits
 *   bits 20-23  length extra bits
 *   bits 24-31  length base of slot m / 32, plus 3
 */
constexpr std::array<uint32_t, 512> make_match_info()
{
    std::array<uint32_t, 512> info{};
    const uint32_t base[16] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192};
    for (uint32_t m = 0; m < 512; m++) {
        uint32_t slot = m % LZX_POSITION_SLOTS, length_slot = m / LZX_POSITION_SLOTS;
        uint32_t position_extra = slot < 2 ? 0 : (slot - 2) / 2;
        uint32_t position_base = slot < 2 ? slot : (2u + (slot & 1)) << position_extra;
        uint32_t length_extra = length_slot < 2 ? 0 : (length_slot - 2) / 2;
        info[m] = position_base | position_extra << 16 | length_extra << 20 |
                  (base[length_slot] + LZX_MIN_MATCH) << 24;
    }
    return info;
}

inline constexpr std::array<uint32_t, 512> match_info = make_match_info();

constexpr uint32_t match_position_base(uint32_t info) { return info & 0xffff; }
constexpr uint32_t match_position_extra(uint32_t info) { return (info >> 16) & 0xf; }
constexpr uint32_t match_length_extra(uint32_t info) { return (info >> 20) & 0xf; }
constexpr uint32_t match_length_base(uint32_t info) { return info >> 24; }

// Builds the table from the 768 main-tree lengths (0 or above 16: no
// code); `table` holds MAIN_TABLE_ENTRIES. Returns 1 or 0 as
// lzx_make_decode_table does for the same lengths. With `biased`, the
// table is built with LOOKUP_BIAS where the tree allows it, and *bias
// tells the bias it was built with (0 or LOOKUP_BIAS).
int build_main_table(const uint8_t *lengths, uint32_t *table, bool biased = false,
                     uint32_t *bias = nullptr);

} // namespace lzx

#endif
