/*
 * lzx_writer.h - writing LZX archives
 *
 * The writer lays out exactly what lzx_open reads: the archive header,
 * then for each member its entry header (with the header CRC and the data
 * CRC), name, comment and packed data. Members are packed with the LZX
 * normal method, or stored when packing would not make them smaller; small
 * members may be packed together as merged groups. Its bytes go out
 * through a sink, in order and exactly once, so a file, a pipe or memory
 * will do.
 *
 * Memory comes from the lzx_mem table given to lzx_init, as everywhere in
 * the library: the writer record, the packer's workspace, and, when
 * merging, a group buffer of the group size, as much again for its
 * packed stream and twice as much for the group's held headers, all
 * taken at lzx_writer_open; a member packed alone takes one
 * buffer of its size for the length of its lzx_writer_add. A member from
 * a source (lzx_writer_add_source) takes the stream packer's workspace
 * (5 to 7 MB by level), a 64 KiB piece and the hold (16 MiB) for the
 * length of its call, however large it is.
 *
 * C-compatible, like lzx.h.
 */
#ifndef LZX_WRITER_H
#define LZX_WRITER_H

#include <stdint.h>

#include "lzx.h"
#include "lzx_format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes `count` bytes and returns how many it took; anything short of
 * count is a failure, after which the writer writes nothing more. */
typedef struct lzx_sink {
    uint32_t (*write)(void *context, const void *data, uint32_t count);
    void *context;
} lzx_sink;

/* Merged groups: members of 1 byte up to the group limit are packed
 * together, up to group_limit unpacked bytes per group however many
 * members that makes; a member that does not fit in the open group closes
 * it and starts the next. Larger members are packed alone.
 *
 * The group limit is what a reader pays to take one member out: a buffer
 * of the whole group (lzx_extract unpacks all of it for any member) and
 * one of its packed stream, so 1 MiB bounds a reader's memory at 2 MiB
 * and a request's work at unpacking 1 MiB. The decoder's matches reach
 * 64 KiB back, yet larger groups pack tighter, since each group starts
 * cold and sends its own trees, and files of 20 to 60 KB that share code
 * (plug-ins, executables) pack alone as if nothing came before. Level 9,
 * archive bytes, by group limit (members up to the limit joining):
 *                                  256 KiB    512 KiB      1 MiB      2 MiB
 *   150 executables, 5.3 MB      1,485,313  1,463,289  1,457,881  1,454,911
 *   SoundFX archives re-packed     303,047    294,029    286,593
 * (the executables as one stream: 1,439,489; the original packer's
 * SoundFX archives: 326,912). With groups of 256 KiB that took only
 * members of up to 32 KiB, the executables took 1,612,771. Beyond 1 MiB
 * the gain is under 0.3% for twice the reader's memory. Ordering a
 * folder's files by extension before name made both larger (1,461,927
 * and 286,833), so files join in the order given. */
#define LZX_MERGE_GROUP_LIMIT 1048576u

typedef struct lzx_writer_options {
    int32_t level;        /* packing level, 1 to 9 (lzx_encoder.h) */
    int32_t store;        /* non-zero: store every member, pack nothing */
    int32_t merge;        /* non-zero: merge small members into groups */
    uint32_t group_limit; /* unpacked bytes per group, 0: LZX_MERGE_GROUP_LIMIT */
    uint32_t source_hold; /* see lzx_writer_add_source; 0: LZX_SOURCE_HOLD */
} lzx_writer_options;

/* One member as the caller describes it. name: 1 to LZX_MAX_NAME bytes,
 * NUL-ended, '/' between folders, a folder's own entry ending in '/'.
 * comment: 0 to LZX_MAX_COMMENT bytes, or null. date: as lzx_pack_date
 * packs it. The limits, the date and the attributes' bits: lzx_format.h. */
typedef struct lzx_member {
    const char *name;
    const char *comment;
    uint32_t date;
    uint8_t attributes;
} lzx_member;

typedef struct lzx_writer lzx_writer;

/*
 * Sets up a writer and writes the archive header. Statuses:
 * LZX_NOT_INITIALIZED, LZX_BAD_ARGUMENT (a null pointer, a level outside
 * 1 to 9, a group limit above LZX_MERGE_GROUP_LIMIT), LZX_OUT_OF_MEMORY,
 * LZX_IO_ERROR (the sink refused the header; nothing is left allocated).
 */
lzx_status lzx_writer_open(const lzx_sink *sink, const lzx_writer_options *options,
                           lzx_writer **writer);

/*
 * Adds a member with its `size` bytes (data may be null when size is 0).
 * The bytes are used before the call returns. A member without data (an
 * empty file or a folder) that comes while a merged group is still open
 * is written right after that group, so the group stays in one piece.
 * Statuses: LZX_BAD_ARGUMENT (a null pointer), LZX_BAD_FORMAT (a name of
 * 0 or more than 255 bytes, a comment of more than 255), LZX_OUT_OF_MEMORY,
 * LZX_IO_ERROR (the sink failed now or before).
 */
lzx_status lzx_writer_add(lzx_writer *writer, const lzx_member *member, const uint8_t *data,
                          uint32_t size);

/* Where a member's bytes come from when they are too many to hold.
 * read: fills up to `count` bytes of `buffer` and returns how many; 0 at
 * the end, LZX_SOURCE_FAILED when reading failed. rewind: back to the
 * first byte for another reading; non-zero on success. */
#define LZX_SOURCE_FAILED 0xffffffffu
typedef struct lzx_member_source {
    uint32_t (*read)(void *context, uint8_t *buffer, uint32_t count);
    int32_t (*rewind)(void *context);
    void *context;
} lzx_member_source;

/* Packed bytes of a member from a source held for one reading (unless
 * the options give another size): a member that packs into no more is
 * read once; beyond it, a second reading packs
 * it again straight to the sink. A member that packing does not make
 * smaller is read a second time to be stored. */
#define LZX_SOURCE_HOLD (16u << 20)

/*
 * Adds a member whose bytes come from `source`, up to its end, in pieces:
 * the writer's memory does not grow with the member's size (the stream
 * packer's workspace, a piece buffer and the hold, taken for the
 * length of the call). The member is packed alone, or stored, never
 * merged: this is for members larger than the group limit; a merged group
 * still open is written first. The source is read once or twice (see
 * LZX_SOURCE_HOLD). Statuses as lzx_writer_add's, and: LZX_BAD_FORMAT
 * also for 4 GiB or more of data; LZX_DATA_ERROR when the first reading
 * failed (nothing of the member was written; the writer goes on), or when
 * the second reading failed or gave other bytes than the first: then the
 * member's header has gone out, the archive is lost, and the writer
 * returns LZX_DATA_ERROR from then on.
 */
lzx_status lzx_writer_add_source(lzx_writer *writer, const lzx_member *member,
                                 const lzx_member_source *source);

/* Writes whatever is still held back. The archive is complete only after
 * this returns LZX_OK. */
lzx_status lzx_writer_finish(lzx_writer *writer);

/* Releases the writer (finished or not); null is ignored. */
void lzx_writer_close(lzx_writer *writer);

#ifdef __cplusplus
}
#endif

#endif /* LZX_WRITER_H */
