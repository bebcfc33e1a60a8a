/*
 * reference_decompress.cpp - the plain LZX decoder, kept as the yardstick
 *
 * Written from the stream format alone, in its own words: a 32-bit bit
 * buffer filled one 16-bit word at a time, Huffman codes read one bit at
 * a time against the first code of each length, tree lengths applied one
 * pretree symbol at a time, matches copied a byte at a time. It takes
 * only the format's constant tables from the codec, and none of its table
 * builders, so a fault in how the codec builds or reads a tree shows as a
 * difference. Slow and obviously right: the codec's fast decoder must give
 * the same count and the same bytes for every stream, and the
 * differential tests and the differential fuzz target hold it to that.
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

    // The next 16 stream bits, the first one highest (at least 16 bits are
    // always valid).
    uint32_t next_16_first_highest() const
    {
        // Swaps neighbouring bits, then pairs, nibbles and bytes.
        uint32_t v = buffer_ & 0xffff;
        v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
        v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
        v = ((v >> 4) & 0x0f0f) | ((v & 0x0f0f) << 4);
        return ((v >> 8) & 0x00ff) | ((v & 0x00ff) << 8);
    }

    void consume(uint32_t n)
    {
        buffer_ >>= n;
        count_ -= static_cast<int32_t>(n);
        if (count_ < 0)
            fill();
    }

    // An n-bit field, n from 0 to 16, first stream bit in bit 0.
    uint32_t read(uint32_t n)
    {
        uint32_t value = buffer_ & ((1u << n) - 1);
        consume(n);
        return value;
    }

    bool input_left() const { return fetched_ < source_length_; }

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

constexpr uint32_t LONGEST_CODE = 16;

/*
 * A canonical Huffman code: symbol s has a code of lengths[s] bits (none
 * for 0 or above 16); codes go out by length, and by symbol within a
 * length, each the previous one plus 1, shifted left as the length grows.
 * Read with the next 16 bits in hand, first bit highest: they start with
 * a code of length L when they lie below the end of the codes of up to L
 * bits, shifted up to 16 bits.
 * The stream's decode tables look codes up DIRECT_BITS bits at a time, and
 * once the codes of up to that many bits fill the code space, longer ones
 * are not placed at all: they count as no code here too.
 */
template <uint32_t SYMBOLS, uint32_t DIRECT_BITS> struct huffman_code {
    std::array<uint8_t, SYMBOLS> lengths{};
    std::array<uint32_t, LONGEST_CODE + 1> codes_of_length{};
    std::array<uint16_t, SYMBOLS> in_code_order{};
    std::array<uint32_t, LONGEST_CODE + 1> first_code{}; // of each length
    std::array<uint32_t, LONGEST_CODE + 1> end_of_length{}; // 16 bits, see above
    std::array<uint32_t, LONGEST_CODE + 1> first_index{}; // in in_code_order

    // Whether the codes fill the code space exactly, neither over-full nor
    // incomplete; only then may decode() be called.
    bool build()
    {
        codes_of_length.fill(0);
        for (uint8_t length : lengths)
            if (length >= 1 && length <= LONGEST_CODE)
                codes_of_length[length]++;
        // The code space not yet taken, in units of one longest code.
        int64_t free_space = int64_t{1} << LONGEST_CODE;
        for (uint32_t length = 1; length <= LONGEST_CODE; length++) {
            free_space -= int64_t{codes_of_length[length]} << (LONGEST_CODE - length);
            if (free_space < 0)
                return false;
            if (length == DIRECT_BITS && free_space == 0) {
                for (uint32_t longer = length + 1; longer <= LONGEST_CODE; longer++)
                    codes_of_length[longer] = 0;
                break;
            }
        }
        if (free_space != 0)
            return false;
        uint32_t next = 0, code = 0;
        for (uint32_t length = 1; length <= LONGEST_CODE; length++) {
            first_code[length] = code;
            first_index[length] = next;
            code += codes_of_length[length];
            end_of_length[length] = code << (LONGEST_CODE - length);
            code <<= 1;
            for (uint32_t symbol = 0; symbol < SYMBOLS && codes_of_length[length] != 0; symbol++)
                if (lengths[symbol] == length)
                    in_code_order[next++] = static_cast<uint16_t>(symbol);
        }
        return true;
    }

    uint32_t decode(bit_reader &bits) const
    {
        const uint32_t ahead = bits.next_16_first_highest();
        uint32_t length = 1;
        while (length < LONGEST_CODE && ahead >= end_of_length[length])
            length++;
        bits.consume(length);
        const uint32_t code = ahead >> (LONGEST_CODE - length);
        return in_code_order[first_index[length] + (code - first_code[length])];
    }
};

using pretree = huffman_code<LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS>;
using aligned_tree = huffman_code<LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS>;
using main_tree = huffman_code<LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS>;

// A length sent as a change against the one held: (held - change) modulo
// 17, a length from 0 to 16 for every change the pretree can send.
uint8_t changed_length(uint8_t held, uint32_t change)
{
    return static_cast<uint8_t>((held + 2 * 17 - change) % 17);
}

// All that one call decodes with; nothing outlives the call.
struct plain_decoder {
    bit_reader bits;
    uint8_t *const output;
    const uint32_t output_size;
    symbol_counts *const counts; // or null
    uint64_t produced = 0;       // past output_size by one match at most: then decoding ends
    uint32_t previous_position = 1;
    aligned_tree aligned;
    main_tree main;
    bool main_sent = false; // until then every code reads as literal 0 of no bits

    plain_decoder(const uint8_t *source, uint32_t source_length, uint8_t *destination,
                  uint32_t destination_length, symbol_counts *tally)
        : bits(source, source_length), output(destination), output_size(destination_length),
          counts(tally)
    {
    }

    // The main tree's lengths for symbols first to end - 1: a new pretree,
    // then pretree symbols until the pass is done. Runs are one longer in
    // the first pass (extra 1) than in the second (extra 0), and stop at
    // the pass's end.
    bool read_length_changes(uint32_t first, uint32_t end, uint32_t extra)
    {
        pretree changes;
        for (uint32_t s = 0; s < LZX_PRETREE_SYMBOLS; s++)
            changes.lengths[s] = static_cast<uint8_t>(bits.read(4));
        if (!changes.build())
            return false;
        uint32_t at = first;
        while (at < end) {
            const uint32_t symbol = changes.decode(bits);
            uint32_t run = 1;
            uint8_t length = 0;
            switch (symbol) {
            case 17: // a run of zero lengths, 4-bit count
                run = 3 + extra + bits.read(4);
                break;
            case 18: // a longer run of zero lengths
                run = 19 + extra + bits.read(6 - extra);
                break;
            case 19: // a run of one changed length
                run = 3 + extra + bits.read(1);
                length = changed_length(main.lengths[at], changes.decode(bits));
                break;
            default: // one changed length
                length = changed_length(main.lengths[at], symbol);
                break;
            }
            for (; run > 0 && at < end; run--)
                main.lengths[at++] = length;
        }
        return true;
    }

    uint32_t decode_main_symbol()
    {
        return main_sent ? main.decode(bits) : 0;
    }

    void count_symbol(uint32_t symbol, uint32_t type)
    {
        const uint32_t code_bits = main.lengths[symbol];
        if (symbol < LZX_FIRST_MATCH_SYMBOL) {
            counts->literals++;
            if (counts->unpaired_bits != 0 &&
                counts->unpaired_bits + code_bits <= lzx::MAIN_TABLE_BITS) {
                counts->paired_literals += 2;
                counts->unpaired_bits = 0;
            } else {
                counts->unpaired_bits = code_bits;
            }
        } else {
            counts->matches++;
            counts->unpaired_bits = 0;
            const uint32_t slot = (symbol - LZX_FIRST_MATCH_SYMBOL) % LZX_POSITION_SLOTS;
            counts->aligned_positions +=
                type == LZX_BLOCK_ALIGNED && lzx_position_extra[slot] >= 3;
        }
        counts->long_codes += code_bits > lzx::MAIN_TABLE_BITS;
    }

    // The match of main symbol `symbol`: its position and length, then the
    // copy, byte after byte from ascending addresses, so that it may read
    // what it has just written; a position before the start copies from
    // the first byte. Bytes at or past the destination's end are counted,
    // not stored.
    void take_match(uint32_t symbol, uint32_t type)
    {
        const uint32_t position_slot = (symbol - LZX_FIRST_MATCH_SYMBOL) % LZX_POSITION_SLOTS;
        const uint32_t length_slot = (symbol - LZX_FIRST_MATCH_SYMBOL) / LZX_POSITION_SLOTS;
        const uint32_t extra = lzx_position_extra[position_slot];
        uint32_t position = lzx_position_base[position_slot];
        if (type == LZX_BLOCK_ALIGNED && extra >= 3) {
            position += 8 * bits.read(extra - 3);
            position += aligned.decode(bits);
        } else {
            position += bits.read(extra);
        }
        if (position == 0)
            position = previous_position;
        const uint32_t length = lzx_position_base[length_slot] +
                                bits.read(lzx_position_extra[length_slot]) + LZX_MIN_MATCH;
        uint64_t from = produced > position ? produced - position : 0;
        for (uint32_t i = 0; i < length; i++, produced++, from++)
            if (produced < output_size)
                output[produced] = output[from];
        previous_position = position;
    }

    // One block. False ends decoding: a tree that is no complete code, or
    // output past the destination's end.
    bool decode_block()
    {
        const uint32_t type = bits.read(3);
        if (counts != nullptr) {
            counts->blocks++;
            counts->aligned_blocks += type == LZX_BLOCK_ALIGNED;
        }
        if (type == LZX_BLOCK_ALIGNED) {
            for (uint32_t s = 0; s < LZX_ALIGNED_SYMBOLS; s++)
                aligned.lengths[s] = static_cast<uint8_t>(bits.read(3));
            if (!aligned.build())
                return false;
        }
        uint32_t block_length = bits.read(8) << 16;
        block_length |= bits.read(8) << 8;
        block_length |= bits.read(8);
        if (type != LZX_BLOCK_REUSE) {
            if (!read_length_changes(0, LZX_FIRST_MATCH_SYMBOL, 1) ||
                !read_length_changes(LZX_FIRST_MATCH_SYMBOL, LZX_MAIN_SYMBOLS, 0) ||
                !main.build())
                return false;
            main_sent = true;
        }
        const uint64_t block_end = produced + block_length;
        do {
            const uint32_t symbol = decode_main_symbol();
            if (counts != nullptr)
                count_symbol(symbol, type);
            if (symbol >= LZX_FIRST_MATCH_SYMBOL) {
                take_match(symbol, type);
            } else {
                if (produced < output_size)
                    output[produced] = static_cast<uint8_t>(symbol);
                produced++;
            }
            if (produced > output_size)
                return false;
        } while (produced < block_end);
        return true;
    }
};

uint32_t decode_plain(const uint8_t *source, uint8_t *destination, uint32_t source_length,
                      uint32_t destination_length, symbol_counts *counts)
{
    std::memset(destination, 0, destination_length);
    plain_decoder d(source, source_length, destination, destination_length, counts);
    while (d.decode_block() && d.bits.input_left()) {
    }
    // Past the end only by one match, so the count cannot wrap back to
    // destination_length.
    return static_cast<uint32_t>(d.produced);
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
