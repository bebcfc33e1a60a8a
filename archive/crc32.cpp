/*
 * crc32.cpp - CRC-32 of entry headers and member data
 *
 * The standard reflected CRC-32 (polynomial 0xEDB88320). Every unpacked
 * byte goes through it, right after the decoder wrote it, so it must run
 * at memory speed or the check costs a large share of an extraction.
 *
 * Two ways, picked once at run time:
 *
 *   folding      x86 processors with PCLMULQDQ (carry-less multiply), in
 *                the native build and the 32-bit module alike: four
 *                128-bit lanes of the message are multiplied forward by
 *                x^512 modulo the polynomial and xor-ed with the next 64
 *                bytes, so four independent chains keep the multiplier
 *                busy; at the end the lanes fold into one, then to 64 and
 *                32 bits, and a Barrett reduction gives the register.
 *                About 15 GB/s here, 5-7x slice-by-8.
 *   slice-by-8   everywhere else, and for the part below 64 bytes and the
 *                tail: eight tables, where table k is the register after
 *                shifting a byte and then k zero bytes through it, let
 *                eight bytes' contributions be looked up independently
 *                and combined with xor; head and tail bytes take the
 *                one-table step.
 *
 * Both give the one-byte-per-step CRC bit for bit, at every length and
 * alignment; the tests hold each to the bit-by-bit definition.
 */
#include "internal.h"

#include "cpu_features.h"

#if LZX_X86
#include <immintrin.h>
#endif

namespace {

/*
 * entry[0][b]: the register after shifting the byte b through it, low bit
 * first (eight rounds of "shift right, xor the polynomial when the bit
 * shifted out was 1"). entry[k][b]: the same followed by k zero bytes,
 * that is entry[k - 1][b] shifted once more by one byte. Built at compile
 * time; 8 KiB of read-only data.
 */
struct crc_tables_t {
    uint32_t entry[8][256];

    constexpr crc_tables_t() : entry()
    {
        for (uint32_t byte = 0; byte < 256; byte++) {
            uint32_t value = byte;
            for (int round = 0; round < 8; round++)
                value = (value >> 1) ^ ((value & 1u) != 0 ? 0xEDB88320u : 0u);
            entry[0][byte] = value;
        }
        for (int k = 1; k < 8; k++)
            for (uint32_t byte = 0; byte < 256; byte++) {
                uint32_t previous = entry[k - 1][byte];
                entry[k][byte] = (previous >> 8) ^ entry[0][previous & 0xFFu];
            }
    }
};

constexpr crc_tables_t crc_tables;
static_assert(crc_tables.entry[0][1] == 0x77073096u, "CRC-32 table");
static_assert(crc_tables.entry[0][255] == 0x2D02EF8Du, "CRC-32 table");

inline uint32_t step_byte(uint32_t value, uint8_t byte)
{
    return (value >> 8) ^ crc_tables.entry[0][(value ^ byte) & 0xFFu];
}

inline uint32_t load_le32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Eight bytes at once: the first four fold into the register, and each
// byte's contribution comes from the table of the bytes that follow it.
inline uint32_t step_eight(uint32_t value, const uint8_t *p)
{
    uint32_t low = value ^ load_le32(p);
    uint32_t high = load_le32(p + 4);
    return crc_tables.entry[7][low & 0xFFu] ^ crc_tables.entry[6][(low >> 8) & 0xFFu] ^
           crc_tables.entry[5][(low >> 16) & 0xFFu] ^ crc_tables.entry[4][low >> 24] ^
           crc_tables.entry[3][high & 0xFFu] ^ crc_tables.entry[2][(high >> 8) & 0xFFu] ^
           crc_tables.entry[1][(high >> 16) & 0xFFu] ^ crc_tables.entry[0][high >> 24];
}

// The register (not inverted) over `length` bytes, eight per step.
uint32_t slice_by_8(uint32_t value, const uint8_t *bytes, size_t length)
{
    const uint8_t *end = bytes + length;
    for (; end - bytes >= 8; bytes += 8)
        value = step_eight(value, bytes);
    for (; bytes < end; bytes++)
        value = step_byte(value, *bytes);
    return value;
}

#if LZX_X86

/*
 * Folding constants for the reflected polynomial, as 33-bit values: each
 * is x^k mod P for the distance k that the step carries a lane forward,
 * bit-reflected and shifted by one (the reflected product comes out one
 * bit low).
 *
 *   fold_by_4     x^(512+32) and x^(512-32): a lane over 64 bytes
 *   fold_by_1     x^(128+32) and x^(128-32): a lane over 16 bytes
 *   fold_64       x^64: the last 64 bits to 32
 *   barrett       P itself and floor(x^64 / P) for the reduction
 */
constexpr uint64_t FOLD_BY_4[2] = {0x154442bd4ull, 0x1c6e41596ull};
constexpr uint64_t FOLD_BY_1[2] = {0x1751997d0ull, 0x0ccaa009eull};
constexpr uint64_t FOLD_64 = 0x163cd6124ull;
constexpr uint64_t BARRETT[2] = {0x1db710641ull, 0x1f7011641ull};

__attribute__((target("pclmul,sse4.1"))) inline __m128i pair(const uint64_t (&v)[2])
{
    return _mm_set_epi64x(static_cast<long long>(v[1]), static_cast<long long>(v[0]));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

// One lane carried forward over the distance `k` stands for, xor-ed into
// the next data: low half times k[0], high half times k[1].
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane, __m128i k,
                                                               __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The register over `length` bytes, a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold_pclmul(uint32_t value,
                                                               const uint8_t *p, size_t length)
{
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(value)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64, length -= 64;

    const __m128i by_4 = pair(FOLD_BY_4);
    for (; length >= 64; p += 64, length -= 64) {
        x0 = fold(x0, by_4, load(p));
        x1 = fold(x1, by_4, load(p + 16));
        x2 = fold(x2, by_4, load(p + 32));
        x3 = fold(x3, by_4, load(p + 48));
    }

    const __m128i by_1 = pair(FOLD_BY_1);
    x0 = fold(x0, by_1, x1);
    x0 = fold(x0, by_1, x2);
    x0 = fold(x0, by_1, x3);
    for (; length >= 16; p += 16, length -= 16)
        x0 = fold(x0, by_1, load(p));

    // 128 bits to 64: the low half times x^96 into the high half.
    const __m128i low_32_each = _mm_setr_epi32(-1, 0, -1, 0);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by_1, 0x10));
    // 64 bits to 32 (and a 32-bit carry): the low word times x^64.
    __m128i fold_64 = _mm_set_epi64x(0, static_cast<long long>(FOLD_64));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x0, low_32_each), fold_64, 0x00));
    // Barrett: quotient = low word times floor(x^64 / P), remainder by P.
    const __m128i barrett = pair(BARRETT);
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x0, low_32_each), barrett, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low_32_each), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, q), 1));
}

#endif

// Below this the folding's set-up costs more than it saves.
constexpr size_t FOLD_MINIMUM = 64;

} // namespace

uint32_t lzx_crc32_slice_by_8(const void *data, uint32_t length, uint32_t crc)
{
    return ~slice_by_8(~crc, static_cast<const uint8_t *>(data), length);
}

int lzx_crc32_can_fold()
{
    return (lzx::cpu_features() & lzx::CPU_PCLMUL) != 0;
}

uint32_t lzx_crc32_folding(const void *data, uint32_t length, uint32_t crc)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint32_t value = ~crc;
#if LZX_X86
    if (length >= FOLD_MINIMUM) {
        size_t folded = length & ~size_t{15};
        value = fold_pclmul(value, bytes, folded);
        bytes += folded;
        length -= static_cast<uint32_t>(folded);
    }
#endif
    return ~slice_by_8(value, bytes, length);
}

extern "C" uint32_t lzx_crc32(const void *data, uint32_t length, uint32_t crc)
{
    if (length == 0)
        return crc;
    if (length >= FOLD_MINIMUM && lzx_crc32_can_fold())
        return lzx_crc32_folding(data, length, crc);
    return lzx_crc32_slice_by_8(data, length, crc);
}
