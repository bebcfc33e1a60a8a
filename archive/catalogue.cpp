/*
 * catalogue.cpp - opening an archive and reading its catalogue
 *
 * The whole catalogue is read at open time: every entry header is reached
 * with an absolute seek to the end of the previous member's packed data,
 * so the walk never reads packed data, and every header is checked against
 * its CRC before it costs an allocation. One bad entry fails the whole
 * open; a failed open leaves nothing allocated and its stream closed.
 *
 * Archive layout: a 10-byte archive header ("LZX", a zero byte, six bytes
 * not examined), then per member a 31-byte entry header, the name, the
 * comment and the packed data. Members of a merged group other than the
 * last carry no packed data; the group's stream follows the last one.
 */
#include <string.h>

#include "entry_header.h"
#include "internal.h"

namespace {

/* The walk's own state until it hands the catalogue to the archive. */
struct catalogue_walk {
    lzx_handle handle;
    uint32_t header_position;  /* where the next entry header starts */
    uint32_t group_sum;        /* running offset inside a merged group */
    uint32_t entry_count;
    lzx_entry *first;
    lzx_entry *last;
    char *names;
    uint32_t names_length;     /* bytes in use */
    uint32_t names_capacity;   /* bytes the block was last (re)allocated with */
};

enum class header_read { entry, end };

void release_walk(catalogue_walk &walk)
{
    const lzx_mem *mem = lzx_state.mem;
    for (lzx_entry *entry = walk.first; entry != nullptr;) {
        lzx_entry *next = entry->next;
        mem->free(entry, sizeof(lzx_entry));
        entry = next;
    }
    if (walk.names != nullptr)
        mem->free(walk.names, walk.names_capacity);
}

/*
 * Seeks to the next entry header and reads it, its name and its comment
 * into `entry`, then checks the header CRC. Reports the end of the
 * catalogue through `result` (a failed seek after the first entry, or a
 * read of 0 bytes at the end of the stream).
 */
lzx_status read_entry_header(catalogue_walk &walk, lzx_entry &entry, uint8_t *header,
                             header_read &result)
{
    const lzx_io *io = lzx_state.io;
    if (io->seek(walk.handle, walk.header_position) != 1) {
        result = header_read::end;
        return walk.entry_count == 0 ? LZX_ERROR : LZX_OK;
    }
    memset(&entry, 0, sizeof entry);
    entry.header_offset = io->tell(walk.handle);

    uint32_t got = io->read(walk.handle, header, LZX_ENTRY_HEADER_SIZE);
    if (got == 0 && io->eof(walk.handle) != 0) {
        result = header_read::end;
        return LZX_OK;
    }
    if (got != LZX_ENTRY_HEADER_SIZE)
        return LZX_IO_ERROR;

    uint32_t name_length = header[FIELD_NAME_LENGTH];
    if (name_length == 0)
        return LZX_BAD_FORMAT;
    if (io->read(walk.handle, entry.name, name_length) != name_length)
        return LZX_IO_ERROR;

    /* All of a comment enters the CRC; the entry keeps its first 128 bytes. */
    uint8_t comment[LZX_MAX_COMMENT];
    uint32_t comment_length = header[FIELD_COMMENT_LENGTH];
    if (comment_length != 0) {
        if (io->read(walk.handle, comment, comment_length) != comment_length)
            return LZX_IO_ERROR;
        memcpy(entry.comment, comment,
               comment_length < LZX_COMMENT_KEPT ? comment_length : LZX_COMMENT_KEPT);
    }

    if (lzx_entry_header_crc(header, entry.name, name_length, comment, comment_length) !=
        lzx_read_le32(header + FIELD_HEADER_CRC))
        return LZX_DATA_ERROR;

    result = header_read::entry;
    return LZX_OK;
}

/* Fills the rest of a checked entry from its header; refuses what the
 * library cannot unpack or address. */
lzx_status decode_entry_header(const catalogue_walk &walk, const uint8_t *header,
                               lzx_entry &entry)
{
    entry.handle = walk.handle;
    entry.data_offset = lzx_state.io->tell(walk.handle);
    lzx_fill_entry_fields(header, entry);
    if (!lzx_pack_method(header, entry.method))
        return LZX_BAD_FORMAT;

    /* Packed data that would end beyond the last 32-bit offset cannot be
     * in the stream; the next header position would wrap back into the
     * archive and the walk would go round for ever. */
    if (entry.data_offset + entry.packed_size < entry.data_offset)
        return LZX_BAD_FORMAT;
    return LZX_OK;
}

/* Room for the longest name and its NUL, so that most archives need one
 * growth of the name list and a trim. */
constexpr uint32_t NAMES_FIRST_CAPACITY = 256;

/* Resizes the name list's block; the old block stays valid (and owned by
 * the walk) when that fails. */
bool resize_names(catalogue_walk &walk, uint32_t capacity)
{
    char *moved = static_cast<char *>(lzx_state.mem->realloc(walk.names, capacity));
    if (moved == nullptr)
        return false;
    walk.names = moved;
    walk.names_capacity = capacity;
    return true;
}

/*
 * Makes room for `extra` more bytes of the name list. The capacity at
 * least doubles at each growth: an allocator may copy the whole list when
 * it grows, and growing by one name at a time would make opening an
 * archive of many tiny members take time quadratic in their number.
 */
bool reserve_names(catalogue_walk &walk, uint32_t extra)
{
    uint32_t needed = walk.names_length + extra;
    if (needed < walk.names_length)
        return false;
    if (needed <= walk.names_capacity)
        return true;
    uint32_t doubled =
        walk.names_capacity <= UINT32_MAX / 2 ? walk.names_capacity * 2 : UINT32_MAX;
    uint32_t capacity = doubled > NAMES_FIRST_CAPACITY ? doubled : NAMES_FIRST_CAPACITY;
    return resize_names(walk, capacity > needed ? capacity : needed);
}

/* Appends `length` bytes to the name list. */
bool append_names(catalogue_walk &walk, const char *bytes, uint32_t length)
{
    if (!reserve_names(walk, length))
        return false;
    memcpy(walk.names + walk.names_length, bytes, length);
    walk.names_length += length;
    return true;
}

/* Copies a checked entry into its own block, links it at the end of the
 * list and appends its name to the name list. */
lzx_status add_entry(catalogue_walk &walk, const lzx_entry &working)
{
    lzx_entry *entry = static_cast<lzx_entry *>(lzx_state.mem->alloc(sizeof(lzx_entry)));
    if (entry == nullptr)
        return LZX_OUT_OF_MEMORY;
    *entry = working;

    /* A member without packed data continues a merged group, whatever its
     * flags byte says; one with packed data closes the group. */
    entry->group_offset = walk.group_sum;
    walk.group_sum = entry->packed_size == 0 ? walk.group_sum + entry->unpacked_size : 0;

    entry->prev = walk.last;
    entry->next = nullptr;
    if (walk.last != nullptr)
        walk.last->next = entry;
    else
        walk.first = entry;
    walk.last = entry;

    uint32_t name_size = static_cast<uint32_t>(strlen(entry->name)) + 1;
    if (!append_names(walk, entry->name, name_size))
        return LZX_OUT_OF_MEMORY;

    walk.entry_count++;
    walk.header_position = entry->data_offset + entry->packed_size;
    return LZX_OK;
}

lzx_status walk_entries(catalogue_walk &walk)
{
    for (;;) {
        lzx_entry working;
        uint8_t header[LZX_ENTRY_HEADER_SIZE];
        header_read result = header_read::end;
        lzx_status status = read_entry_header(walk, working, header, result);
        if (status != LZX_OK || result == header_read::end)
            return status;
        status = decode_entry_header(walk, header, working);
        if (status == LZX_OK)
            status = add_entry(walk, working);
        if (status != LZX_OK)
            return status;
    }
}

/* The list's closing NUL, then the block trimmed to the list's exact
 * length: the archive frees it with names_length. */
bool finish_names(catalogue_walk &walk)
{
    if (!append_names(walk, "", 1))
        return false;
    return walk.names_capacity == walk.names_length || resize_names(walk, walk.names_length);
}

} // namespace

lzx_status lzx_read_catalogue(lzx_archive *archive)
{
    catalogue_walk walk = {archive->handle, LZX_ARCHIVE_HEADER_SIZE, 0, 0,
                           nullptr, nullptr, nullptr, 0, 0};
    lzx_status status = walk_entries(walk);
    if (status == LZX_OK && walk.entry_count != 0 && !finish_names(walk))
        status = LZX_OUT_OF_MEMORY;
    if (status != LZX_OK) {
        release_walk(walk);
        return status;
    }
    archive->entry_count = walk.entry_count;
    archive->names = walk.names;
    archive->names_length = walk.names_length;
    archive->first_entry = walk.first;
    return LZX_OK;
}

extern "C" lzx_status lzx_open(lzx_source source, lzx_archive **archive)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (source == nullptr || archive == nullptr)
        return LZX_BAD_ARGUMENT;
    const lzx_io *io = lzx_state.io;
    lzx_handle handle = io->open(source);
    if (handle == nullptr)
        return LZX_IO_ERROR;

    lzx_archive *opened = nullptr;
    lzx_status status = lzx_check_archive_header(handle);
    if (status == LZX_OK) {
        opened = static_cast<lzx_archive *>(lzx_state.mem->alloc(sizeof(lzx_archive)));
        if (opened == nullptr) {
            status = LZX_OUT_OF_MEMORY;
        } else {
            memset(opened, 0, sizeof *opened);
            opened->handle = handle;
            status = lzx_read_catalogue(opened);
        }
    }

    if (status != LZX_OK) {
        io->close(handle);
        if (opened != nullptr)
            lzx_state.mem->free(opened, sizeof(lzx_archive));
        return status;
    }
    *archive = opened;
    return LZX_OK;
}

extern "C" lzx_status lzx_names(const lzx_archive *archive, const char **names,
                                uint32_t *names_length)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (archive == nullptr || names == nullptr)
        return LZX_BAD_ARGUMENT;
    *names = archive->names;
    if (names_length != nullptr)
        *names_length = archive->names_length;
    return LZX_OK;
}

extern "C" void lzx_close(lzx_archive *archive)
{
    if (!lzx_state.initialized || archive == nullptr)
        return;
    const lzx_mem *mem = lzx_state.mem;
    lzx_state.io->close(archive->handle);
    for (lzx_entry *entry = archive->first_entry; entry != nullptr;) {
        lzx_entry *next = entry->next;
        mem->free(entry, sizeof(lzx_entry));
        entry = next;
    }
    if (archive->names != nullptr)
        mem->free(archive->names, archive->names_length);
    mem->free(archive, sizeof(lzx_archive));
}
