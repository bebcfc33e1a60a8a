/*
 * lzx_decode.h - the codec's internal decoding entry
 *
 * lzx_decompress screens its arguments and hands over to lzx_decode, which
 * does the work. Kept visible to the codec's own tests.
 */
#ifndef LZX_DECODE_H
#define LZX_DECODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes with non-null pointers and non-zero lengths; returns the output
 * position at which decoding stopped. */
uint32_t lzx_decode(const uint8_t *source, uint8_t *destination,
                    uint32_t source_length, uint32_t destination_length);

#ifdef __cplusplus
}
#endif

#endif
