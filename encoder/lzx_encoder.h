/*
 * lzx_encoder.h - the packer for the LZX normal method
 *
 * The inverse of lzx_decompress: turns a buffer into one stream that the
 * decoder gives back byte for byte. The encoder allocates nothing: the
 * caller hands it a workspace of lzx_compress_workspace_size(level) bytes,
 * so that the archive library can take it through its memory table and a
 * tool from the heap. The workspace holds the match finder over the 64 KiB
 * window and the state of one block; it does not grow with the input.
 *
 * C-compatible, like the decoder's header.
 */
#ifndef LZX_ENCODER_H
#define LZX_ENCODER_H

#include <stdint.h>

#include "lzx_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Levels: 1 is fastest, 9 packs tightest. */
#define LZX_LEVEL_MIN 1
#define LZX_LEVEL_DEFAULT 6
#define LZX_LEVEL_MAX 9

/* The block types of lzx_codec.h, or LZX_BLOCK_CHOOSE to let the encoder
 * pick the cheapest for each block. */
#define LZX_BLOCK_CHOOSE 0

/* Input bytes per block unless the options ask for fewer. */
#define LZX_ENCODER_BLOCK_SIZE 32768u

typedef struct lzx_compress_options {
    int32_t level;       /* LZX_LEVEL_MIN to LZX_LEVEL_MAX */
    /* LZX_BLOCK_CHOOSE, or one type for every block (for tests: a forced
     * LZX_BLOCK_REUSE sends one verbatim block with a code for every
     * symbol and reuses its tree in every block after it). */
    uint32_t block_type;
    /* Input bytes per block, 1 to LZX_ENCODER_BLOCK_SIZE; 0 for that
     * default. Small blocks exercise the block boundaries in tests. */
    uint32_t block_size;
} lzx_compress_options;

/* Bytes of workspace lzx_compress needs at `level` (any value is clamped
 * to the valid range). Aligned like malloc's blocks. */
uint32_t lzx_compress_workspace_size(int32_t level);

/* The most bytes a stream of `source_length` input bytes can take with
 * blocks of `block_size` input bytes (0: the default), whatever the data
 * and the block types; saturates at UINT32_MAX. */
uint32_t lzx_compress_bound(uint32_t source_length, uint32_t block_size);

/*
 * Packs `source_length` bytes into `destination`. Returns the stream's
 * length, or 0 when nothing was packed: the input is empty, an argument is
 * invalid, or the stream would not fit `destination_capacity` (then the
 * destination's contents are of no use). A caller that wants a stream
 * only when it is smaller than the input passes source_length - 1.
 */
uint32_t lzx_compress(const uint8_t *source, uint32_t source_length, uint8_t *destination,
                      uint32_t destination_capacity, int32_t level, void *workspace);

/* The same with every option; the workspace must suit options->level. */
uint32_t lzx_compress_with(const uint8_t *source, uint32_t source_length,
                           uint8_t *destination, uint32_t destination_capacity,
                           const lzx_compress_options *options, void *workspace);

/*
 * Packing as a stream, for inputs too large to hold: the input arrives in
 * pieces of any size, and the packed bytes leave through `output` as each
 * block is finished, so memory stays lzx_stream_workspace_size(level)
 * whatever the input's size. The packed bytes are byte for byte what
 * lzx_compress makes of the whole input. The workspace holds the
 * encoder's, a window of LZX_STREAM_WINDOW input bytes (the 64 KiB the
 * matches reach back, the block being gathered and what the parser looks
 * ahead) and room for one block's packed bytes; it must be aligned like
 * malloc's blocks and stay in place until the stream is finished.
 */
#define LZX_STREAM_WINDOW (2u << 20)

typedef void (*lzx_stream_output)(void *context, const uint8_t *data, uint32_t count);
typedef struct lzx_stream lzx_stream;

uint32_t lzx_stream_workspace_size(int32_t level);

/* Starts a stream in `workspace`; null for a null workspace or output. */
lzx_stream *lzx_stream_begin(void *workspace, int32_t level, lzx_stream_output output,
                             void *context);

/* Takes `count` more bytes of input, packing as the window fills. */
void lzx_stream_write(lzx_stream *stream, const uint8_t *data, uint32_t count);

/* Ends the input and sends the rest of the packed bytes. Returns the
 * stream's length in bytes (0 for an empty input, which has no stream). */
uint64_t lzx_stream_finish(lzx_stream *stream);

#ifdef __cplusplus
}
#endif

#endif /* LZX_ENCODER_H */
