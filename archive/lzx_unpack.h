/*
 * lzx_unpack.h - unpacking members by their catalogue entries, with the
 * reason when it fails
 *
 * lzx_extract finds a member by name and answers with a status. A program
 * that walks a whole archive needs more: members taken by their entries
 * (a lookup per member walks the catalogue each time), each merged group
 * unpacked once for all its members rather than once per member, and which
 * check failed, to say so in words. These calls are the path lzx_extract
 * itself takes, so every check (the carrier, the member's place in its
 * group, the length of what the packed data yields, the CRC) is made in
 * one place, with the same statuses:
 *
 *   lzx_unpack_entry    a member into the caller's buffer, as lzx_extract
 *                       unpacks it, merged or not;
 *   lzx_unpack_group    a member's whole merged group, into a buffer held
 *                       by the lzx_group until lzx_release_group;
 *   lzx_take_member     one member of that group out of it, verified;
 *   lzx_read_comment    a member's whole comment, of which the catalogue
 *                       keeps the first 128 bytes.
 *
 * Unlike lzx_extract, these calls ask the I/O table's size slot for the
 * stream's length and refuse packed data that lies beyond it before a
 * buffer of its claimed size is taken (LZX_IO_ERROR, as the short read
 * would have given).
 *
 * C-compatible, like lzx.h. Not part of the player's plug-in, which only
 * calls lzx_extract.
 */
#ifndef LZX_UNPACK_H
#define LZX_UNPACK_H

#include <stdint.h>

#include "lzx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The check that failed, and the status it gives. */
typedef enum lzx_unpack_check {
    LZX_UNPACK_OK = 0,
    LZX_UNPACK_NO_CARRIER = 1,    /* LZX_BAD_FORMAT: no entry from the merged member on
                                     carries packed data */
    LZX_UNPACK_OUTSIDE_GROUP = 2, /* LZX_BAD_FORMAT: the member's bytes, or the group's
                                     length, lie beyond what 32 bits count */
    LZX_UNPACK_NO_MEMORY = 3,     /* LZX_OUT_OF_MEMORY: a working buffer */
    LZX_UNPACK_CUT_SHORT = 4,     /* LZX_IO_ERROR: the stream ends inside the packed data */
    LZX_UNPACK_WRONG_LENGTH = 5,  /* LZX_DATA_ERROR: the packed data yields other than
                                     the expected total */
    LZX_UNPACK_BAD_CRC = 6        /* LZX_DATA_ERROR: the member's bytes fail its data CRC */
} lzx_unpack_check;

/* What one unpacking read, what it had to produce and what went wrong. */
typedef struct lzx_unpack_report {
    const lzx_entry *source;  /* whose packed data is read: the member, or its merged
                                 group's carrier; null when there is none */
    uint32_t expected_total;  /* bytes the source must produce: the member's size, or
                                 its group's */
    uint32_t produced;        /* bytes it produced; 0 when it was not read */
    lzx_unpack_check failed;
} lzx_unpack_report;

/*
 * Unpacks `member` (an entry of an open archive) into destination, room
 * for its unpacked_size bytes, and verifies it: lzx_extract after its
 * lookup. report may be null. Statuses: LZX_NOT_INITIALIZED,
 * LZX_BAD_ARGUMENT (a null member or destination), and those of
 * lzx_extract, each with its check in the report.
 */
lzx_status lzx_unpack_entry(const lzx_entry *member, uint8_t *destination,
                            lzx_unpack_report *report);

/* A merged group unpacked: its carrier, length and produce in report, its
 * bytes (report.expected_total of them) in a block from lzx_mem. */
typedef struct lzx_group {
    lzx_unpack_report report;
    uint8_t *bytes;           /* null unless the group unpacked whole */
} lzx_group;

/*
 * Unpacks the merged group `member` belongs to (from `member` on to its
 * carrier, as lzx_extract finds it) and checks its length; `group` is
 * written on every status and holds the bytes only on LZX_OK. Statuses:
 * LZX_NOT_INITIALIZED, LZX_BAD_ARGUMENT (a null pointer, or a member that
 * is not merged), LZX_BAD_FORMAT, LZX_OUT_OF_MEMORY, LZX_IO_ERROR,
 * LZX_DATA_ERROR.
 */
lzx_status lzx_unpack_group(const lzx_entry *member, lzx_group *group);

/*
 * Copies the bytes of `member`, a member of the unpacked `group`, into
 * destination (room for its unpacked_size bytes) and verifies them by its
 * data CRC. Statuses: LZX_NOT_INITIALIZED, LZX_BAD_ARGUMENT (a null
 * pointer, or a group that holds no bytes), LZX_BAD_FORMAT (the member's
 * bytes lie outside the group's), LZX_DATA_ERROR (the CRC). report may
 * be null.
 */
lzx_status lzx_take_member(const lzx_group *group, const lzx_entry *member,
                           uint8_t *destination, lzx_unpack_report *report);

/* Gives the group's bytes back; the group may be unpacked again after.
 * A group that holds none is left as it is. */
void lzx_release_group(lzx_group *group);

/* The entry that carries the packed data of `member`'s merged group: the
 * first from `member` on whose packed size is not 0, or null. */
const lzx_entry *lzx_group_carrier(const lzx_entry *member);

/* Reads the whole comment of `member` (0 to 255 bytes) into comment, NUL
 * ended, and its length into *length. Statuses: LZX_NOT_INITIALIZED,
 * LZX_BAD_ARGUMENT (a null pointer), LZX_IO_ERROR (the stream gives fewer
 * bytes than asked), LZX_DATA_ERROR (the entry header at the member's
 * place no longer ends where its data begins). */
lzx_status lzx_read_comment(const lzx_entry *member, char comment[256], uint32_t *length);

/* Whether `length` bytes at `offset` lie inside `total` bytes, sums that
 * pass 32 bits included: the one test before a slice is read. */
int lzx_slice_inside(uint32_t offset, uint32_t length, uint32_t total);

#ifdef __cplusplus
}
#endif

#endif /* LZX_UNPACK_H */
