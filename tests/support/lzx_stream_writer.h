/*
 * lzx_stream_writer.h - hand-built LZX normal-method streams for tests
 *
 * Tests describe a stream item by item (block headers, trees, literals,
 * matches, raw pretree symbols) and this writer lays out the bits the way
 * the decoder reads them: n-bit fields low bit first, Huffman codes most
 * significant bit first, in 16-bit words stored high byte first. It keeps
 * its own copy of the main and aligned code lengths so that it can send
 * trees as changes and emit codes, exactly as a packer would; it trusts the
 * test to pass sensible values and checks nothing itself.
 */
#ifndef LZX_TEST_STREAM_WRITER_H
#define LZX_TEST_STREAM_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzx_codec.h"

namespace lzx_test {

class bit_writer {
public:
    // An n-bit field, low bit first.
    void field(uint32_t value, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++)
            bit((value >> i) & 1);
    }

    // A Huffman code, most significant bit first.
    void code(uint32_t value, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;)
            bit((value >> i) & 1);
    }

    size_t bits_written() const { return bits_; }

    // The stream so far, the last word padded with zero bits.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out = words_;
        if (bits_ % 16 != 0) {
            out.push_back(static_cast<uint8_t>(partial_ >> 8));
            out.push_back(static_cast<uint8_t>(partial_));
        }
        return out;
    }

private:
    void bit(uint32_t b)
    {
        partial_ |= b << (bits_ % 16);
        if (++bits_ % 16 == 0) {
            words_.push_back(static_cast<uint8_t>(partial_ >> 8));
            words_.push_back(static_cast<uint8_t>(partial_));
            partial_ = 0;
        }
    }

    std::vector<uint8_t> words_;
    uint32_t partial_ = 0;
    size_t bits_ = 0;
};

// Canonical codes for a list of lengths: shortest first, by symbol within
// a length, each code the previous plus one, shifted as the length grows.
inline std::vector<uint32_t> canonical_codes(const uint8_t *lengths, size_t count)
{
    std::vector<uint32_t> codes(count, 0);
    uint32_t next = 0;
    for (uint32_t length = 1; length <= 16; length++) {
        for (size_t s = 0; s < count; s++)
            if (lengths[s] == length)
                codes[s] = next++;
        next <<= 1;
    }
    return codes;
}

// One pretree symbol with what follows it: a change (0-16), a run of zeros
// (17, 18) with its field, or a run of one value (19) with its field and
// second symbol.
struct pretree_op {
    uint32_t symbol;
    uint32_t field = 0;
    uint32_t second = 0;
};

class stream_writer {
public:
    using main_lengths = std::array<uint8_t, LZX_MAIN_SYMBOLS>;
    using aligned_lengths = std::array<uint8_t, LZX_ALIGNED_SYMBOLS>;

    // A pretree that can send every symbol: 0-11 get 4 bits, 12-19 get 5.
    static std::array<uint8_t, LZX_PRETREE_SYMBOLS> flat_pretree()
    {
        std::array<uint8_t, LZX_PRETREE_SYMBOLS> lengths{};
        for (size_t s = 0; s < lengths.size(); s++)
            lengths[s] = s < 12 ? 4 : 5;
        return lengths;
    }

    // Type and length; an aligned block sends its aligned tree in between.
    void block_header(uint32_t type, uint32_t length, const aligned_lengths *aligned = nullptr)
    {
        out.field(type, 3);
        if (type == LZX_BLOCK_ALIGNED) {
            aligned_ = *aligned;
            aligned_codes_ = canonical_codes(aligned_.data(), aligned_.size());
            for (uint8_t l : aligned_)
                out.field(l, 3);
        }
        out.field((length >> 16) & 0xff, 8);
        out.field((length >> 8) & 0xff, 8);
        out.field(length & 0xff, 8);
        type_ = type;
    }

    // The main tree as changes against the lengths sent before, one
    // pretree change symbol per length, in the two passes.
    void main_tree(const main_lengths &lengths)
    {
        for (auto [first, end] : {std::pair<size_t, size_t>{0, 256}, {256, 768}}) {
            std::vector<pretree_op> ops;
            for (size_t i = first; i < end; i++)
                ops.push_back({static_cast<uint32_t>((main_[i] + 17 - lengths[i]) % 17)});
            pretree_pass(ops, flat_pretree(), first == 0);
        }
        assume_main_lengths(lengths);
    }

    // One pass written symbol by symbol; the test tracks the lengths.
    void pretree_pass(const std::vector<pretree_op> &ops,
                      const std::array<uint8_t, LZX_PRETREE_SYMBOLS> &pre_lengths,
                      bool first_pass)
    {
        for (uint8_t l : pre_lengths)
            out.field(l, 4);
        auto codes = canonical_codes(pre_lengths.data(), pre_lengths.size());
        for (const auto &op : ops) {
            out.code(codes[op.symbol], pre_lengths[op.symbol]);
            if (op.symbol == 17)
                out.field(op.field, 4);
            else if (op.symbol == 18)
                out.field(op.field, first_pass ? 5 : 6);
            else if (op.symbol == 19) {
                out.field(op.field, 1);
                out.code(codes[op.second], pre_lengths[op.second]);
            }
        }
    }

    // Tells the writer which lengths a hand-sent tree left in the decoder.
    void assume_main_lengths(const main_lengths &lengths)
    {
        main_ = lengths;
        main_codes_ = canonical_codes(main_.data(), main_.size());
    }

    void symbol(uint32_t main_symbol) { out.code(main_codes_[main_symbol], main_[main_symbol]); }

    void literal(uint8_t byte) { symbol(byte); }

    // position 0 sends slot 0, "the last position"; length 3 to 258.
    void match(uint32_t position, uint32_t length)
    {
        uint32_t slot = slot_of(position, 32);
        uint32_t length_slot = slot_of(length - 3, 16);
        symbol(256 + slot + 32 * length_slot);
        uint32_t extra = lzx_position_extra[slot];
        uint32_t offset = position - lzx_position_base[slot];
        if (type_ == 3 && extra >= 3) {
            out.field(offset >> 3, extra - 3);
            out.code(aligned_codes_[offset & 7], aligned_[offset & 7]);
        } else {
            out.field(offset, extra);
        }
        out.field(length - 3 - lzx_position_base[length_slot],
                  lzx_position_extra[length_slot]);
    }

    std::vector<uint8_t> bytes() const { return out.bytes(); }

    bit_writer out;

private:
    static uint32_t slot_of(uint32_t value, uint32_t slots)
    {
        uint32_t slot = 0;
        while (slot + 1 < slots && lzx_position_base[slot + 1] <= value)
            slot++;
        return slot;
    }

    main_lengths main_{};
    std::vector<uint32_t> main_codes_ = std::vector<uint32_t>(LZX_MAIN_SYMBOLS, 0);
    aligned_lengths aligned_{};
    std::vector<uint32_t> aligned_codes_ = std::vector<uint32_t>(LZX_ALIGNED_SYMBOLS, 0);
    uint32_t type_ = 0;
};

// A complete main tree in which every symbol has a code: literals take 9
// bits, match symbols 10 (256 / 2^9 + 512 / 2^10 = 1).
inline stream_writer::main_lengths every_symbol_tree()
{
    stream_writer::main_lengths lengths{};
    for (size_t s = 0; s < lengths.size(); s++)
        lengths[s] = s < 256 ? 9 : 10;
    return lengths;
}

// The same with literals over half the code space, as in real archives:
// 64 literals of 8 bits and 192 of 9 (5/8), half the match symbols 10
// bits and half 11 (3/8).
inline stream_writer::main_lengths literal_heavy_tree()
{
    stream_writer::main_lengths lengths{};
    for (size_t s = 0; s < lengths.size(); s++)
        lengths[s] = s < 64 ? 8 : s < 256 ? 9 : s < 512 ? 10 : 11;
    return lengths;
}

} // namespace lzx_test

#endif
