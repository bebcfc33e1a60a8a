/*
 * lzx_ready.h - ready-made I/O and memory tables for programs that read
 * archives from files
 *
 * lzx_init takes two tables of functions so that the player can hand the
 * library its own file functions; a program that reads files wants the
 * obvious ones. With these, opening an archive takes three lines:
 *
 *   lzx_archive *archive;
 *   if (lzx_init_ready() != LZX_OK || lzx_open("songs.lzx", &archive) != LZX_OK)
 *       return 1;
 *
 * lzx_extract finds a member by name, and of two members stored under the
 * same name it always finds the first; lzx_unpack_entry (lzx_unpack.h)
 * reaches each one through its catalogue entry. Not part of the player's
 * plug-in.
 *
 * C-compatible, like lzx.h.
 */
#ifndef LZX_READY_H
#define LZX_READY_H

#include "lzx.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Files through stdio. A source is a NUL-terminated path (char *); the
 * stream is the FILE * that fopen gives for it, opened for binary reading.
 * Archive offsets are 32-bit, so a file of 4 GiB or more is refused at
 * open instead of read with offsets that wrap.
 */
extern const lzx_io lzx_stdio_io;

/* Memory from malloc, realloc and free; a request for 0 bytes gets a block. */
extern const lzx_mem lzx_malloc_mem;

/* lzx_init(&lzx_stdio_io, &lzx_malloc_mem). */
lzx_status lzx_init_ready(void);

#ifdef __cplusplus
}
#endif

#endif /* LZX_READY_H */
