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

/* For the tests and the fuzz target, which hold both copies of the fast
 * loop to the reference: a non-zero `force` makes later calls take the
 * generic copy even where the processor has BMI2, 0 restores the choice.
 * Returns whether the processor has BMI2, that is whether the other copy
 * runs by default. Not for use while other threads decode. */
int lzx_decode_force_generic(int force);

#ifdef __cplusplus
}
#endif

#endif
