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
 *
 * lzx_extract and the calls of lzx_unpack.h are one path: the checks
 * below are made nowhere else. Each failure is recorded in a report as
 * the check that failed, which lzx_extract turns into its status alone.
 */
#include <string.h>

#include "internal.h"
#include "lzx_codec.h"
#include "lzx_format.h"
#include "lzx_unpack.h"
#include "platform.h"

namespace {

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

/* Whether to refuse packed data beyond the stream's end before taking a
 * buffer for it. lzx_extract never asks the stream's size. */
enum class stream_length { unasked, checked };

lzx_status failed(lzx_unpack_report &report, lzx_unpack_check check, lzx_status status)
{
    report.failed = check;
    return status;
}

/*
 * The merged group of `member`: its carrier and its length, which must
 * fit in 32 bits. The report's source is null when there is no carrier.
 */
lzx_status find_group(const lzx_entry *member, lzx_unpack_report &report)
{
    report = lzx_unpack_report{nullptr, 0, 0, LZX_UNPACK_OK};
    const lzx_entry *carrier = lzx_group_carrier(member);
    if (carrier == nullptr)
        return failed(report, LZX_UNPACK_NO_CARRIER, LZX_BAD_FORMAT);
    report.source = carrier;
    if (!lzx_slice_inside(carrier->group_offset, carrier->unpacked_size, UINT32_MAX))
        return failed(report, LZX_UNPACK_OUTSIDE_GROUP, LZX_BAD_FORMAT);
    report.expected_total = carrier->group_offset + carrier->unpacked_size;
    return LZX_OK;
}

/*
 * The source and expected total of `member`. A merged member whose slice
 * does not lie inside its group is refused before any buffer is taken:
 * copying it out would read beyond the group buffer.
 */
lzx_status plan(const lzx_entry *member, lzx_unpack_report &report)
{
    if (member->merged != 1) {
        report = lzx_unpack_report{member, member->unpacked_size, 0, LZX_UNPACK_OK};
        return LZX_OK;
    }
    lzx_status status = find_group(member, report);
    if (status == LZX_OK &&
        !lzx_slice_inside(member->group_offset, member->unpacked_size, report.expected_total))
        status = failed(report, LZX_UNPACK_OUTSIDE_GROUP, LZX_BAD_FORMAT);
    return status;
}

/* Reads the source entry's packed data and unpacks it into output (room
 * for the expected total); the report receives what it produced. */
lzx_status read_and_unpack(lzx_unpack_report &report, uint8_t *output, stream_length length)
{
    const lzx_entry *source = report.source;
    if (length == stream_length::checked &&
        !lzx_slice_inside(source->data_offset, source->packed_size,
                          lzx_state.io->size(source->handle)))
        return failed(report, LZX_UNPACK_CUT_SHORT, LZX_IO_ERROR);
    uint8_t *packed = static_cast<uint8_t *>(lzx_state.mem->alloc(source->packed_size));
    if (packed == nullptr)
        return failed(report, LZX_UNPACK_NO_MEMORY, LZX_OUT_OF_MEMORY);

    /* A failed seek shows as a short read or as data that fails its checks. */
    lzx_state.io->seek(source->handle, source->data_offset);
    lzx_status status = LZX_OK;
    if (lzx_state.io->read(source->handle, packed, source->packed_size) != source->packed_size)
        status = failed(report, LZX_UNPACK_CUT_SHORT, LZX_IO_ERROR);
    else
        report.produced = lzx_unpack_bytes(source->method, packed, source->packed_size, output,
                                           report.expected_total);
    lzx_state.mem->free(packed, source->packed_size);
    if (status == LZX_OK && report.produced != report.expected_total)
        status = failed(report, LZX_UNPACK_WRONG_LENGTH, LZX_DATA_ERROR);
    return status;
}

lzx_status verify(const lzx_entry *member, const uint8_t *bytes, lzx_unpack_report &report)
{
    if (lzx_crc32(bytes, member->unpacked_size, 0) != member->data_crc)
        return failed(report, LZX_UNPACK_BAD_CRC, LZX_DATA_ERROR);
    return LZX_OK;
}

/* The planned group's bytes in a buffer of its own. */
lzx_status unpack_planned_group(lzx_group &group, stream_length length)
{
    group.bytes = static_cast<uint8_t *>(lzx_state.mem->alloc(group.report.expected_total));
    if (group.bytes == nullptr)
        return failed(group.report, LZX_UNPACK_NO_MEMORY, LZX_OUT_OF_MEMORY);
    lzx_status status = read_and_unpack(group.report, group.bytes, length);
    if (status != LZX_OK)
        lzx_release_group(&group);
    return status;
}

lzx_status take(const lzx_group &group, const lzx_entry *member, uint8_t *destination,
                lzx_unpack_report &report)
{
    report = group.report;
    if (!lzx_slice_inside(member->group_offset, member->unpacked_size,
                          group.report.expected_total))
        return failed(report, LZX_UNPACK_OUTSIDE_GROUP, LZX_BAD_FORMAT);
    if (member->unpacked_size != 0)
        memcpy(destination, group.bytes + member->group_offset, member->unpacked_size);
    return verify(member, destination, report);
}

/* Everything lzx_extract does once it has found the member. */
lzx_status unpack_member(const lzx_entry *member, uint8_t *destination,
                         lzx_unpack_report &report, stream_length length)
{
    lzx_status status = plan(member, report);
    if (status != LZX_OK)
        return status;
    if (member->merged != 1) {
        status = read_and_unpack(report, destination, length);
        return status != LZX_OK ? status : verify(member, destination, report);
    }
    lzx_group group{report, nullptr};
    status = unpack_planned_group(group, length);
    if (status == LZX_OK) {
        status = take(group, member, destination, report);
        lzx_release_group(&group);
    } else {
        report = group.report;
    }
    return status;
}

/* The report to write into: the caller's, or a local one. */
lzx_unpack_report &report_in(lzx_unpack_report *given, lzx_unpack_report &local)
{
    return given != nullptr ? *given : local;
}

} // namespace

uint32_t lzx_unpack_bytes(int32_t method, const uint8_t *packed, uint32_t packed_size,
                          uint8_t *output, uint32_t room)
{
    if (method == LZX_METHOD_STORE) {
        memcpy(output, packed, packed_size < room ? packed_size : room);
        return packed_size;
    }
    return lzx_decompress(packed, output, packed_size, room);
}

extern "C" int lzx_slice_inside(uint32_t offset, uint32_t length, uint32_t total)
{
    return offset <= total && length <= total - offset;
}

extern "C" const lzx_entry *lzx_group_carrier(const lzx_entry *member)
{
    /* Flags are not looked at on the way. */
    for (const lzx_entry *entry = member; entry != nullptr; entry = entry->next) {
        if (entry->packed_size != 0)
            return entry;
    }
    return nullptr;
}

extern "C" lzx_status lzx_unpack_entry(const lzx_entry *member, uint8_t *destination,
                                       lzx_unpack_report *report)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (member == nullptr || destination == nullptr)
        return LZX_BAD_ARGUMENT;
    lzx_unpack_report local;
    return unpack_member(member, destination, report_in(report, local), stream_length::checked);
}

extern "C" lzx_status lzx_unpack_group(const lzx_entry *member, lzx_group *group)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (member == nullptr || group == nullptr || member->merged != 1)
        return LZX_BAD_ARGUMENT;
    group->bytes = nullptr;
    lzx_status status = find_group(member, group->report);
    return status != LZX_OK ? status : unpack_planned_group(*group, stream_length::checked);
}

extern "C" lzx_status lzx_take_member(const lzx_group *group, const lzx_entry *member,
                                      uint8_t *destination, lzx_unpack_report *report)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (group == nullptr || group->bytes == nullptr || member == nullptr ||
        (destination == nullptr && member->unpacked_size != 0))
        return LZX_BAD_ARGUMENT;
    lzx_unpack_report local;
    return take(*group, member, destination, report_in(report, local));
}

extern "C" void lzx_release_group(lzx_group *group)
{
    if (group != nullptr && group->bytes != nullptr) {
        lzx_state.mem->free(group->bytes, group->report.expected_total);
        group->bytes = nullptr;
    }
}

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

    lzx_unpack_report report;
    status = unpack_member(member, destination, report, stream_length::unasked);
    if (size != nullptr)
        *size = member->unpacked_size < report.produced ? member->unpacked_size : report.produced;
    return status;
}
