/*
 * bit_reader.h - the LZX bit reader
 *
 * The stream is a sequence of 16-bit words stored high byte first, read
 * from each word's least significant bit up: the next stream bit is bit 0
 * of the buffer. The buffer is a machine word (64 bits on x86-64, 32 on
 * i686) and is topped up a whole 16-bit word at a time, several words per
 * refill where the source has room for one unaligned load, so a 64-bit
 * buffer serves a whole match (code and all its extra fields) from one
 * refill.
 *
 * End of input. The stream format defines the end of input through a
 * reader that fetches exactly one word whenever fewer than 16 bits remain:
 * after b consumed bits its fetch position is 2 * (ceil(b / 16) + 1). This
 * reader fetches ahead, so it counts the bits consumed and derives that
 * position from them: the end test gives the same answer however far
 * ahead the buffer is.
 *
 * Reads past the end. Words at or past source_length read as zero bits
 * (a half word at an odd end keeps its high byte), so a stream whose
 * consumed bits all lie inside the source decodes exactly as if the source
 * went on, and nothing at or past source_length is ever read. `fetched` is
 * 64-bit because a damaged stream may go on asking for words long after
 * the source has ended.
 */
#ifndef LZX_BIT_READER_H
#define LZX_BIT_READER_H

#include <stdint.h>
#include <string.h>

#include "lzx_codec.h"

// The hot loop's helpers, inlined also into the copies of the loop built
// for newer instructions (cpu_features.h), where the compiler would
// otherwise call the baseline copy.
#define LZX_INLINE __attribute__((always_inline)) inline

namespace lzx {

using bitbuf_t = uintptr_t;
constexpr uint32_t BITBUF_BITS = 8 * sizeof(bitbuf_t);

// After refill() at least this many bits are valid.
constexpr uint32_t REFILL_GUARANTEE = BITBUF_BITS - 16;

// The most bytes one refill takes in: all but the last word of the load.
constexpr uint32_t REFILL_STEP = sizeof(bitbuf_t) - 2;
static_assert((REFILL_GUARANTEE & 15) == 0 && REFILL_STEP == REFILL_GUARANTEE / 8,
              "the branchless refill's bit tricks");

class bit_reader {
public:
    bit_reader(const uint8_t *source, uint32_t source_length)
        : source_(source), source_length_(source_length)
    {
        refill();
    }

    // Makes at least n bits valid, n up to REFILL_GUARANTEE.
    void ensure(uint32_t n)
    {
        if (avail_ < n)
            refill();
    }

    // The buffer; bits at and above avail() are not yet valid.
    LZX_INLINE bitbuf_t peek() const { return buffer_; }

    // Drops n valid bits.
    LZX_INLINE void consume(uint32_t n)
    {
        buffer_ >>= n;
        avail_ -= n;
    }

    // An n-bit field (n up to 15) from valid bits, first stream bit in bit 0.
    LZX_INLINE uint32_t take(uint32_t n)
    {
        auto value = static_cast<uint32_t>(buffer_) & lzx_bit_mask[n];
        consume(n);
        return value;
    }

    // An n-bit field, refilling first as needed.
    uint32_t read(uint32_t n)
    {
        ensure(16);
        return take(n);
    }

    // Whether the stream format's reader would still be inside the source.
    bool input_left() const
    {
        uint64_t consumed = 8 * fetched_ - avail_;
        return 2 * ((consumed + 15) / 16 + 1) < source_length_;
    }

    // Whether `refills` branchless refills in a row stay inside the source.
    bool room_for(uint32_t refills) const
    {
        return fetched_ + refills * REFILL_STEP + 2 <= source_length_;
    }

    /*
     * Tops the buffer up with as many whole words as fit, without a
     * branch: one unaligned load, and the count of words taken follows
     * from the valid bits alone. With v valid bits (v < BITBUF_BITS), 16q +
     * r, the buffer takes the words that bring it to REFILL_GUARANTEE + r,
     * that is avail |= REFILL_GUARANTEE, and the input advances by
     * REFILL_STEP - 2q bytes. Whole words only: the bits of a partial word
     * above them are the stream's own and get or-ed in again, unchanged,
     * next time. Needs room_for(1).
     */
    LZX_INLINE void refill_branchless()
    {
        buffer_ |= load_words(source_ + fetched_) << avail_;
        fetched_ += REFILL_STEP - ((avail_ >> 3) & REFILL_STEP);
        avail_ |= REFILL_GUARANTEE;
    }

    void refill()
    {
        if (room_for(1)) {
            refill_branchless();
            return;
        }
        while (avail_ <= BITBUF_BITS - 16) {
            bitbuf_t high = fetched_ < source_length_ ? source_[fetched_] : 0;
            bitbuf_t low = fetched_ + 1 < source_length_ ? source_[fetched_ + 1] : 0;
            buffer_ |= ((high << 8) | low) << avail_;
            fetched_ += 2;
            avail_ += 16;
        }
    }

private:
    // sizeof(bitbuf_t) bytes as consecutive stream words: each 16-bit word
    // is stored high byte first, so swap the bytes within every word.
    static LZX_INLINE bitbuf_t load_words(const uint8_t *p)
    {
        bitbuf_t v;
        memcpy(&v, p, sizeof v);
        const auto low_bytes = static_cast<bitbuf_t>(0x00FF00FF00FF00FFull);
        return ((v & low_bytes) << 8) | ((v >> 8) & low_bytes);
    }

    const uint8_t *source_;
    uint64_t source_length_;
    bitbuf_t buffer_ = 0;
    uint32_t avail_ = 0; // valid bits in buffer_
    uint64_t fetched_ = 0;
};

} // namespace lzx

#endif
