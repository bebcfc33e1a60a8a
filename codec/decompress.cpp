/*
 * decompress.cpp - decoder for the LZX normal method
 *
 * A stream is a run of blocks. Each block names its type and the number of
 * bytes it produces, and (except a reuse block) sends the main tree's 768
 * code lengths as changes to the previous block's lengths, themselves
 * coded with a small pretree. The main tree codes literals (0-255) and
 * matches (256-767: position slot in the low 5 bits, length slot above).
 * Matches reach up to 65535 bytes back into the output itself: the whole
 * result is decoded in one pass straight into the caller's buffer, so
 * there is no separate window.
 *
 * Why it is fast. Every code is read through a direct table of the tree's
 * first 6, 7 or 12 bits, so almost every symbol costs one table access;
 * only codes longer than that walk the table's node part a bit at a time.
 * The bit buffer is a machine word refilled several 16-bit words at once
 * (bit_reader.h), so on x86-64 a whole match, code and extra fields, comes
 * from one refill. While the output is at least one longest match plus a
 * word away from the destination's end, symbols are decoded by a loop that
 * checks no output bounds and copies matches eight bytes at a time; near
 * the end a careful loop takes over that stores byte by byte.
 *
 * Safety. The stream is outside input, so the decoder keeps three promises
 * whatever it contains: it never stores a byte at or past
 * destination_length, never reads the source at or past source_length
 * (words past the end read as zero), and stops as soon as the output
 * position passes destination_length. The last keeps the work bounded by
 * the destination's size (a reuse block over an empty tree produces bytes
 * without consuming bits) and keeps an overrun from counting on until it
 * wraps around to the expected total. For every stream that fits its
 * destination the result is unchanged.
 */
#include "lzx_codec.h"
#include "lzx_decode.h"

#include "bit_reader.h"

#include <array>
#include <cstring>

namespace {

using lzx::bit_reader;

constexpr uint32_t FIRST_MATCH_SYMBOL = 256;
constexpr uint32_t MIN_MATCH_LENGTH = 3;
constexpr uint32_t MAX_MATCH_LENGTH = 258;

// Bits one match can take: a 16-bit code, 11 plain bits and a 7-bit
// aligned code (or 14 plain bits), and 6 bits of length.
constexpr uint32_t MAX_SYMBOL_BITS = 16 + 18 + 6;
constexpr bool WIDE_BUFFER = lzx::REFILL_GUARANTEE >= MAX_SYMBOL_BITS;

// Room the fast loop needs behind the output position: the longest match
// plus the overshoot of its eight-byte copies.
constexpr uint32_t FAST_ROOM = MAX_MATCH_LENGTH + 16;

// A tree's code lengths and the decode table built from them.
template <uint32_t SYMBOLS, uint32_t TABLE_BITS> struct tree {
    // The lengths start at 0 (the main tree's are sent as changes). The
    // table is read only after a build that gave 1 has written every entry
    // a code can reach, except the main table's direct part, which a first
    // reuse block reads empty: main_tree keeps that part zeroed in `packed`.
    std::array<uint8_t, SYMBOLS> lengths{};
    std::array<uint16_t, LZX_DECODE_TABLE_ENTRIES(SYMBOLS, TABLE_BITS)> table;

    bool build()
    {
        return lzx_make_decode_table(SYMBOLS, TABLE_BITS, lengths.data(),
                                     table.data()) == 1;
    }

    // A symbol from at least 16 valid bits: one direct lookup, then one bit
    // per node for codes longer than the direct part.
    uint32_t decode(bit_reader &in) const
    {
        uint32_t entry = table[static_cast<uint32_t>(in.peek()) & lzx_bit_mask[TABLE_BITS]];
        if (entry < SYMBOLS) {
            in.consume(lengths[entry]);
            return entry;
        }
        in.consume(TABLE_BITS);
        do {
            entry = table[2 * entry + static_cast<uint32_t>(in.peek() & 1)];
            in.consume(1);
        } while (entry >= SYMBOLS);
        return entry;
    }
};

using pretree = tree<LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS>;
using aligned_tree = tree<LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS>;

/*
 * The main tree also keeps its direct part packed, one 32-bit entry per
 * index, so the hot loop learns a symbol and its code length from one
 * load instead of two dependent ones:
 *
 *   bits 0-7    the code's length in bits (0 for the empty first tree)
 *   bits 8-23   the symbol, or for a long code the node number
 *   bit 31      set: a long code; walk the node part from that node
 *
 * A literal's entry is below LITERAL_LIMIT, so one comparison tells the
 * common case from the rest.
 */
struct main_tree : tree<LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS> {
    static constexpr uint32_t LONG_CODE = 1u << 31;
    static constexpr uint32_t LITERAL_LIMIT = FIRST_MATCH_SYMBOL << 8;
    std::array<uint32_t, 1u << LZX_MAIN_TABLE_BITS> packed{};

    bool build_packed()
    {
        if (!build())
            return false;
        for (uint32_t i = 0; i < packed.size(); i++) {
            uint32_t entry = table[i];
            packed[i] = entry < LZX_MAIN_SYMBOLS ? entry << 8 | lengths[entry]
                                                 : LONG_CODE | entry << 8;
        }
        return true;
    }

    // The packed entry under the next code; needs its first 12 bits valid.
    uint32_t lookup(const bit_reader &in) const
    {
        return packed[static_cast<uint32_t>(in.peek()) & lzx_bit_mask[LZX_MAIN_TABLE_BITS]];
    }

    // Consumes the code whose entry `lookup` gave and returns its symbol;
    // a long code needs 16 valid bits.
    uint32_t finish(bit_reader &in, uint32_t entry) const
    {
        if (!(entry & LONG_CODE)) {
            in.consume(entry & 0xff);
            return entry >> 8;
        }
        in.consume(LZX_MAIN_TABLE_BITS);
        entry = (entry & ~LONG_CODE) >> 8;
        do {
            entry = table[2 * entry + static_cast<uint32_t>(in.peek() & 1)];
            in.consume(1);
        } while (entry >= LZX_MAIN_SYMBOLS);
        return entry;
    }

    uint32_t decode_packed(bit_reader &in) const { return finish(in, lookup(in)); }
};

// (old - change) mod 17, taken properly: a 19 run whose second symbol is
// 18 or 19 can ask for a change past the table's lower end.
uint8_t apply_change(uint8_t old, uint32_t change)
{
    int32_t index = int32_t{old} - static_cast<int32_t>(change) + 17;
    if (index < 0)
        index += 17;
    return lzx_delta_mod17[index];
}

// One pass of main-tree lengths, [first, end), sent as changes through a
// freshly sent pretree. `fix` is 1 in the first pass and 0 in the second:
// the first pass's runs are one longer. A run is cut at the pass's end.
bool read_length_pass(bit_reader &in, main_tree &main, uint32_t first, uint32_t end,
                      uint32_t fix)
{
    pretree pre;
    for (auto &length : pre.lengths)
        length = static_cast<uint8_t>(in.read(4));
    if (!pre.build())
        return false;

    uint8_t *lengths = main.lengths.data();
    uint32_t i = first;
    while (i < end) {
        in.ensure(16);
        uint32_t symbol = pre.decode(in);
        uint32_t run;
        uint8_t value = 0;
        if (symbol < 17) {
            lengths[i] = apply_change(lengths[i], symbol);
            i++;
            continue;
        } else if (symbol == 17) {
            run = 3 + fix + in.read(4);
        } else if (symbol == 18) {
            run = 19 + fix + in.read(6 - fix);
        } else {
            run = 3 + fix + in.read(1);
            in.ensure(16);
            value = apply_change(lengths[i], pre.decode(in));
        }
        for (uint32_t stop = i + run < end ? i + run : end; i < stop; i++)
            lengths[i] = value;
    }
    return true;
}

bool read_main_tree(bit_reader &in, main_tree &main)
{
    return read_length_pass(in, main, 0, 256, 1) &&
           read_length_pass(in, main, 256, LZX_MAIN_SYMBOLS, 0) && main.build_packed();
}

bool read_aligned_tree(bit_reader &in, aligned_tree &aligned)
{
    for (auto &length : aligned.lengths)
        length = static_cast<uint8_t>(in.read(3));
    return aligned.build();
}

// Copies a match whose source lies `position` bytes back inside the
// output, with room for FAST_ROOM bytes at `to`. Copies run from ascending
// addresses so that a match may read what it has just written (a short
// position repeats its bytes). Most matches are short, so the first two
// eight-byte steps are taken without asking; the steps may write up to 15
// bytes past the match, which later output overwrites.
inline void copy_match_fast(uint8_t *to, uint32_t position, uint32_t length)
{
    const uint8_t *from = to - position;
    uint8_t *end = to + length;
    if (position >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        to += 16;
        from += 16;
        while (to < end) {
            std::memcpy(to, from, 8);
            to += 8;
            from += 8;
        }
    } else if (position == 1) {
        std::memset(to, *from, length);
    } else {
        do {
            *to++ = *from++;
        } while (to < end);
    }
}

// A match whose source lies inside the output, byte by byte.
inline void copy_match_careful(uint8_t *to, uint32_t position, uint32_t length)
{
    const uint8_t *from = to - position;
    for (uint32_t i = 0; i < length; i++)
        to[i] = from[i];
}

// A match reaching before the start of the output copies from its first
// byte on, each byte read just before it is written. At output position 0
// that means the zero bytes of an empty destination; the destination is
// not cleared beforehand, so those zeros are written here.
inline void copy_match_before_start(uint8_t *out, size_t pos, uint32_t length)
{
    if (pos == 0) {
        std::memset(out, 0, length);
        return;
    }
    for (uint32_t i = 0; i < length; i++)
        out[pos + i] = out[i];
}

// The decoder's state for one call; nothing outlives it.
struct decoder {
    decoder(const uint8_t *source, uint32_t source_length, uint8_t *destination,
            uint32_t destination_length)
        : in(source, source_length), out(destination), out_size(destination_length)
    {
    }

    bit_reader in;
    uint8_t *out;
    uint32_t out_size;
    uint64_t out_pos = 0; // may run past out_size by one match; then we stop
    uint32_t last_position = 1;
    main_tree main;
    aligned_tree aligned;

    // A match's position from its slot's extra fields; 0 (slot 0) means
    // the previous match's position, `last`.
    uint32_t match_position(bit_reader &bits, uint32_t slot, uint32_t type, uint32_t last) const
    {
        uint32_t extra = lzx_position_extra[slot];
        uint32_t position;
        if (!WIDE_BUFFER)
            bits.ensure(16);
        if (type == LZX_BLOCK_ALIGNED && extra >= 3) {
            position = lzx_position_base[slot] + 8 * bits.take(extra - 3);
            if (!WIDE_BUFFER)
                bits.ensure(16);
            position += aligned.decode(bits);
        } else {
            position = lzx_position_base[slot] + bits.take(extra);
        }
        return position != 0 ? position : last;
    }

    static uint32_t match_length(bit_reader &bits, uint32_t length_slot)
    {
        if (!WIDE_BUFFER)
            bits.ensure(16);
        return lzx_position_base[length_slot] + bits.take(lzx_position_extra[length_slot]) +
               MIN_MATCH_LENGTH;
    }

    // Symbols while the output stays FAST_ROOM bytes inside the
    // destination, until the output reaches `limit`; at least one. The
    // reader and the output position live in locals for the loop: stores
    // through a byte pointer may alias anything, so members would be
    // written back and reloaded around every output byte.
    void decode_fast(uint32_t type, size_t limit)
    {
        constexpr uint32_t symbol_bits = WIDE_BUFFER ? MAX_SYMBOL_BITS : 16;
        bit_reader bits = in;
        uint8_t *const base = out;
        auto pos = static_cast<size_t>(out_pos);
        uint32_t last = last_position;
        bits.ensure(symbol_bits);
        uint32_t entry = main.lookup(bits);
        do {
            // Literals: the next entry is looked up before the byte is
            // stored, so the load overlaps the store and the loop test.
            if (entry < main_tree::LITERAL_LIMIT) {
                bits.consume(entry & 0xff);
                auto literal = static_cast<uint8_t>(entry >> 8);
                bits.ensure(symbol_bits);
                entry = main.lookup(bits);
                base[pos++] = literal;
                continue;
            }
            uint32_t symbol = main.finish(bits, entry);
            if (symbol < FIRST_MATCH_SYMBOL) {
                base[pos++] = static_cast<uint8_t>(symbol);
            } else {
                uint32_t m = symbol - FIRST_MATCH_SYMBOL;
                uint32_t position = match_position(bits, m & 31, type, last);
                uint32_t length = match_length(bits, m >> 5);
                last = position;
                if (position <= pos) {
                    copy_match_fast(base + pos, position, length);
                } else {
                    copy_match_before_start(base, pos, length);
                }
                pos += length;
            }
            bits.ensure(symbol_bits);
            entry = main.lookup(bits);
        } while (pos < limit);
        in = bits;
        out_pos = pos;
        last_position = last;
    }

    // One symbol, storing only what falls inside the destination.
    void decode_careful(uint32_t type)
    {
        in.ensure(WIDE_BUFFER ? MAX_SYMBOL_BITS : 16);
        uint32_t symbol = main.decode_packed(in);
        if (symbol < FIRST_MATCH_SYMBOL) {
            if (out_pos < out_size)
                out[out_pos] = static_cast<uint8_t>(symbol);
            out_pos++;
            return;
        }
        uint32_t m = symbol - FIRST_MATCH_SYMBOL;
        uint32_t position = match_position(in, m & 31, type, last_position);
        uint32_t length = match_length(in, m >> 5);
        last_position = position;
        uint64_t end = out_pos + length;
        auto stored = static_cast<uint32_t>((end < out_size ? end : out_size) - out_pos);
        if (position <= out_pos)
            copy_match_careful(out + out_pos, position, stored);
        else
            copy_match_before_start(out, static_cast<size_t>(out_pos), stored);
        out_pos = end;
    }

    // Decodes symbols until the block has produced its length (at least
    // one symbol, also for a block of length 0). Returns false once the
    // output has passed the destination's end.
    bool decode_symbols(uint32_t type, uint32_t block_length)
    {
        const uint64_t block_end = out_pos + block_length;
        do {
            if (out_pos + FAST_ROOM <= out_size) {
                uint64_t fast_end = out_size - FAST_ROOM;
                decode_fast(type, static_cast<size_t>(block_end < fast_end ? block_end : fast_end));
            } else {
                decode_careful(type);
                if (out_pos > out_size)
                    return false;
            }
        } while (out_pos < block_end);
        return true;
    }

    // One block: header, trees, symbols. False ends decoding.
    bool decode_block()
    {
        uint32_t type = in.read(3);
        if (type == LZX_BLOCK_ALIGNED && !read_aligned_tree(in, aligned))
            return false;
        uint32_t block_length = in.read(8) << 16;
        block_length |= in.read(8) << 8;
        block_length |= in.read(8);
        if (type != LZX_BLOCK_REUSE && !read_main_tree(in, main))
            return false;
        return decode_symbols(type, block_length);
    }
};

} // namespace

extern "C" uint32_t lzx_decode(const uint8_t *source, uint8_t *destination,
                               uint32_t source_length, uint32_t destination_length)
{
    decoder d(source, source_length, destination, destination_length);
    while (d.decode_block() && d.in.input_left()) {
    }
    // Whatever the stream did not produce reads as zero. Clearing only this
    // tail, after decoding, gives the same bytes as clearing the whole
    // destination first (the output never writes behind its position) and
    // also wipes what eight-byte match copies wrote past the last match.
    if (d.out_pos < destination_length)
        std::memset(destination + d.out_pos, 0,
                    static_cast<size_t>(destination_length - d.out_pos));
    // Past the end only by one match, so the count cannot wrap back to
    // destination_length.
    return static_cast<uint32_t>(d.out_pos);
}

extern "C" uint32_t lzx_decompress(const uint8_t *source, uint8_t *destination,
                                   uint32_t source_length, uint32_t destination_length)
{
    if (source == nullptr || destination == nullptr || source_length == 0 ||
        destination_length == 0)
        return 0;
    return lzx_decode(source, destination, source_length, destination_length);
}
