/*
 * lzx_codec.h - the codec primitives under the LZX archive library
 *
 * Two operations: building a canonical-Huffman decode table from code
 * lengths, and decoding one stream of the LZX normal method into memory.
 * Both allocate nothing and keep no state between calls. The four constant
 * tables are shared read-only by every caller.
 *
 * C-compatible so that the library's users and the plug-in can include it
 * from either language.
 */
#ifndef LZX_CODEC_H
#define LZX_CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Match positions and lengths: slot k covers lzx_position_base[k] up to
 * lzx_position_base[k] + 2^lzx_position_extra[k] - 1. Length slots use the
 * first LZX_LENGTH_SLOTS entries, plus LZX_MIN_MATCH. */
extern const uint32_t lzx_position_base[32];
extern const uint8_t lzx_position_extra[32];

/* lzx_bit_mask[n] == (1 << n) - 1: the low n bits of the bit buffer. */
extern const uint32_t lzx_bit_mask[16];

/* lzx_delta_mod17[old - change + 17] == (old - change + 17) mod 17: the
 * new code length when the pretree sends `change` against `old`. */
extern const uint8_t lzx_delta_mod17[34];

/* Literals and matches. Main symbols below LZX_FIRST_MATCH_SYMBOL are
 * literal bytes; from it on, symbol - LZX_FIRST_MATCH_SYMBOL holds the
 * position slot in its low 5 bits (LZX_POSITION_SLOTS) and the length
 * slot above (LZX_LENGTH_SLOTS). A match copies LZX_MIN_MATCH to
 * LZX_MAX_MATCH bytes from 1 to LZX_MAX_POSITION bytes back. */
#define LZX_FIRST_MATCH_SYMBOL 256
#define LZX_POSITION_SLOTS 32
#define LZX_LENGTH_SLOTS 16
#define LZX_MIN_MATCH 3
#define LZX_MAX_MATCH 258
#define LZX_MAX_POSITION 65535

/* Block types: the first three bits of every block. Other values (0 and 4
 * to 7) decode like LZX_BLOCK_VERBATIM. */
#define LZX_BLOCK_REUSE 1    /* no trees sent: the previous main tree goes on */
#define LZX_BLOCK_VERBATIM 2 /* main tree; positions in plain extra bits */
#define LZX_BLOCK_ALIGNED 3  /* aligned offset tree, then main tree */

/* Tree shapes the decoder builds. A table for `symbol_count` symbols and
 * `table_bits` direct bits has room for LZX_DECODE_TABLE_ENTRIES(...)
 * entries: the direct part plus two entries per possible tree node, which
 * is enough for every complete code. */
#define LZX_PRETREE_SYMBOLS 20
#define LZX_PRETREE_TABLE_BITS 6
#define LZX_ALIGNED_SYMBOLS 8
#define LZX_ALIGNED_TABLE_BITS 7
#define LZX_MAIN_SYMBOLS 768
#define LZX_MAIN_TABLE_BITS 12
#define LZX_MAX_CODE_LENGTH 16
#define LZX_DECODE_TABLE_ENTRIES(symbol_count, table_bits) \
    ((1u << (table_bits)) + 2u * (symbol_count))

/*
 * Builds the decode table for `symbol_count` code lengths (0 or above 16:
 * no code). `table` must hold LZX_DECODE_TABLE_ENTRIES(symbol_count,
 * table_bits) entries; the builder never writes beyond that.
 * Returns 1 when the lengths form a complete code, 0 otherwise (over-full,
 * incomplete, or a tree that would not fit); after 0 the table is of no use.
 * table_bits: 1 to 15, with 2^(table_bits - 1) >= symbol_count.
 */
int lzx_make_decode_table(uint32_t symbol_count, uint32_t table_bits,
                          const uint8_t *lengths, uint16_t *table);

/*
 * Decodes one LZX normal-method stream of `source_length` bytes into
 * `destination`, which receives at most `destination_length` bytes (the
 * caller's expected total). Returns the number of bytes the stream
 * produced: the caller's expected total on success, anything else means a
 * damaged stream. Returns 0 when any argument is null or 0.
 */
uint32_t lzx_decompress(const uint8_t *source, uint8_t *destination,
                        uint32_t source_length, uint32_t destination_length);

#ifdef __cplusplus
}
#endif

#endif /* LZX_CODEC_H */
