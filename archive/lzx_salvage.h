/*
 * lzx_salvage.h - what can still be had from a damaged LZX archive
 *
 * Archives from floppies and old mirrors come cut short or with flipped
 * bits. lzx_open refuses such an archive whole at its first bad header;
 * these operations walk it tolerantly instead and take out every member
 * that can be proved intact by its own CRCs:
 *
 *   lzx_salvage_open      walks the catalogue. A header whose CRC fails is
 *                         stepped over by its stored sizes when the header
 *                         found there verifies; otherwise the walk searches
 *                         forward byte by byte for the next place where a
 *                         whole entry header, name and comment verify, and
 *                         goes on from there. What it skips is reported as
 *                         damaged regions; each entry says whether its
 *                         header verified, whether it was found by that
 *                         search, and whether its data runs past the end of
 *                         the file.
 *   lzx_salvage_extract   unpacks every member, each merged group once, and
 *                         hands each member's outcome and bytes to a sink.
 *                         A member of a group whose stream fails is still
 *                         recovered when its slice lies inside what the
 *                         decoder produced before it stopped and matches
 *                         the member's data CRC.
 *
 * Nothing unverified is ever reported as LZX_SALVAGE_OK or RECOVERED: both
 * mean the member's bytes match the data CRC of its header, which verified
 * (OK, and RECOVERED without LZX_SALVAGE_HEADER_OK in the flags: a header
 * that failed its CRC but whose sizes lead to a header that verified, and
 * whose data CRC the bytes match; its name and attributes are unproved).
 * The walk examines each byte of the archive a bounded number of times and
 * allocates only a reading window (at most 64 KiB and never more than the
 * file), the entry and region tables and a block of the names and
 * comments; unpacking allocates what verified
 * headers claim, and what unverified ones claim only up to the caller's
 * limit. Everything goes through the lzx_io and lzx_mem tables given to
 * lzx_init (the walk also asks the io table's size slot for the length of
 * the file); nothing is thrown. Not part of the player's plug-in.
 *
 * C-compatible, like lzx.h.
 */
#ifndef LZX_SALVAGE_H
#define LZX_SALVAGE_H

#include "lzx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* lzx_salvage_entry.flags */
#define LZX_SALVAGE_HEADER_OK 1u   /* the header, name and comment verified by their CRC */
#define LZX_SALVAGE_RESYNCED 2u    /* found by searching forward past damaged bytes */
#define LZX_SALVAGE_TRUNCATED 4u   /* the packed data runs past the end of the file */
#define LZX_SALVAGE_IN_DAMAGE 8u   /* a failed header at the start of a damaged
                                      region: only its name is worth showing */
#define LZX_SALVAGE_IN_CLAIMED 16u /* found by the search inside the packed data a
                                      failed header claims: it may be a member of an
                                      archive stored in that member, not of this one */

/* The fields lzx_open gives an lzx_entry, but for the name and comment:
 * those lie in the catalogue's text block, each followed by a NUL, and
 * the comment is kept whole. An entry costs what its header holds, not
 * the fixed arrays of an lzx_entry. */
typedef struct lzx_salvage_fields {
    const char *name;         /* as stored, NUL-terminated (ends at its first NUL) */
    const char *comment;      /* the whole comment, NUL-terminated */
    uint32_t packed_size;
    uint32_t unpacked_size;
    uint32_t data_crc;
    uint32_t date;
    uint32_t header_offset;
    uint32_t data_offset;
    uint32_t group_offset;
    int32_t host_system;
    int32_t method;           /* LZX_METHOD_*, or -1 for an unknown pack mode */
    int32_t merged;
    uint8_t name_length;      /* the stored name's bytes, a NUL among them included */
    uint8_t comment_length;
    uint8_t attributes;
    uint8_t version;
} lzx_salvage_fields;

/* One entry the walk reached. `entry` is filled as lzx_open fills an
 * lzx_entry (group_offset as the running sum of the entries listed);
 * without LZX_SALVAGE_HEADER_OK its fields are what the damaged bytes
 * say. `available` is the number of packed bytes the file holds for it
 * (packed_size unless truncated). */
typedef struct lzx_salvage_entry {
    lzx_salvage_fields entry;
    uint32_t flags;
    uint32_t available;
} lzx_salvage_entry;

/* Bytes the walk stepped over without finding a verified header in them. */
typedef struct lzx_damaged_region {
    uint32_t offset;
    uint32_t length;
} lzx_damaged_region;

/* A tolerantly walked archive: owns its stream, both tables and the text
 * block. Its memory stays within a few times the file's size: each entry
 * takes at least 32 bytes of the file and costs a record of fixed size
 * and its own name and comment, each region costs one record. */
typedef struct lzx_salvage_catalogue {
    lzx_handle handle;
    uint32_t file_size;
    uint32_t entry_count;
    lzx_salvage_entry *entries;     /* entry_count records, in archive order */
    uint32_t region_count;
    lzx_damaged_region *regions;    /* region_count records, by offset */
    char *text;                     /* every entry's name and comment, each with a NUL */
    uint32_t text_length;
} lzx_salvage_catalogue;

/* The outcome of one member. */
typedef enum lzx_salvage_outcome {
    LZX_SALVAGE_OK = 0,        /* verified, reached by the plain walk, its group (if any) sound */
    LZX_SALVAGE_RECOVERED = 1, /* verified by its data CRC, but found by the search
                                  (or inside data a failed header claims), taken
                                  out of a group whose stream failed, or behind a
                                  header that failed its CRC (no HEADER_OK flag) */
    LZX_SALVAGE_DAMAGED = 2,   /* bytes produced that are not verified (header or data
                                  CRC failed, or data cut short); `bytes` holds them */
    LZX_SALVAGE_LOST = 3,      /* nothing could be produced: no sizes to trust, no
                                  packed data, or a group that cannot be placed */
    LZX_SALVAGE_TOO_LARGE = 4  /* unpacking needs more than the caller's limit */
} lzx_salvage_outcome;

/*
 * Receives each member once, in archive order: its index in the
 * catalogue, the outcome, and its bytes (unpacked_size of them, or null
 * and 0 when the outcome is LOST or TOO_LARGE). The bytes are the
 * library's and valid only during the call.
 */
typedef void (*lzx_salvage_sink)(void *context, uint32_t index, lzx_salvage_outcome outcome,
                                 const uint8_t *bytes, uint32_t length);

/*
 * Walks the archive tolerantly. Statuses: LZX_NOT_INITIALIZED,
 * LZX_BAD_ARGUMENT (null source or result), LZX_IO_ERROR (no stream, or
 * fewer than 10 bytes), LZX_BAD_FORMAT (no "LZX" signature),
 * LZX_OUT_OF_MEMORY; LZX_OK whatever damage was found behind the archive
 * header. *catalogue is written only on LZX_OK.
 */
lzx_status lzx_salvage_open(lzx_source source, lzx_salvage_catalogue **catalogue);

/* Closes the stream and releases the catalogue. */
void lzx_salvage_close(lzx_salvage_catalogue *catalogue);

/* Entry `index` as lzx_open gives it in an lzx_entry, for
 * lzx_unpack_entry and lzx_unpack_group (lzx_unpack.h): every field but
 * the name and comment, which stay empty, and the links, which stay null
 * (a merged member's caller points `next` at its group's carrier). Only
 * an entry whose header verified is what lzx_open would give. Does
 * nothing for a null argument or an index beyond the catalogue. */
void lzx_salvage_entry_as_lzx_entry(const lzx_salvage_catalogue *catalogue, uint32_t index,
                                    lzx_entry *entry);

/*
 * Unpacks every member (only = UINT32_MAX) or only the member at index
 * `only`, and hands each to the sink. `limit` caps the memory one
 * unpacking may take: the bytes it produces (a member, or a merged
 * group's buffer) and the packed bytes it reads; a member beyond it is
 * TOO_LARGE. Returns LZX_OK once every member asked for reached the sink,
 * whatever its outcome; LZX_OUT_OF_MEMORY when a buffer could not be had
 * (members handed on before that stay handed on); LZX_BAD_ARGUMENT for a
 * null catalogue or sink, or an index beyond the catalogue.
 */
lzx_status lzx_salvage_extract(lzx_salvage_catalogue *catalogue, uint32_t only, uint32_t limit,
                               lzx_salvage_sink sink, void *context);

/* What all the unpackings of one call may produce together. */
typedef struct lzx_salvage_budget {
    uint64_t total;   /* the most bytes, members and group buffers (each growth) alike */
    uint64_t spent;   /* the bytes counted so far, each unpacking before it runs */
    uint64_t refused; /* not 0: an unpacking of this many bytes would have passed
                         total, and the call stopped before it (LZX_OK all the same) */
} lzx_salvage_budget;

/* lzx_salvage_extract within `budget`: once the next unpacking would take
 * the bytes spent past its total, no more members are handed on. */
lzx_status lzx_salvage_extract_within(lzx_salvage_catalogue *catalogue, uint32_t only,
                                      uint32_t limit, lzx_salvage_budget *budget,
                                      lzx_salvage_sink sink, void *context);

#ifdef __cplusplus
}
#endif

#endif /* LZX_SALVAGE_H */
