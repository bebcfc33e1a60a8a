/*
 * bit_reader.h - the LZX bit reader
 *
 * The stream is a sequence of 16-bit words stored high byte first, read
 * from each word's least significant bit up. The reader keeps between 16
 * and 31 valid bits in a 32-bit buffer, the next stream bit in bit 0, and
 * fetches one word whenever fewer than 16 remain, so any look at up to 16
 * bits sees stream bits.
 *
 * `fetched` counts the source bytes taken in, two per word, and is what the
 * decoder tests for the end of the input: after b bits have been consumed
 * it is exactly 2 * (ceil(b / 16) + 1), however the bits were consumed.
 * Words past the end of the source read as zero bits and still count, so
 * a stream whose consumed bits lie inside the source decodes exactly as if
 * the source went on, and nothing at or past source_length is ever read.
 * `fetched` is 64-bit because a hostile stream may go on asking for words
 * long after the source has ended.
 */
#ifndef LZX_BIT_READER_H
#define LZX_BIT_READER_H

#include <stdint.h>

#include "lzx_codec.h"

namespace lzx {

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

} // namespace lzx

#endif
