/*
 * decode_table.cpp - canonical Huffman decode tables
 *
 * A table lets the decoder read a code by looking at the next `table_bits`
 * stream bits at once. It has two parts in one array of 16-bit entries:
 *
 *   direct part   entries 0 .. 2^table_bits - 1, indexed by the next
 *                 table_bits stream bits with the first stream bit in index
 *                 bit 0 (so a code's bits stand in the index reversed). A
 *                 code of length L <= table_bits fills every entry whose low
 *                 L bits are its reversed code: 2^(table_bits - L) copies of
 *                 its symbol.
 *   node part     entries 2^table_bits and up. A code longer than
 *                 table_bits starts at the direct entry of its first
 *                 table_bits bits, which holds a node number n; node n has
 *                 its children at entries 2n (next bit 0) and 2n + 1 (next
 *                 bit 1). Nodes are numbered from 2^(table_bits - 1) up in
 *                 the order they are made, so they pack tightly behind the
 *                 direct part.
 *
 * An entry below symbol_count is a symbol, anything else a node number;
 * that is unambiguous because 2^(table_bits - 1) >= symbol_count.
 *
 * Codes are handed out in canonical order, shortest first and by symbol
 * within a length, by walking a position p through the code space. Long
 * codes count p in units of 2^-16 of a direct entry so that the same walk
 * can place codes of up to 16 bits.
 *
 * The builder reports whether the code is complete; the decoder refuses any
 * other. A complete code never needs more than symbol_count nodes, so a
 * table of LZX_DECODE_TABLE_ENTRIES entries holds every complete code, and
 * the builder stops with 0 rather than make a node past that capacity: a
 * hostile length list can never make it write outside the table.
 */
#include "lzx_codec.h"

#include <array>

#include "bit_reverse.h"

namespace {

using lzx::reverse_bits;

struct table_builder {
    uint32_t symbol_count;
    uint32_t table_bits;
    const uint8_t *lengths;
    uint16_t *table;
    uint32_t capacity;    // entries the caller's table holds
    uint32_t direct_size; // 2^table_bits
};

/*
 * The symbols in canonical order: by code length, and by symbol within a
 * length. A counting sort puts them in `sorted` in two passes over the
 * lengths, instead of one pass per length; symbols of length L are
 * sorted[start[L]] up to sorted[start[L + 1]]. Tables of more symbols than
 * the sort has room for (none that the decoder builds) are scanned one
 * length at a time instead.
 */
struct canonical_order {
    static constexpr uint32_t SORT_LIMIT = 1024;
    bool is_sorted = false;
    std::array<uint32_t, LZX_MAX_CODE_LENGTH + 2> start{};
    std::array<uint16_t, SORT_LIMIT> sorted;

    explicit canonical_order(const table_builder &b)
    {
        if (b.symbol_count > SORT_LIMIT)
            return;
        std::array<uint32_t, LZX_MAX_CODE_LENGTH + 2> count{};
        for (uint32_t s = 0; s < b.symbol_count; s++)
            count[code_length(b, s)]++;
        for (uint32_t length = 1; length <= LZX_MAX_CODE_LENGTH; length++)
            start[length + 1] = start[length] + count[length];
        std::array<uint32_t, LZX_MAX_CODE_LENGTH + 2> next = start;
        for (uint32_t s = 0; s < b.symbol_count; s++)
            if (uint32_t length = code_length(b, s); length != 0)
                sorted[next[length]++] = static_cast<uint16_t>(s);
        is_sorted = true;
    }

    // Lengths above 16 give no code, like 0.
    static uint32_t code_length(const table_builder &b, uint32_t symbol)
    {
        uint32_t length = b.lengths[symbol];
        return length <= LZX_MAX_CODE_LENGTH ? length : 0;
    }

    // Calls place(symbol) for every symbol of `length` in order, while it
    // returns true; returns false when place stopped the walk.
    template <typename Place>
    bool each_of_length(const table_builder &b, uint32_t length, Place place) const
    {
        if (is_sorted) {
            for (uint32_t i = start[length]; i < start[length + 1]; i++)
                if (!place(uint32_t{sorted[i]}))
                    return false;
            return true;
        }
        for (uint32_t s = 0; s < b.symbol_count; s++)
            if (b.lengths[s] == length && !place(s))
                return false;
        return true;
    }
};

// Places every code of length 1 to table_bits in the direct part.
// Returns false as soon as a code would pass the end of the code space
// (that code is not written); *position is where the walk stopped.
bool place_short_codes(const table_builder &b, const canonical_order &order,
                       uint32_t *position)
{
    uint32_t p = 0;
    uint32_t step = b.direct_size >> 1;
    for (uint32_t length = 1; length <= b.table_bits; length++, step >>= 1) {
        bool fits = order.each_of_length(b, length, [&](uint32_t symbol) {
            uint32_t index = reverse_bits(p, b.table_bits);
            p += step;
            if (p > b.direct_size)
                return false;
            for (uint32_t fill = 1u << length; index < b.direct_size; index += fill)
                b.table[index] = static_cast<uint16_t>(symbol);
            return true;
        });
        if (!fits)
            return false;
    }
    *position = p;
    return true;
}

// Walks (and where needed grows) the tree under the direct entry of the
// code at `p`, returning the entry that the code's last bit leads to, or
// -1 when a node would not fit in the table.
int32_t reserve_long_code(const table_builder &b, uint32_t p, uint32_t length,
                          uint32_t *next_node)
{
    uint32_t entry = reverse_bits(p >> 16, b.table_bits);
    for (uint32_t d = 0; d < length - b.table_bits; d++) {
        if (b.table[entry] == 0) {
            uint32_t node = *next_node;
            if (2 * node + 1 >= b.capacity)
                return -1;
            b.table[2 * node] = 0;
            b.table[2 * node + 1] = 0;
            b.table[entry] = static_cast<uint16_t>(node);
            *next_node = node + 1;
        }
        // An over-full code can lead through an entry that already holds
        // a symbol; whatever the value, the child must lie in the table.
        uint32_t child = 2u * b.table[entry] + ((p >> (15 - d)) & 1);
        if (child >= b.capacity)
            return -1;
        entry = child;
    }
    return static_cast<int32_t>(entry);
}

// Places the codes longer than table_bits, continuing the walk from the
// short codes' end. Returns 1 when the code space ends exactly full.
int place_long_codes(const table_builder &b, const canonical_order &order, uint32_t short_end)
{
    // The direct entries no short code owns become free roots.
    for (uint32_t k = short_end; k < b.direct_size; k++)
        b.table[reverse_bits(k, b.table_bits)] = 0;

    uint32_t p = short_end << 16;
    const uint32_t full = b.direct_size << 16;
    uint32_t step = 1u << 15;
    uint32_t next_node = b.direct_size >> 1;
    for (uint32_t length = b.table_bits + 1; length <= LZX_MAX_CODE_LENGTH;
         length++, step >>= 1) {
        bool fits = order.each_of_length(b, length, [&](uint32_t symbol) {
            int32_t entry = reserve_long_code(b, p, length, &next_node);
            if (entry < 0)
                return false;
            b.table[entry] = static_cast<uint16_t>(symbol);
            p += step;
            return p <= full;
        });
        if (!fits)
            return 0;
    }
    return p == full ? 1 : 0;
}

} // namespace

extern "C" int lzx_make_decode_table(uint32_t symbol_count, uint32_t table_bits,
                                     const uint8_t *lengths, uint16_t *table)
{
    const table_builder b{symbol_count, table_bits, lengths, table,
                          LZX_DECODE_TABLE_ENTRIES(symbol_count, table_bits),
                          1u << table_bits};
    const canonical_order order(b);
    uint32_t short_end = 0;
    if (!place_short_codes(b, order, &short_end))
        return 0;
    if (short_end == b.direct_size)
        return 1; // every code fits the direct part; longer ones get none
    return place_long_codes(b, order, short_end);
}
