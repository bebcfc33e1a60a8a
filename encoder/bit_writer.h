/*
 * bit_writer.h - the LZX bit writer, the bit reader's mirror
 *
 * The stream is a sequence of 16-bit words stored high byte first, each
 * filled from its least significant bit up. Fields go in low bit first;
 * Huffman codes go in most significant bit first, which the encoder's code
 * tables turn into the same thing by storing every code bit-reversed, so
 * that the writer has one operation only: append n bits, low bit first.
 *
 * Bits gather in a 64-bit accumulator and leave it one whole word at a
 * time. A write past the destination's end is dropped and remembered, so
 * the encoder can run to the end of a block and look once. A stream takes
 * the finished words after each block and the destination fills again
 * from its start.
 *
 * finish() ends the stream where the decoder's end-of-input test stops:
 * after b consumed bits the decoder has fetched 2 * (ceil(b / 16) + 1)
 * bytes, so the last word is padded with zero bits and one spare zero
 * word follows, and nothing more.
 */
#ifndef LZX_BIT_WRITER_H
#define LZX_BIT_WRITER_H

#include <stdint.h>

namespace lzx {

class bit_writer {
public:
    bit_writer(uint8_t *destination, uint32_t capacity)
        : start_(destination), next_(destination), end_(destination + capacity)
    {
    }

    // n bits of value (n up to 32), low bit first; the bits of value above
    // n must be 0.
    void put(uint32_t value, uint32_t n)
    {
        pending_ |= uint64_t{value} << pending_bits_;
        pending_bits_ += n;
        while (pending_bits_ >= 16)
            flush_word();
        bits_ += n;
    }

    // Pads the last word with zero bits and adds the spare word.
    void finish()
    {
        if (pending_bits_ > 0)
            flush_word();
        pending_bits_ = 16;
        flush_word();
    }

    // For a stream: the bytes of the whole words written since the last
    // call, from data(); the words after them go to the destination's
    // start again. Bits not yet in a whole word stay held.
    uint32_t take()
    {
        const uint32_t n = bytes_written();
        next_ = start_;
        return n;
    }
    const uint8_t *data() const { return start_; }

    uint64_t bits_written() const { return bits_; }
    bool overflowed() const { return overflowed_; }
    uint32_t bytes_written() const { return static_cast<uint32_t>(next_ - start_); }

private:
    void flush_word()
    {
        if (end_ - next_ >= 2) {
            next_[0] = static_cast<uint8_t>(pending_ >> 8);
            next_[1] = static_cast<uint8_t>(pending_);
            next_ += 2;
        } else {
            overflowed_ = true;
        }
        pending_ >>= 16;
        pending_bits_ = pending_bits_ > 16 ? pending_bits_ - 16 : 0;
    }

    uint8_t *start_;
    uint8_t *next_;
    uint8_t *end_;
    uint64_t pending_ = 0;
    uint32_t pending_bits_ = 0;
    uint64_t bits_ = 0;
    bool overflowed_ = false;
};

} // namespace lzx

#endif
