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

// sizeof(bitbuf_t) bytes as consecutive stream words: each 16-bit word
// is stored high byte first, so swap the bytes within every word.
LZX_INLINE bitbuf_t load_words(const uint8_t *p)
{
    bitbuf_t v;
    memcpy(&v, p, sizeof v);
    if constexpr (sizeof v == 4) {
        // Two words: reversing all four bytes and swapping the halves back
        // is two instructions (bswap, rol) and no spare register, which
        // i686 lacks (native32: text +10%, executable +5%).
        uint32_t reversed = __builtin_bswap32(static_cast<uint32_t>(v));
        return (reversed >> 16) | (reversed << 16);
    } else {
        const auto low_bytes = static_cast<bitbuf_t>(0x00FF00FF00FF00FFull);
        return ((v & low_bytes) << 8) | ((v >> 8) & low_bytes);
    }
}

// The buffer and its count of valid bits: what both readers share.
struct bit_buffer {
    bitbuf_t buffer = 0;
    uint32_t avail = 0; // valid bits in buffer

    // The buffer; bits at and above avail are not yet valid.
    LZX_INLINE bitbuf_t peek() const { return buffer; }

    // Drops n valid bits.
    LZX_INLINE void consume(uint32_t n)
    {
        buffer >>= n;
        avail -= n;
    }

    // An n-bit field (n up to 15) from valid bits, first stream bit in bit 0.
    LZX_INLINE uint32_t take(uint32_t n)
    {
        auto value = static_cast<uint32_t>(buffer) & ((1u << n) - 1);
        consume(n);
        return value;
    }

    /*
     * Tops the buffer up from `p` with as many whole words as fit, without
     * a branch: one unaligned load, and the count of words taken follows
     * from the valid bits alone. With v = 16q + r valid bits (v below
     * BITBUF_BITS), the buffer takes the words that bring it to
     * REFILL_GUARANTEE + r, that is avail |= REFILL_GUARANTEE, and the
     * input advances by REFILL_STEP - 2q bytes, which this returns. Whole
     * words only: the bits of a partial word above them are the stream's
     * own and get or-ed in again, unchanged, next time. Reads
     * sizeof(bitbuf_t) bytes at p.
     */
    LZX_INLINE uint32_t top_up(const uint8_t *p)
    {
        buffer |= load_words(p) << avail;
        uint32_t taken = REFILL_STEP - ((avail >> 3) & REFILL_STEP);
        avail |= REFILL_GUARANTEE;
        return taken;
    }
};

// After refill_swapped() at least this many bits are valid, and the most
// bytes it takes in: all but the last byte of the load.
constexpr uint32_t SWAPPED_GUARANTEE = BITBUF_BITS - 8;
constexpr uint32_t SWAPPED_STEP = sizeof(bitbuf_t) - 1;

// The reader inside the decoder's fast loop, which runs only while the
// source has room for every refill it makes: the input is a plain
// pointer (one register, where bit_reader's 64-bit count takes two on
// i686) and every refill is branchless.
struct fast_bits : bit_buffer {
    const uint8_t *next;

    /*
     * Drops the bits that the low byte of a decode-table entry counts (a
     * literal's code, or what main_table.h puts there; bits 6-7 clear)
     * from the front of the buffer. The shift takes that by itself,
     * and the count subtracts the whole entry: the true count never falls
     * below 0, so the count's low byte stays right, and the low byte is
     * all the refill reads of it. So the length is never cut out of the
     * entry (two instructions fewer per symbol: x86-64 text +4%, module
     * +2%, the rest within 1%; five interleaved processes). valid_bits()
     * gives the true count back.
     */
    LZX_INLINE void drop_code(uint32_t entry)
    {
        buffer >>= entry & (BITBUF_BITS - 1);
        avail -= entry;
    }

    // The same with the buffer so shifted already at hand.
    LZX_INLINE void drop_to(bitbuf_t after, uint32_t entry)
    {
        buffer = after;
        avail -= entry;
    }
    uint32_t valid_bits() const { return avail & 0xff; }

    LZX_INLINE void refill() { next += top_up(next); }

    /*
     * The same from words whose bytes swap_words() has put in order. Put
     * so, the words are one little-endian run of bits, so the refill is
     * one plain load and takes whole bytes, not whole words: with
     * v = 8q + r valid bits it takes SWAPPED_STEP - q bytes and leaves
     * SWAPPED_GUARANTEE + r valid, 24 bits in a 32-bit buffer where whole
     * words give 16, enough for all of a match's extra fields at once,
     * so a match needs two refills instead of three or four (native32:
     * text +22%, module +27%, literal-heavy +12%; x86-64 unchanged).
     * `next` may then stop inside a word: to_word() takes it back.
     */
    LZX_INLINE void refill_swapped()
    {
        bitbuf_t bytes;
        memcpy(&bytes, next, sizeof bytes);
        buffer |= bytes << (avail & (BITBUF_BITS - 1));
        next += SWAPPED_STEP - ((avail >> 3) & SWAPPED_STEP);
        avail |= SWAPPED_GUARANTEE;
    }

    // Moves `next` back to the start of a word (counted from `source`),
    // giving back the byte past it as not yet valid; that byte's bits stay
    // above the valid ones as the stream's own, which a later refill ors
    // in again unchanged. Needs 8 valid bits.
    LZX_INLINE void to_word(const uint8_t *source)
    {
        const auto odd = static_cast<uint32_t>(next - source) & 1;
        next -= odd;
        avail -= 8 * odd;
    }
};

/*
 * Copies `bytes` (even) bytes of stream words to `to` with each word's
 * bytes swapped, so that a plain little-endian load reads them as
 * load_words() does. VECTOR: the caller is built for SSE2 (always on
 * x86-64; the 32-bit build's BMI2 copy of the loop), and 16 bytes take
 * three instructions. Written with the compiler's vector type rather than
 * SSE2's intrinsics, which cannot be inlined into a function built for
 * the i686 baseline: the operations become SSE2 instructions inside the
 * function built for it. Otherwise whole machine words take load_words'
 * swap (native32's generic copy: 2048 bytes in about 1500 instructions
 * instead of 3600 in byte pairs).
 */
template <bool VECTOR> LZX_INLINE void swap_words(uint8_t *to, const uint8_t *from, size_t bytes)
{
    size_t i = 0;
    if (VECTOR) {
        using words = uint16_t __attribute__((vector_size(16)));
        for (; i + 16 <= bytes; i += 16) {
            words v;
            memcpy(&v, from + i, sizeof v);
            v = (v << 8) | (v >> 8);
            memcpy(to + i, &v, sizeof v);
        }
    }
    for (; i + sizeof(bitbuf_t) <= bytes; i += sizeof(bitbuf_t)) {
        const bitbuf_t v = load_words(from + i);
        memcpy(to + i, &v, sizeof v);
    }
    for (; i < bytes; i += 2) {
        to[i] = from[i + 1];
        to[i + 1] = from[i];
    }
}

class bit_reader : public bit_buffer {
public:
    bit_reader(const uint8_t *source, uint32_t source_length)
        : source_(source), source_length_(source_length)
    {
        refill();
    }

    // Makes at least n bits valid, n up to REFILL_GUARANTEE.
    void ensure(uint32_t n)
    {
        if (avail < n)
            refill();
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
        uint64_t consumed = 8 * fetched_ - avail;
        return 2 * ((consumed + 15) / 16 + 1) < source_length_;
    }

    // Whether the source holds `bytes` more bytes from the fetch position.
    bool room_for(uint32_t bytes) const { return fetched_ + bytes <= source_length_; }

    // The fast loop's reader, and the last input position from which
    // `bytes` more lie inside the source; needs room_for(bytes).
    fast_bits fast() const { return {{buffer, avail}, source_ + fetched_}; }
    const uint8_t *fast_end(uint32_t bytes) const
    {
        return source_ + (source_length_ - bytes);
    }
    const uint8_t *source() const { return source_; }
    const uint8_t *source_end() const { return source_ + source_length_; }

    // Takes the fast loop's reader back; its input position must be at
    // the start of a word (fast_bits::to_word).
    void resume(const fast_bits &bits)
    {
        buffer = bits.buffer;
        avail = bits.valid_bits();
        fetched_ = static_cast<uint64_t>(bits.next - source_);
    }

    void refill()
    {
        if (room_for(REFILL_STEP + 2)) {
            fetched_ += top_up(source_ + fetched_);
            return;
        }
        while (avail <= BITBUF_BITS - 16) {
            bitbuf_t high = fetched_ < source_length_ ? source_[fetched_] : 0;
            bitbuf_t low = fetched_ + 1 < source_length_ ? source_[fetched_ + 1] : 0;
            buffer |= ((high << 8) | low) << avail;
            fetched_ += 2;
            avail += 16;
        }
    }

private:
    const uint8_t *source_;
    uint64_t source_length_;
    uint64_t fetched_ = 0;
};

} // namespace lzx

#endif
