/*
 * salvage_walk.cpp - the tolerant catalogue walk (lzx_salvage_open)
 *
 * The walk goes from header to header as lzx_open does, but a header that
 * fails its checks (CRC, a name length of 0, an unknown pack mode) does
 * not end it. Damage is most often in a name, comment or date, so the
 * header's stored sizes are tried first: when the header found where they
 * point verifies, the failed entry is listed as unverified and the walk
 * goes on there. Otherwise the walk searches forward, one byte at a time
 * from just after the failed header's first byte, for the next position
 * where a whole header, name and comment verify; the bytes in between are
 * a damaged region, and the failed header is listed only for its name.
 * Headers found inside the packed data the failed header claims, behind
 * an archive's signature, are marked: a member that is itself a stored
 * archive holds headers that verify, and they must not pass for this
 * archive's own members.
 *
 * Bounded work. The file is read through one window (64 KiB, or the whole
 * file when smaller), refilled forward as the search moves; a header
 * checked on the way (the stored sizes' target, or the next one on the
 * plain walk) is read by exactly its own bytes. Every search starts after
 * the previous one ended, so each position is tried by a search at most
 * once, and each try looks at no more than the longest header, name and
 * comment (541 bytes), rejecting most positions on two bytes before any
 * CRC is computed. Nothing is allocated from what a header claims: the
 * tables grow by doubling with the entries and regions found, and each
 * entry found occupies at least 32 bytes of the file.
 *
 * Bounded memory. An entry costs a fixed record (72 bytes on 64-bit
 * systems, 60 on 32-bit) and its name and comment with a NUL each in one
 * text block, never more than its header text and two bytes; a region, 8
 * bytes. Each entry occupies at least 32 bytes of the file, and each
 * region at least one byte before an entry or the file's end, so the
 * finished catalogue takes at most 2.6 times the file's size, and at most
 * 7 times for the moment a table doubles (the old block and the new).
 */
#include <string.h>

#include "entry_header.h"
#include "internal.h"
#include "lzx_salvage.h"

namespace {

constexpr uint32_t WINDOW_CAPACITY = 64u << 10;
constexpr uint32_t LONGEST_ENTRY_TEXT = LZX_ENTRY_HEADER_SIZE + LZX_MAX_NAME + LZX_MAX_COMMENT;

/* What of the file is in memory: `filled` bytes from `start`. */
struct file_window {
    lzx_handle handle;
    uint32_t file_size;
    uint8_t *bytes;
    uint32_t capacity;
    uint32_t start;
    uint32_t filled;
};

/*
 * The bytes [offset, offset + length), or null when the file does not
 * hold them all. A miss reads exactly them, or with `ahead` a whole
 * window from offset (for the search, which moves forward a byte at a
 * time). length never exceeds the window: the capacity is at least the
 * longest header text, or the whole file.
 */
const uint8_t *window_bytes(file_window &w, uint32_t offset, uint32_t length, bool ahead)
{
    uint64_t end = static_cast<uint64_t>(offset) + length;
    if (end > w.file_size)
        return nullptr;
    if (offset >= w.start && end <= static_cast<uint64_t>(w.start) + w.filled)
        return w.bytes + (offset - w.start);
    uint32_t left = w.file_size - offset;
    uint32_t count = ahead ? (left < w.capacity ? left : w.capacity) : length;
    const lzx_io *io = lzx_state.io;
    w.start = offset;
    w.filled = 0;
    if (io->seek(w.handle, offset) != 1)
        return nullptr;
    w.filled = io->read(w.handle, w.bytes, count);
    return w.filled >= length ? w.bytes : nullptr;
}

enum class header_check { verified, failed, cut };

/* What the check found at one position, kept for the walk: the name and
 * comment are copied, since the window may move before the entry is
 * added. */
struct found_header {
    lzx_salvage_fields entry;
    uint8_t text[LONGEST_ENTRY_TEXT - LZX_ENTRY_HEADER_SIZE]; /* name, then comment */
    bool has_name;     /* name length not 0 */
    bool sizes_sound;  /* packed data ends inside the 32-bit range */
};

/*
 * Reads the header, name and comment at `offset` into `found`. cut: the
 * file ends inside them. verified: the CRC matches, the name is not empty,
 * the pack mode is known and the packed data ends below 4 GiB, as lzx_open
 * requires. A failed header's fields are filled all the same.
 */
header_check check_header(file_window &w, uint32_t offset, bool ahead, found_header &found)
{
    const uint8_t *at = window_bytes(w, offset, LZX_ENTRY_HEADER_SIZE, ahead);
    if (at == nullptr)
        return header_check::cut;
    uint8_t header[LZX_ENTRY_HEADER_SIZE];
    memcpy(header, at, sizeof header);
    uint32_t name_length = header[FIELD_NAME_LENGTH];
    uint32_t comment_length = header[FIELD_COMMENT_LENGTH];
    const uint8_t *text =
        window_bytes(w, offset + LZX_ENTRY_HEADER_SIZE, name_length + comment_length, ahead);
    if (text == nullptr)
        return header_check::cut;

    lzx_salvage_fields &entry = found.entry;
    memset(&entry, 0, sizeof entry);
    entry.header_offset = offset;
    entry.data_offset = offset + LZX_ENTRY_HEADER_SIZE + name_length + comment_length;
    entry.name_length = static_cast<uint8_t>(name_length);
    entry.comment_length = static_cast<uint8_t>(comment_length);
    memcpy(found.text, text, name_length + comment_length);
    lzx_fill_entry_fields(header, entry);
    entry.method = -1;
    bool known_mode = lzx_pack_method(header, entry.method);
    found.has_name = name_length != 0;
    found.sizes_sound = entry.data_offset + entry.packed_size >= entry.data_offset;

    bool crc_matches = lzx_entry_header_crc(header, text, name_length, text + name_length,
                                            comment_length) ==
                       lzx_read_le32(header + FIELD_HEADER_CRC);
    return crc_matches && found.has_name && known_mode && found.sizes_sound
               ? header_check::verified
               : header_check::failed;
}

/* Could a header start here? The two bytes every sound header must have
 * right, before anything is computed. */
bool may_start_header(const uint8_t *header)
{
    uint8_t mode = header[FIELD_PACK_MODE];
    return header[FIELD_NAME_LENGTH] != 0 && (mode == 0 || mode == 2);
}

/* The first position from `from` on where a whole header verifies, or
 * the file's size when there is none; `signature`, when not null, gets
 * the first position on the way where an archive's signature ("LZX" and
 * a zero byte) stands, or UINT32_MAX. */
uint32_t search_forward(file_window &w, uint32_t from, found_header &found,
                        uint32_t *signature = nullptr)
{
    if (signature != nullptr)
        *signature = UINT32_MAX;
    for (uint32_t position = from;
         static_cast<uint64_t>(position) + LZX_ENTRY_HEADER_SIZE <= w.file_size; position++) {
        uint32_t left = w.file_size - position;
        const uint8_t *at = window_bytes(
            w, position, left < LONGEST_ENTRY_TEXT ? left : LONGEST_ENTRY_TEXT, true);
        if (at == nullptr)
            break;
        if (signature != nullptr && *signature == UINT32_MAX && lzx_has_signature(at))
            *signature = position;
        if (may_start_header(at) && check_header(w, position, true, found) == header_check::verified)
            return position;
    }
    return w.file_size;
}

/* The walk's tables while they grow; handed to the catalogue at the end. */
struct salvage_tables {
    lzx_salvage_entry *entries;
    uint32_t entry_count;
    uint32_t entry_capacity;
    lzx_damaged_region *regions;
    uint32_t region_count;
    uint32_t region_capacity;
    char *text;
    uint32_t text_length;
    uint32_t text_capacity;
};

/* Room for `more` records of `size` bytes; the capacity doubles. */
bool grow(void *&block, uint32_t count, uint32_t &capacity, uint32_t size, uint32_t more = 1)
{
    if (count + static_cast<uint64_t>(more) <= capacity)
        return true;
    uint64_t wanted = capacity == 0 ? 8 : static_cast<uint64_t>(capacity) * 2;
    if (wanted < count + static_cast<uint64_t>(more))
        wanted = count + static_cast<uint64_t>(more);
    if (wanted * size > UINT32_MAX)
        return false;
    void *moved = lzx_state.mem->realloc(block, static_cast<uint32_t>(wanted * size));
    if (moved == nullptr)
        return false;
    block = moved;
    capacity = static_cast<uint32_t>(wanted);
    return true;
}

/* The name and the comment behind the text block, each with a NUL. */
bool add_text(salvage_tables &t, const found_header &found)
{
    const uint32_t name_length = found.entry.name_length;
    const uint32_t comment_length = found.entry.comment_length;
    void *block = t.text;
    if (!grow(block, t.text_length, t.text_capacity, 1, name_length + comment_length + 2))
        return false;
    t.text = static_cast<char *>(block);
    char *at = t.text + t.text_length;
    memcpy(at, found.text, name_length);
    at[name_length] = '\0';
    memcpy(at + name_length + 1, found.text + name_length, comment_length);
    at[name_length + 1 + comment_length] = '\0';
    t.text_length += name_length + comment_length + 2;
    return true;
}

bool add_entry(salvage_tables &t, const file_window &w, const found_header &found,
               uint32_t flags)
{
    const lzx_salvage_fields &entry = found.entry;
    void *block = t.entries;
    if (!grow(block, t.entry_count, t.entry_capacity, sizeof(lzx_salvage_entry)))
        return false;
    t.entries = static_cast<lzx_salvage_entry *>(block);
    if (!add_text(t, found))
        return false;
    lzx_salvage_entry &added = t.entries[t.entry_count++];
    added.entry = entry;
    uint32_t held = w.file_size - entry.data_offset;
    added.available = entry.packed_size < held ? entry.packed_size : held;
    if (added.available < entry.packed_size && (flags & LZX_SALVAGE_IN_DAMAGE) == 0)
        flags |= LZX_SALVAGE_TRUNCATED;
    added.flags = flags;
    return true;
}

bool add_region(salvage_tables &t, uint32_t offset, uint32_t length)
{
    void *block = t.regions;
    if (!grow(block, t.region_count, t.region_capacity, sizeof(lzx_damaged_region)))
        return false;
    t.regions = static_cast<lzx_damaged_region *>(block);
    t.regions[t.region_count++] = lzx_damaged_region{offset, length};
    return true;
}

/*
 * The packed data a failed header claims, when an archive's signature
 * stands in it before the header the search found there: that header and
 * those reached from it may belong to an archive stored in the member,
 * not to this one. Where the stored archive ends is not known (its
 * member's packed size is what failed); it is taken at the header of the
 * chain whose distance from the data's start differs from the claimed
 * size in the fewest bits, as one flipped bit would have it.
 */
struct claimed_data {
    bool active = false;
    uint32_t data_offset = 0;
    uint32_t claimed_size = 0;
    uint32_t first = 0; /* the first entry found inside it */
};

unsigned bits_set(uint32_t value)
{
    unsigned count = 0;
    for (; value != 0; value &= value - 1)
        count++;
    return count;
}

/* Marks the entries from claim.first on that the claimed data holds;
 * `chain_end` is where the chain of headers from claim.first ended. */
void settle_claim(salvage_tables &t, claimed_data &claim, uint32_t chain_end)
{
    if (!claim.active)
        return;
    claim.active = false;
    auto distance_bits = [&](uint32_t offset) {
        return bits_set((offset - claim.data_offset) ^ claim.claimed_size);
    };
    uint32_t end = chain_end;
    for (uint32_t i = claim.first + 1; i < t.entry_count; i++) {
        const uint32_t offset = t.entries[i].entry.header_offset;
        if (distance_bits(offset) < distance_bits(end))
            end = offset;
    }
    for (uint32_t i = claim.first; i < t.entry_count; i++)
        if (t.entries[i].entry.header_offset < end)
            t.entries[i].flags |= LZX_SALVAGE_IN_CLAIMED;
}

/* Where the walk goes after a failed header at `position`, and what it
 * lists for it; a search that finds a header behind an archive's
 * signature in the failed header's claimed data sets `claim`. */
bool step_over_failed(file_window &w, salvage_tables &t, const found_header &failed,
                      uint32_t position, uint32_t &next, bool &resynced, claimed_data &claim)
{
    const lzx_salvage_fields &entry = failed.entry;
    if (failed.has_name && failed.sizes_sound) {
        uint32_t stored_next = entry.data_offset + entry.packed_size;
        found_header there;
        if (stored_next == w.file_size ||
            (stored_next < w.file_size &&
             check_header(w, stored_next, false, there) == header_check::verified)) {
            next = stored_next;
            resynced = false;
            return add_entry(t, w, failed, 0);
        }
    }
    found_header ignored;
    uint32_t signature;
    next = search_forward(w, position + 1, ignored, &signature);
    resynced = true;
    claim.active = failed.sizes_sound && next < w.file_size &&
                   signature >= entry.data_offset && signature < next;
    claim.data_offset = entry.data_offset;
    claim.claimed_size = entry.packed_size;
    if (failed.has_name && !add_entry(t, w, failed, LZX_SALVAGE_IN_DAMAGE))
        return false;
    return add_region(t, position, next - position);
}

lzx_status walk(file_window &w, salvage_tables &t)
{
    uint32_t position = LZX_ARCHIVE_HEADER_SIZE;
    bool resynced = false;
    claimed_data claim;
    while (position < w.file_size) {
        found_header found;
        header_check check = check_header(w, position, false, found);
        if (check == header_check::cut) {
            /* A cut archive, or a damaged name or comment length that
             * reaches past its end: either way the rest is searched. */
            settle_claim(t, claim, position);
            found_header ignored;
            uint32_t next = search_forward(w, position + 1, ignored);
            if (!add_region(t, position, next - position))
                return LZX_OUT_OF_MEMORY;
            position = next;
            resynced = true;
            continue;
        }
        if (check == header_check::failed) {
            settle_claim(t, claim, position);
            if (!step_over_failed(w, t, found, position, position, resynced, claim))
                return LZX_OUT_OF_MEMORY;
            claim.first = t.entry_count; /* the header the search found comes next */
            continue;
        }
        uint32_t flags = LZX_SALVAGE_HEADER_OK | (resynced ? LZX_SALVAGE_RESYNCED : 0);
        if (!add_entry(t, w, found, flags))
            return LZX_OUT_OF_MEMORY;
        resynced = false;
        uint64_t next = static_cast<uint64_t>(found.entry.data_offset) + found.entry.packed_size;
        if (next >= w.file_size)
            break;
        position = static_cast<uint32_t>(next);
    }
    settle_claim(t, claim, w.file_size);
    return LZX_OK;
}

/* Points each entry at its name and comment, which lie in archive order
 * in the text block, and gives it its group offset as lzx_open would; a
 * failed header at a damaged region takes no part in the sum. */
void link_entries(salvage_tables &t)
{
    uint32_t group_sum = 0;
    const char *text = t.text;
    for (uint32_t i = 0; i < t.entry_count; i++) {
        lzx_salvage_fields &entry = t.entries[i].entry;
        entry.name = text;
        entry.comment = text + entry.name_length + 1;
        text = entry.comment + entry.comment_length + 1;
        if ((t.entries[i].flags & LZX_SALVAGE_IN_DAMAGE) != 0)
            continue;
        entry.group_offset = group_sum;
        group_sum = entry.packed_size == 0 ? group_sum + entry.unpacked_size : 0;
    }
}

void release_tables(const salvage_tables &t)
{
    const lzx_mem *mem = lzx_state.mem;
    if (t.entries != nullptr)
        mem->free(t.entries, t.entry_capacity * static_cast<uint32_t>(sizeof(lzx_salvage_entry)));
    if (t.regions != nullptr)
        mem->free(t.regions,
                  t.region_capacity * static_cast<uint32_t>(sizeof(lzx_damaged_region)));
    if (t.text != nullptr)
        mem->free(t.text, t.text_capacity);
}

/* Gives each table exactly its length, so that close frees by the counts. */
bool trim(void *&block, uint32_t count, uint32_t &capacity, uint32_t size)
{
    if (block == nullptr || count == capacity)
        return true;
    void *moved = lzx_state.mem->realloc(block, count * size);
    if (moved == nullptr)
        return false;
    block = moved;
    capacity = count;
    return true;
}

bool trim_tables(salvage_tables &t)
{
    void *entries = t.entries, *regions = t.regions, *text = t.text;
    bool trimmed =
        trim(entries, t.entry_count, t.entry_capacity, sizeof(lzx_salvage_entry)) &&
        trim(regions, t.region_count, t.region_capacity, sizeof(lzx_damaged_region)) &&
        trim(text, t.text_length, t.text_capacity, 1);
    t.entries = static_cast<lzx_salvage_entry *>(entries);
    t.regions = static_cast<lzx_damaged_region *>(regions);
    t.text = static_cast<char *>(text);
    return trimmed;
}

/* Walks the catalogue behind a checked archive header into `catalogue`. */
lzx_status read_tolerantly(lzx_salvage_catalogue &catalogue)
{
    uint32_t capacity =
        catalogue.file_size < WINDOW_CAPACITY ? catalogue.file_size : WINDOW_CAPACITY;
    file_window w = {catalogue.handle, catalogue.file_size, nullptr, capacity, 0, 0};
    w.bytes = static_cast<uint8_t *>(lzx_state.mem->alloc(capacity));
    if (w.bytes == nullptr)
        return LZX_OUT_OF_MEMORY;
    salvage_tables t = {};
    lzx_status status = walk(w, t);
    lzx_state.mem->free(w.bytes, capacity);
    if (status == LZX_OK && !trim_tables(t))
        status = LZX_OUT_OF_MEMORY;
    if (status != LZX_OK) {
        release_tables(t);
        return status;
    }
    link_entries(t);
    catalogue.entry_count = t.entry_count;
    catalogue.entries = t.entries;
    catalogue.region_count = t.region_count;
    catalogue.regions = t.regions;
    catalogue.text = t.text;
    catalogue.text_length = t.text_length;
    return LZX_OK;
}

} // namespace

extern "C" lzx_status lzx_salvage_open(lzx_source source, lzx_salvage_catalogue **catalogue)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (source == nullptr || catalogue == nullptr)
        return LZX_BAD_ARGUMENT;
    const lzx_io *io = lzx_state.io;
    lzx_handle handle = io->open(source);
    if (handle == nullptr)
        return LZX_IO_ERROR;

    lzx_status status = lzx_check_archive_header(handle);
    lzx_salvage_catalogue *opened = nullptr;
    if (status == LZX_OK) {
        opened = static_cast<lzx_salvage_catalogue *>(
            lzx_state.mem->alloc(sizeof(lzx_salvage_catalogue)));
        if (opened == nullptr) {
            status = LZX_OUT_OF_MEMORY;
        } else {
            memset(opened, 0, sizeof *opened);
            opened->handle = handle;
            opened->file_size = io->size(handle);
            status = read_tolerantly(*opened);
        }
    }
    if (status != LZX_OK) {
        io->close(handle);
        if (opened != nullptr)
            lzx_state.mem->free(opened, sizeof(lzx_salvage_catalogue));
        return status;
    }
    *catalogue = opened;
    return LZX_OK;
}

extern "C" void lzx_salvage_entry_as_lzx_entry(const lzx_salvage_catalogue *catalogue,
                                               uint32_t index, lzx_entry *entry)
{
    if (catalogue == nullptr || entry == nullptr || index >= catalogue->entry_count)
        return;
    const lzx_salvage_fields &walked = catalogue->entries[index].entry;
    memset(entry, 0, sizeof *entry);
    entry->handle = catalogue->handle;
    entry->packed_size = walked.packed_size;
    entry->unpacked_size = walked.unpacked_size;
    entry->data_crc = walked.data_crc;
    entry->date = walked.date;
    entry->header_offset = walked.header_offset;
    entry->data_offset = walked.data_offset;
    entry->group_offset = walked.group_offset;
    entry->host_system = walked.host_system;
    entry->method = walked.method;
    entry->merged = walked.merged;
    entry->attributes = walked.attributes;
    entry->version = walked.version;
}

extern "C" void lzx_salvage_close(lzx_salvage_catalogue *catalogue)
{
    if (!lzx_state.initialized || catalogue == nullptr)
        return;
    const lzx_mem *mem = lzx_state.mem;
    lzx_state.io->close(catalogue->handle);
    if (catalogue->entries != nullptr)
        mem->free(catalogue->entries,
                  catalogue->entry_count * static_cast<uint32_t>(sizeof(lzx_salvage_entry)));
    if (catalogue->regions != nullptr)
        mem->free(catalogue->regions,
                  catalogue->region_count * static_cast<uint32_t>(sizeof(lzx_damaged_region)));
    if (catalogue->text != nullptr)
        mem->free(catalogue->text, catalogue->text_length);
    mem->free(catalogue, sizeof(lzx_salvage_catalogue));
}
