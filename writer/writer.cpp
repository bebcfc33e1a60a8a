/*
 * writer.cpp - writing LZX archives
 *
 * The writer is the catalogue walk run backwards: every entry header it
 * writes is one lzx_read_catalogue reads back, with the header CRC over
 * the header (CRC field zero), the name and the comment, and the data CRC
 * over the member's bytes.
 *
 * Merged groups. A member small enough is not written at once: its bytes
 * go to the group buffer and its header is held until the group is full,
 * a member that cannot join arrives, or the archive is finished. Then the
 * group is packed as one stream; every member but the last is written
 * with packed size 0, the last with the stream's size, and the stream
 * follows the last member's comment. The reader finds each member's bytes
 * by the running sum of the unpacked sizes before it, so the group buffer
 * holds the members in the order their headers go out. A group that will
 * not pack smaller is written as its members stored one by one instead,
 * and a group of one member is an ordinary member. Members without data
 * that arrive while a group is open are held and written after it: inside
 * a group they would be harmless to this library, but a group in one
 * piece is what the original packer writes and its unpacker expects.
 *
 * The header fields this library never reads are written as the Amiga
 * packer writes them: the six bytes after the signature as in its
 * archives, and 0 in the spare header bytes; the host-system byte says
 * Unix and the version byte 10.
 */
#include "lzx_writer.h"

#include <string.h>

#include "entry_header.h"
#include "internal.h"
#include "lzx_encoder.h"
#include "writer_parts.h"

namespace {

constexpr uint8_t ARCHIVE_HEADER[LZX_ARCHIVE_HEADER_SIZE] = {'L', 'Z', 'X', 0,    0x0c,
                                                             0x00, 0x0a, 0x04, 0x00, 0x00};
constexpr uint8_t VERSION = 10;
constexpr uint8_t PACK_MODE_STORE = 0;
constexpr uint8_t PACK_MODE_NORMAL = 2;
constexpr uint8_t FLAG_MERGED = 0x01;
constexpr uint32_t MAX_NAME = LZX_MAX_NAME;
constexpr uint32_t MAX_COMMENT = LZX_MAX_COMMENT;

// A member's header fields but its text. In the held arena, where headers
// wait for their group, each record is these fields followed by
// name_length + comment_length bytes of text, padded to 4 bytes: 44 bytes
// for a name of 28 and no comment, so a group of many small files keeps
// its headers in little more than their own size.
struct held_record {
    uint32_t size;
    uint32_t data_crc;
    uint32_t date;
    uint8_t attributes;
    uint8_t name_length;
    uint8_t comment_length;
    uint8_t unused;
};

// The same with its text: the caller's during lzx_writer_add, the held
// arena's after.
struct entry_fields : held_record {
    const char *name;
    const char *comment;
};

constexpr uint32_t record_bytes(uint32_t name_length, uint32_t comment_length)
{
    return (uint32_t{sizeof(held_record)} + name_length + comment_length + 3) & ~3u;
}
constexpr uint32_t MAX_RECORD = record_bytes(MAX_NAME, MAX_COMMENT);

void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_be32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

} // namespace

struct lzx_writer {
    lzx_sink sink;
    lzx_writer_options options;
    lzx_status failure; // once the sink fails, nothing more is written

    void *workspace;
    uint32_t workspace_size;

    // Merging only: the group's bytes, room for its packed stream, and the
    // held headers in arrival order (members and entries without data) as
    // held_records one after another.
    uint8_t *group;
    uint8_t *group_packed;
    uint32_t group_capacity;
    uint32_t group_size;
    uint8_t *held;
    uint32_t held_capacity;
    uint32_t held_bytes;
};

namespace {

// Room for the held headers: twice the group's bytes, so that a group of
// files as small as their names still closes at its byte limit; never
// less than two records of the longest name and comment.
uint32_t held_capacity_for(uint32_t group_capacity)
{
    const uint32_t room = 2 * group_capacity;
    return room < 2 * MAX_RECORD ? 2 * MAX_RECORD : room;
}

void give_back(void *block, uint32_t size)
{
    if (block != nullptr)
        lzx_state.mem->free(block, size);
}

void release(lzx_writer *w)
{
    give_back(w->workspace, w->workspace_size);
    give_back(w->group, w->group_capacity);
    give_back(w->group_packed, w->group_capacity);
    give_back(w->held, w->held_capacity);
    lzx_state.mem->free(w, sizeof *w);
}

bool put(lzx_writer *w, const void *data, uint32_t count)
{
    if (w->failure != LZX_OK)
        return false;
    if (count != 0 && w->sink.write(w->sink.context, data, count) != count) {
        w->failure = LZX_IO_ERROR;
        return false;
    }
    return true;
}

bool put_entry(lzx_writer *w, const entry_fields &e, uint8_t pack_mode, uint32_t packed_size,
               bool merged)
{
    uint8_t header[LZX_ENTRY_HEADER_SIZE] = {};
    header[FIELD_ATTRIBUTES] = e.attributes;
    put_le32(header + FIELD_UNPACKED_SIZE, e.size);
    put_le32(header + FIELD_PACKED_SIZE, packed_size);
    header[FIELD_HOST_SYSTEM] = LZX_HOST_BYTE_UNIX;
    header[FIELD_PACK_MODE] = pack_mode;
    header[FIELD_FLAGS] = merged ? FLAG_MERGED : 0;
    header[FIELD_COMMENT_LENGTH] = e.comment_length;
    header[FIELD_VERSION] = VERSION;
    put_be32(header + FIELD_DATE, e.date);
    put_le32(header + FIELD_DATA_CRC, e.data_crc);
    header[FIELD_NAME_LENGTH] = e.name_length;
    put_le32(header + FIELD_HEADER_CRC,
             lzx_entry_header_crc(header, e.name, e.name_length, e.comment, e.comment_length));
    return put(w, header, sizeof header) && put(w, e.name, e.name_length) &&
           put(w, e.comment, e.comment_length);
}

bool put_stored(lzx_writer *w, const entry_fields &e, const uint8_t *data)
{
    return put_entry(w, e, PACK_MODE_STORE, e.size, false) && put(w, data, e.size);
}

// A member on its own: packed when that makes it smaller, else stored.
lzx_status write_alone(lzx_writer *w, const entry_fields &e, const uint8_t *data)
{
    if (w->options.store || e.size < 2) {
        put_stored(w, e, data);
        return w->failure;
    }
    const uint32_t capacity = e.size - 1;
    auto *packed = static_cast<uint8_t *>(lzx_state.mem->alloc(capacity));
    if (packed == nullptr)
        return LZX_OUT_OF_MEMORY;
    uint32_t packed_size =
        lzx_compress(data, e.size, packed, capacity, w->options.level, w->workspace);
    if (packed_size != 0) {
        if (put_entry(w, e, PACK_MODE_NORMAL, packed_size, false))
            put(w, packed, packed_size);
    } else {
        put_stored(w, e, data);
    }
    lzx_state.mem->free(packed, capacity);
    return w->failure;
}

// The held arena, record by record.
void hold(lzx_writer *w, const entry_fields &e)
{
    uint8_t *at = w->held + w->held_bytes;
    const held_record &record = e;
    memcpy(at, &record, sizeof record);
    memcpy(at + sizeof record, e.name, e.name_length);
    if (e.comment_length != 0)
        memcpy(at + sizeof record + e.name_length, e.comment, e.comment_length);
    w->held_bytes += record_bytes(e.name_length, e.comment_length);
}

// The record at `offset`; advances offset to the next one.
entry_fields held_at(const lzx_writer *w, uint32_t &offset)
{
    entry_fields e;
    held_record &record = e;
    memcpy(&record, w->held + offset, sizeof record);
    e.name = reinterpret_cast<const char *>(w->held + offset + sizeof record);
    e.comment = e.name + e.name_length;
    offset += record_bytes(e.name_length, e.comment_length);
    return e;
}

void write_group(lzx_writer *w, uint32_t members)
{
    uint32_t packed_size = lzx_compress(w->group, w->group_size, w->group_packed,
                                        w->group_size - 1, w->options.level, w->workspace);
    uint32_t offset = 0;
    uint32_t seen = 0;
    for (uint32_t at = 0; at < w->held_bytes;) {
        const entry_fields e = held_at(w, at);
        if (e.size == 0)
            continue;
        if (packed_size == 0) {
            put_stored(w, e, w->group + offset);
            offset += e.size;
        } else {
            bool carrier = ++seen == members;
            put_entry(w, e, PACK_MODE_NORMAL, carrier ? packed_size : 0, true);
        }
    }
    if (packed_size != 0)
        put(w, w->group_packed, packed_size);
}

// Writes the held group and then the held entries without data.
lzx_status flush(lzx_writer *w)
{
    uint32_t members = 0;
    entry_fields only{};
    for (uint32_t at = 0; at < w->held_bytes;) {
        const entry_fields e = held_at(w, at);
        if (e.size != 0) {
            members++;
            only = e;
        }
    }
    lzx_status status = LZX_OK;
    if (members == 1)
        status = write_alone(w, only, w->group);
    else if (members > 1)
        write_group(w, members);
    for (uint32_t at = 0; at < w->held_bytes;) {
        const entry_fields e = held_at(w, at);
        if (e.size == 0)
            put_stored(w, e, nullptr);
    }
    w->held_bytes = 0;
    w->group_size = 0;
    return status != LZX_OK ? status : w->failure;
}

// The member's header fields; false when its name or comment do not fit.
bool describe(const lzx_member *member, const uint8_t *data, uint32_t size, entry_fields &e)
{
    const size_t name_length = strlen(member->name);
    const size_t comment_length = member->comment != nullptr ? strlen(member->comment) : 0;
    if (name_length == 0 || name_length > MAX_NAME || comment_length > MAX_COMMENT)
        return false;
    e.size = size;
    e.data_crc = lzx_crc32(data, size, 0);
    e.date = member->date;
    e.attributes = member->attributes;
    e.name_length = static_cast<uint8_t>(name_length);
    e.comment_length = static_cast<uint8_t>(comment_length);
    e.unused = 0;
    e.name = member->name;
    e.comment = member->comment;
    return true;
}

} // namespace

extern "C" lzx_status lzx_writer_open(const lzx_sink *sink, const lzx_writer_options *options,
                                      lzx_writer **writer)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (sink == nullptr || sink->write == nullptr || options == nullptr || writer == nullptr ||
        options->level < LZX_LEVEL_MIN || options->level > LZX_LEVEL_MAX ||
        options->group_limit > LZX_MERGE_GROUP_LIMIT)
        return LZX_BAD_ARGUMENT;

    auto *w = static_cast<lzx_writer *>(lzx_state.mem->alloc(sizeof(lzx_writer)));
    if (w == nullptr)
        return LZX_OUT_OF_MEMORY;
    memset(w, 0, sizeof *w);
    w->sink = *sink;
    w->options = *options;
    w->failure = LZX_OK;

    bool ok = true;
    if (!options->store) {
        w->workspace_size = lzx_compress_workspace_size(options->level);
        w->workspace = lzx_state.mem->alloc(w->workspace_size);
        ok = w->workspace != nullptr;
    }
    if (ok && options->merge && !options->store) {
        w->group_capacity = options->group_limit != 0 ? options->group_limit : LZX_MERGE_GROUP_LIMIT;
        w->held_capacity = held_capacity_for(w->group_capacity);
        w->group = static_cast<uint8_t *>(lzx_state.mem->alloc(w->group_capacity));
        w->group_packed = static_cast<uint8_t *>(lzx_state.mem->alloc(w->group_capacity));
        w->held = static_cast<uint8_t *>(lzx_state.mem->alloc(w->held_capacity));
        ok = w->group != nullptr && w->group_packed != nullptr && w->held != nullptr;
    }
    if (!ok) {
        release(w);
        return LZX_OUT_OF_MEMORY;
    }
    if (!put(w, ARCHIVE_HEADER, sizeof ARCHIVE_HEADER)) {
        release(w);
        return LZX_IO_ERROR;
    }
    *writer = w;
    return LZX_OK;
}

extern "C" lzx_status lzx_writer_add(lzx_writer *w, const lzx_member *member, const uint8_t *data,
                                     uint32_t size)
{
    if (w == nullptr || member == nullptr || member->name == nullptr ||
        (data == nullptr && size != 0))
        return LZX_BAD_ARGUMENT;
    if (w->failure != LZX_OK)
        return w->failure;
    entry_fields e;
    if (!describe(member, data, size, e))
        return LZX_BAD_FORMAT;

    const bool merging = w->held != nullptr;
    const bool joins = merging && size != 0 && size <= w->group_capacity;
    const bool waits = merging && size == 0 && w->held_bytes != 0;
    if (joins || waits) {
        // The group closes at its byte limit, or when its headers fill
        // their room, which only names far longer than their files reach.
        const bool full = w->group_size + size > w->group_capacity ||
                          w->held_bytes + record_bytes(e.name_length, e.comment_length) >
                              w->held_capacity;
        if (full) {
            lzx_status status = flush(w);
            if (status != LZX_OK)
                return status;
            if (waits) // nothing is held any more
                return put_stored(w, e, data) ? LZX_OK : w->failure;
        }
        hold(w, e);
        if (size != 0)
            memcpy(w->group + w->group_size, data, size);
        w->group_size += size;
        return LZX_OK;
    }
    if (merging && w->held_bytes != 0) {
        lzx_status status = flush(w);
        if (status != LZX_OK)
            return status;
    }
    return write_alone(w, e, data);
}

extern "C" lzx_status lzx_writer_finish(lzx_writer *w)
{
    if (w == nullptr)
        return LZX_BAD_ARGUMENT;
    if (w->failure != LZX_OK)
        return w->failure;
    return w->held != nullptr && w->held_bytes != 0 ? flush(w) : LZX_OK;
}

extern "C" void lzx_writer_close(lzx_writer *w)
{
    if (w != nullptr)
        release(w);
}

// What writer_source.cpp, which adds members read from a source, needs.
namespace lzx_writer_parts {

bool member_fits(const lzx_member *member)
{
    entry_fields e;
    return describe(member, nullptr, 0, e);
}

lzx_status close_group(lzx_writer *w)
{
    return w->held != nullptr && w->held_bytes != 0 ? flush(w) : w->failure;
}

bool put_bytes(lzx_writer *w, const void *data, uint32_t count) { return put(w, data, count); }

bool put_header(lzx_writer *w, const lzx_member *member, uint32_t size, uint32_t data_crc,
                uint32_t packed_size)
{
    entry_fields e;
    describe(member, nullptr, 0, e);
    e.size = size;
    e.data_crc = data_crc;
    return packed_size == 0 ? put_entry(w, e, PACK_MODE_STORE, size, false)
                            : put_entry(w, e, PACK_MODE_NORMAL, packed_size, false);
}

lzx_status failure(const lzx_writer *w) { return w->failure; }
void fail(lzx_writer *w, lzx_status status) { w->failure = status; }
int32_t level(const lzx_writer *w) { return w->options.level; }
bool store_only(const lzx_writer *w) { return w->options.store != 0; }
uint32_t source_hold(const lzx_writer *w)
{
    return w->options.source_hold != 0 ? w->options.source_hold : LZX_SOURCE_HOLD;
}

} // namespace lzx_writer_parts
