/*
 * lzx_ready.h - what a program needs beside lzx.h to read archives from
 * files: ready-made I/O and memory tables, and a member by its entry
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
 * same name it always finds the first; lzx_extract_entry reaches each one
 * through its catalogue entry. Everything here is built on the public
 * operations of lzx.h, whose behaviour it leaves as it is. Not part of the
 * player's plug-in.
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

/*
 * lzx_extract for the member `entry` of `archive` (one of the entries of
 * its list), found by its entry instead of its name: the same checks, the
 * same statuses and the same values through size and info.
 */
lzx_status lzx_extract_entry(lzx_archive *archive, lzx_entry *entry, uint8_t *destination,
                             uint32_t *size, lzx_entry_info *info);

#ifdef __cplusplus
}
#endif

#endif /* LZX_READY_H */
