/*
 * extract.cpp - finding a member by name and unpacking it, verified
 *
 * Every unpacking reads the packed data of one source entry whole, with
 * one seek and one read, and must produce an exact expected total. A
 * member on its own is unpacked straight into the caller's buffer. A
 * member of a merged group shares one stream with the members around it,
 * so the whole group is unpacked into a group buffer and the member's
 * slice is copied out; the group's last member (the carrier) holds the
 * packed data and the group's length is its group_offset plus its own
 * size. Only after the length check does a CRC-32 over the member's own
 * bytes decide the result. Working buffers live for one call.
 */
#include <string.h>

#include "internal.h"
#include "lzx_codec.h"
#include "lzx_format.h"
#include "platform.h"

namespace {

/* What one unpacking reads and what it must produce. */
struct unpack_plan {
    const lzx_entry *source;   /* the entry whose packed data is read */
    uint32_t expected_total;   /* bytes the source must produce */
    uint8_t *output;           /* destination, or the group buffer */
    uint8_t *group;            /* the group buffer, null when not merged */
};

/*
 * The first entry whose name is byte for byte the requested one; failing
 * that, the first whose name equals it with backslashes read as slashes
 * and letter case ignored. Exact names come first because the host asks
 * for members by the names it was given, and those may hold a backslash
 * or differ from an earlier member's name only in case.
 */
lzx_status find_member(const lzx_archive *archive, const char *name, lzx_entry **found)
{
    for (lzx_entry *entry = archive->first_entry; entry != nullptr; entry = entry->next) {
        if (strcmp(entry->name, name) == 0) {
            *found = entry;
            return LZX_OK;
        }
    }

    char *wanted = lzx_strdup(name);
    if (wanted == nullptr)
        return LZX_OUT_OF_MEMORY;
    for (char *c = wanted; *c != '\0'; c++) {
        if (*c == '\\')
            *c = '/';
    }
    lzx_entry *match = nullptr;
    for (lzx_entry *entry = archive->first_entry; entry != nullptr; entry = entry->next) {
        if (lzx_stricmp(entry->name, wanted) == 0) {
            match = entry;
            break;
        }
    }
    lzx_strfree(wanted);
    if (match == nullptr)
        return LZX_NOT_FOUND;
    *found = match;
    return LZX_OK;
}

/* The date's fields as stored, the year as 1970 plus its six bits; no
 * calendar check. */
void fill_info(lzx_entry *entry, lzx_entry_info *info)
{
    const lzx_date date = lzx_split_date(entry->date);
    info->entry = entry;
    info->comment = entry->comment;
    info->packed_size = entry->packed_size;
    info->unpacked_size = entry->unpacked_size;
    info->data_crc = entry->data_crc;
    info->method = entry->method;
    info->host_system = entry->host_system;
    info->year = static_cast<uint16_t>(1970 + date.year_field);
    info->month = date.month;
    info->day = date.day;
    info->hour = date.hour;
    info->minute = date.minute;
    info->second = date.second;
    info->attributes = entry->attributes;
}

/* The group's carrier: the first entry from the member on that carries
 * packed data. Flags are not looked at on the way. */
const lzx_entry *find_carrier(const lzx_entry *member)
{
    for (const lzx_entry *entry = member; entry != nullptr; entry = entry->next) {
        if (entry->packed_size != 0)
            return entry;
    }
    return nullptr;
}

/*
 * Works out the source entry, the expected total and the output area, and
 * takes the group buffer for a merged member. A member whose slice does
 * not lie inside its group is refused before any buffer is taken: copying
 * it out would read beyond the group buffer.
 */
lzx_status plan_unpack(const lzx_entry *member, uint8_t *destination, unpack_plan &plan)
{
    plan = unpack_plan{member, member->unpacked_size, destination, nullptr};
    if (member->merged != 1)
        return LZX_OK;

    const lzx_entry *carrier = find_carrier(member);
    if (carrier == nullptr)
        return LZX_BAD_FORMAT;
    uint32_t total = carrier->group_offset + carrier->unpacked_size;
    uint32_t slice_end = member->group_offset + member->unpacked_size;
    if (total < carrier->group_offset || slice_end < member->group_offset || slice_end > total)
        return LZX_BAD_FORMAT;

    uint8_t *group = static_cast<uint8_t *>(lzx_state.mem->alloc(total));
    if (group == nullptr)
        return LZX_OUT_OF_MEMORY;
    plan = unpack_plan{carrier, total, group, group};
    return LZX_OK;
}

/* Reads the source entry's packed data and unpacks it into the output
 * area; `produced` receives the number of bytes the data yielded. */
lzx_status read_and_unpack(const unpack_plan &plan, uint32_t &produced)
{
    const lzx_entry *source = plan.source;
    uint8_t *packed = static_cast<uint8_t *>(lzx_state.mem->alloc(source->packed_size));
    if (packed == nullptr)
        return LZX_OUT_OF_MEMORY;

    /* A failed seek shows as a short read or as data that fails its checks. */
    lzx_state.io->seek(source->handle, source->data_offset);
    lzx_status status = LZX_OK;
    if (lzx_state.io->read(source->handle, packed, source->packed_size) != source->packed_size) {
        status = LZX_IO_ERROR;
    } else if (source->method == LZX_METHOD_STORE) {
        uint32_t kept = source->packed_size < plan.expected_total ? source->packed_size
                                                                  : plan.expected_total;
        memcpy(plan.output, packed, kept);
        produced = source->packed_size;
    } else {
        produced = lzx_decompress(packed, plan.output, source->packed_size, plan.expected_total);
    }
    lzx_state.mem->free(packed, source->packed_size);
    if (status == LZX_OK && produced != plan.expected_total)
        status = LZX_DATA_ERROR;
    return status;
}

lzx_status unpack_member(const lzx_entry *member, uint8_t *destination, uint32_t &produced)
{
    unpack_plan plan;
    lzx_status status = plan_unpack(member, destination, plan);
    if (status != LZX_OK)
        return status;

    status = read_and_unpack(plan, produced);
    if (plan.group != nullptr) {
        if (status == LZX_OK)
            memcpy(destination, plan.group + member->group_offset, member->unpacked_size);
        lzx_state.mem->free(plan.group, plan.expected_total);
    }
    if (status != LZX_OK)
        return status;
    return lzx_crc32(destination, member->unpacked_size, 0) == member->data_crc
               ? LZX_OK
               : LZX_DATA_ERROR;
}

} // namespace

extern "C" lzx_status lzx_extract(lzx_archive *archive, const char *name, uint8_t *destination,
                                  uint32_t *size, lzx_entry_info *info)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (name == nullptr)
        return LZX_BAD_ARGUMENT;
    lzx_entry *member = nullptr;
    lzx_status status = find_member(archive, name, &member);
    if (status != LZX_OK)
        return status;
    if (info != nullptr)
        fill_info(member, info);

    if (destination == nullptr) {
        if (size != nullptr)
            *size = member->unpacked_size;
        return LZX_OK;
    }

    uint32_t produced = 0;
    status = unpack_member(member, destination, produced);
    if (size != nullptr)
        *size = member->unpacked_size < produced ? member->unpacked_size : produced;
    return status;
}
