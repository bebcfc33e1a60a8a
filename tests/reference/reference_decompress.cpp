/*
 * reference_decompress.cpp - the plain LZX decoder, kept as the yardstick
 *
 * This is the decoder written straight from the stream format: a 32-bit
 * bit buffer filled one 16-bit word at a time, one table lookup and one
 * length lookup per symbol, matches copied a byte at a time. It is slow
 * and obviously right; the codec's fast decoder must give the same count
 * and the same bytes for every stream, and the differential tests and the
 * differential fuzz target hold it to that.
 */
#include "reference_decompress.h"

#include "lzx_codec.h"
#include "main_table.h"

#include <array>
#include <cstring>

namespace lzx_reference {

namespace {

class bit_reader {
public:
    bit_reader(const uint8_t *source, uint32_t source_length)
        : source_(source), source_length_(source_length)
    {
        fill();
    }

    // The next 16 stream bits (and possibly some above), without consuming.
    uint32_t peek() const { return buffer_; }

    void consume(uint32_t n)
    {
        buffer_ >>= n;
        count_ -= static_cast<int32_t>(n);
        if (count_ < 0)
            fill();
    }

    // An n-bit field, n from 0 to 15, first stream bit in bit 0.
    uint32_t read(uint32_t n)
    {
        uint32_t value = buffer_ & lzx_bit_mask[n];
        consume(n);
        return value;
    }

    bool input_left() const { return fetched_ < source_length_; }
    uint64_t fetched() const { return fetched_; }

private:
    void fill()
    {
        count_ += 16;
        uint32_t high = 0, low = 0;
        if (fetched_ < source_length_)
            high = source_[fetched_];
        if (fetched_ + 1 < source_length_)
            low = source_[fetched_ + 1];
        buffer_ += (high << (count_ + 8)) + (low << count_);
        fetched_ += 2;
    }

    const uint8_t *source_;
    uint64_t source_length_;
    uint32_t buffer_ = 0;
    int32_t count_ = -16; // valid bits minus 16
    uint64_t fetched_ = 0;
};

// A tree's code lengths and the decode table built from them.
template <uint32_t SYMBOLS, uint32_t TABLE_BITS> struct tree {
    static constexpr uint32_t symbols = SYMBOLS;
    static constexpr uint32_t table_bits = TABLE_BITS;
    std::array<uint8_t, SYMBOLS> lengths{};
    std::array<uint16_t, LZX_DECODE_TABLE_ENTRIES(SYMBOLS, TABLE_BITS)> table{};

    bool build()
    {
        return lzx_make_decode_table(SYMBOLS, TABLE_BITS, lengths.data(),
                                     table.data()) == 1;
    }

    // A symbol: one direct lookup, then one bit per node for long codes.
    uint32_t decode(bit_reader &in) const
    {
        uint32_t entry = table[in.peek() & lzx_bit_mask[TABLE_BITS]];
        if (entry < SYMBOLS) {
            in.consume(lengths[entry]);
            return entry;
        }
        in.consume(TABLE_BITS);
        do {
            entry = table[2 * entry + (in.peek() & 1)];
            in.consume(1);
        } while (entry >= SYMBOLS);
        return entry;
    }
};

using pretree = tree<LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS>;
using aligned_tree = tree<LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS>;
using main_tree = tree<LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS>;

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
           read_length_pass(in, main, 256, LZX_MAIN_SYMBOLS, 0) && main.build();
}

bool read_aligned_tree(bit_reader &in, aligned_tree &aligned)
{
    for (auto &length : aligned.lengths)
        length = static_cast<uint8_t>(in.read(3));
    return aligned.build();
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
    symbol_counts *counts = nullptr;

    uint32_t match_position(uint32_t slot, uint32_t type)
    {
        uint32_t extra = lzx_position_extra[slot];
        uint32_t position;
        if (type == LZX_BLOCK_ALIGNED && extra >= 3) {
            position = lzx_position_base[slot] + 8 * in.read(extra - 3);
            position += aligned.decode(in);
        } else {
            position = lzx_position_base[slot] + in.read(extra);
        }
        return position != 0 ? position : last_position;
    }

    // Copies byte by byte from ascending indices so that a match may read
    // what it has just written (a short position repeats its bytes). A
    // position reaching before the start copies from the first byte.
    void copy_match(uint32_t position, uint32_t length)
    {
        uint64_t from = out_pos > position ? out_pos - position : 0;
        uint64_t end = out_pos + length;
        uint64_t stored_end = end < out_size ? end : out_size;
        while (out_pos < stored_end)
            out[out_pos++] = out[from++];
        out_pos = end;
    }

    void count_symbol(uint32_t symbol, uint32_t type)
    {
        (symbol < LZX_FIRST_MATCH_SYMBOL ? counts->literals : counts->matches)++;
        counts->long_codes += main.lengths[symbol] > lzx::MAIN_TABLE_BITS;
        if (symbol >= LZX_FIRST_MATCH_SYMBOL)
            counts->aligned_positions +=
                type == LZX_BLOCK_ALIGNED &&
                lzx_position_extra[(symbol - LZX_FIRST_MATCH_SYMBOL) % LZX_POSITION_SLOTS] >= 3;
    }

    // Decodes symbols until the block has produced its length. Returns
    // false once the output has passed the destination's end.
    bool decode_symbols(uint32_t type, uint32_t block_length)
    {
        const uint64_t block_end = out_pos + block_length;
        do {
            uint32_t symbol = main.decode(in);
            if (counts != nullptr)
                count_symbol(symbol, type);
            if (symbol < LZX_FIRST_MATCH_SYMBOL) {
                if (out_pos < out_size)
                    out[out_pos] = static_cast<uint8_t>(symbol);
                out_pos++;
            } else {
                uint32_t m = symbol - LZX_FIRST_MATCH_SYMBOL;
                uint32_t position = match_position(m & 31, type);
                uint32_t length_slot = m >> 5;
                uint32_t length = lzx_position_base[length_slot] +
                                  in.read(lzx_position_extra[length_slot]) +
                                  LZX_MIN_MATCH;
                copy_match(position, length);
                last_position = position;
            }
            if (out_pos > out_size)
                return false;
        } while (out_pos < block_end);
        return true;
    }

    // One block: header, trees, symbols. False ends decoding.
    bool decode_block()
    {
        uint32_t type = in.read(3);
        if (counts != nullptr) {
            counts->blocks++;
            counts->aligned_blocks += type == LZX_BLOCK_ALIGNED;
        }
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

uint32_t decode_plain(const uint8_t *source, uint8_t *destination, uint32_t source_length,
                      uint32_t destination_length, symbol_counts *counts)
{
    std::memset(destination, 0, destination_length);
    decoder d(source, source_length, destination, destination_length);
    d.counts = counts;
    while (d.decode_block() && d.in.input_left()) {
    }
    // Past the end only by one match, so the count cannot wrap back to
    // destination_length.
    return static_cast<uint32_t>(d.out_pos);
}

} // namespace

uint32_t reference_decompress(const uint8_t *source, uint8_t *destination,
                              uint32_t source_length, uint32_t destination_length)
{
    return reference_decompress_counting(source, destination, source_length,
                                         destination_length, nullptr);
}

uint32_t reference_decompress_counting(const uint8_t *source, uint8_t *destination,
                                       uint32_t source_length, uint32_t destination_length,
                                       symbol_counts *counts)
{
    if (source == nullptr || destination == nullptr || source_length == 0 ||
        destination_length == 0)
        return 0;
    return decode_plain(source, destination, source_length, destination_length, counts);
}

} // namespace lzx_reference
