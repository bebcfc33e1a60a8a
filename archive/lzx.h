/*
 * lzx.h - the LZX archive library: catalogue and member extraction
 *
 * The library reaches streams and memory only through the two tables of
 * functions its user hands to lzx_init, so the same code serves the
 * player's plug-in (over the host's file functions) and the command-line
 * tool (over files). Every operation that can fail returns an lzx_status;
 * nothing is thrown, printed or logged.
 *
 * C-compatible: the records below are shared with code that may be built
 * as C, and their field order is fixed by the interface. The layout checks
 * at the end hold for both 32-bit and 64-bit builds.
 */
#ifndef LZX_H
#define LZX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes: callers compare the whole value with LZX_OK. */
typedef enum lzx_status {
    LZX_OK = 0,
    LZX_ERROR = 1,           /* set-up failed, or no entry header reachable */
    LZX_NOT_INITIALIZED = 2, /* no lzx_init has succeeded */
    LZX_BAD_ARGUMENT = 3,    /* a required pointer is null */
    LZX_BAD_FORMAT = 4,      /* not an LZX archive, or unsupported */
    LZX_IO_ERROR = 5,        /* the stream failed to open or gave too few bytes */
    LZX_OUT_OF_MEMORY = 6,   /* an allocation returned null */
    LZX_DATA_ERROR = 7,      /* a CRC or length check failed */
    LZX_NOT_FOUND = 8        /* no member has the requested name */
} lzx_status;

/* Host systems, mapped from the entry header's host-system byte. */
#define LZX_HOST_UNKNOWN 0
#define LZX_HOST_MSDOS 1
#define LZX_HOST_WINDOWS 2
#define LZX_HOST_OS2 3
#define LZX_HOST_AMIGA 4
#define LZX_HOST_UNIX 5

/* Pack methods, mapped from the entry header's pack mode (0 and 2). */
#define LZX_METHOD_STORE 0
#define LZX_METHOD_NORMAL 1

/* What names an archive to the I/O table's open, and the open stream.
 * The library never looks into either. */
typedef void *lzx_source;
typedef void *lzx_handle;

/*
 * Stream access. Offsets, sizes and counts are 32-bit byte values counted
 * from the start of the stream. init and seek succeed only on exactly 1;
 * open fails with null. A handle from open is positioned at the stream's
 * first byte and is closed exactly once. read returns the number of bytes
 * read (0 at the end of the stream, and for a count of 0); eof is non-zero
 * at the end of the stream. size is in the table but never called.
 */
typedef struct lzx_io {
    int32_t (*init)(void);
    void (*shutdown)(void);
    lzx_handle (*open)(lzx_source source);
    void (*close)(lzx_handle handle);
    uint32_t (*read)(lzx_handle handle, void *buffer, uint32_t count);
    int32_t (*seek)(lzx_handle handle, uint32_t offset);
    uint32_t (*tell)(lzx_handle handle);
    uint32_t (*size)(lzx_handle handle);
    int32_t (*eof)(lzx_handle handle);
} lzx_io;

/*
 * Memory. alloc and realloc fail with null (a failed realloc leaves the old
 * block allocated); alloc of 0 bytes must still give a block. Every block
 * goes back through free with the size it was last (re)allocated with.
 */
typedef struct lzx_mem {
    int32_t (*init)(void);
    void (*shutdown)(void);
    void *(*alloc)(uint32_t size);
    void *(*realloc)(void *block, uint32_t size);
    void (*free)(void *block, uint32_t size);
} lzx_mem;

/* One member of an open archive, in a doubly linked list in archive order. */
typedef struct lzx_entry {
    char name[256];           /* as stored, NUL-terminated (ends at its first NUL) */
    char comment[129];        /* the first 128 bytes of the comment, NUL-terminated */
    lzx_handle handle;        /* the archive's stream, not owned */
    uint32_t packed_size;     /* 0 for every member of a merged group but its last */
    uint32_t unpacked_size;
    uint32_t data_crc;        /* CRC-32 of the unpacked bytes */
    uint32_t date;            /* packed date; lzx_entry_info holds it split */
    uint32_t header_offset;   /* where the entry header starts */
    uint32_t data_offset;     /* where the packed data starts */
    uint32_t group_offset;    /* offset in the merged group's unpacked stream */
    int32_t host_system;      /* LZX_HOST_* */
    int32_t method;           /* LZX_METHOD_* */
    int32_t merged;           /* 1 for a member of a merged group, else 0 */
    struct lzx_entry *next;
    struct lzx_entry *prev;
    uint8_t attributes;
    uint8_t version;
} lzx_entry;

/* An open archive: owns its stream, its entries and its name list. */
typedef struct lzx_archive {
    lzx_handle handle;
    uint32_t entry_count;
    char *names;              /* each name with its NUL, then one more NUL; null when empty */
    uint32_t names_length;    /* every byte of names, the final NUL included */
    lzx_entry *first_entry;
} lzx_archive;

/* What lzx_extract reports about the member it found. */
typedef struct lzx_entry_info {
    lzx_entry *entry;
    const char *comment;      /* the entry's own comment, not a copy */
    uint32_t packed_size;
    uint32_t unpacked_size;
    uint32_t data_crc;
    int32_t method;
    int32_t host_system;
    uint16_t year;            /* 1970 + the stored year field; the date's fields are not
                                 checked against a calendar. The calendar year, and whether
                                 the fields name a date: lzx_split_date (lzx_format.h) */
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t attributes;
} lzx_entry_info;

/* Set-up: keeps both tables (not copies) and runs their init slots. */
lzx_status lzx_init(const lzx_io *io, const lzx_mem *mem);
void lzx_shutdown(void);

/* LZX_OK when the source begins with "LZX" and a zero byte. */
lzx_status lzx_check(lzx_source source);

/* Reads the whole catalogue; *archive is written only on LZX_OK. */
lzx_status lzx_open(lzx_source source, lzx_archive **archive);

/* Hands out the archive's own name list (valid until lzx_close).
 * names_length may be null. */
lzx_status lzx_names(const lzx_archive *archive, const char **names,
                     uint32_t *names_length);

/* Closes the stream and releases everything the archive owns. */
void lzx_close(lzx_archive *archive);

/*
 * Finds the member called `name` and, with a null destination, reports its
 * unpacked size; otherwise unpacks it into destination (room for the
 * member's unpacked size) and verifies it. size and info may be null.
 */
lzx_status lzx_extract(lzx_archive *archive, const char *name,
                       uint8_t *destination, uint32_t *size,
                       lzx_entry_info *info);

/* CRC-32 (reflected, polynomial 0xEDB88320). Start with 0; pass a previous
 * result to continue it over further bytes. */
uint32_t lzx_crc32(const void *data, uint32_t length, uint32_t crc);

#ifdef __cplusplus
}

/* The plug-in is a 32-bit module while tests also run 64-bit, so the
 * offsets are pinned for each pointer width. */
#define LZX_AT(type, field, offset32, offset64) \
    static_assert(offsetof(type, field) == (sizeof(void *) == 4 ? (offset32) : (offset64)), \
                  #type "." #field " moved")
static_assert(sizeof(lzx_status) == 4, "lzx_status is a 32-bit value");
static_assert(sizeof(lzx_io) == 9 * sizeof(void *), "lzx_io holds nine slots");
static_assert(sizeof(lzx_mem) == 5 * sizeof(void *), "lzx_mem holds five slots");
LZX_AT(lzx_io, eof, 32, 64);
LZX_AT(lzx_mem, free, 16, 32);
LZX_AT(lzx_entry, comment, 256, 256);
LZX_AT(lzx_entry, handle, 388, 392);
LZX_AT(lzx_entry, packed_size, 392, 400);
LZX_AT(lzx_entry, group_offset, 416, 424);
LZX_AT(lzx_entry, merged, 428, 436);
LZX_AT(lzx_entry, next, 432, 440);
LZX_AT(lzx_entry, prev, 436, 448);
LZX_AT(lzx_entry, attributes, 440, 456);
LZX_AT(lzx_entry, version, 441, 457);
static_assert(sizeof(lzx_entry) == (sizeof(void *) == 4 ? 444 : 464), "lzx_entry size");
LZX_AT(lzx_archive, entry_count, 4, 8);
LZX_AT(lzx_archive, names, 8, 16);
LZX_AT(lzx_archive, names_length, 12, 24);
LZX_AT(lzx_archive, first_entry, 16, 32);
static_assert(sizeof(lzx_archive) == (sizeof(void *) == 4 ? 20 : 40), "lzx_archive size");
LZX_AT(lzx_entry_info, packed_size, 8, 16);
LZX_AT(lzx_entry_info, method, 20, 28);
LZX_AT(lzx_entry_info, host_system, 24, 32);
LZX_AT(lzx_entry_info, year, 28, 36);
LZX_AT(lzx_entry_info, second, 34, 42);
LZX_AT(lzx_entry_info, attributes, 36, 44);
static_assert(sizeof(lzx_entry_info) == (sizeof(void *) == 4 ? 40 : 48), "lzx_entry_info size");
#undef LZX_AT
#endif /* __cplusplus */

#endif /* LZX_H */
