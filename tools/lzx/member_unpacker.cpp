/*
 * member_unpacker.cpp - unpacking members for the tool, within its limits
 */
#include "member_unpacker.h"

#include <new>

namespace lzx_tool {
namespace {

/*
 * Why unpacking `member` would need more than `limit` bytes, or "". The
 * largest block it takes is the member itself, its merged group, or the
 * packed data of either; a header may claim up to 4 GiB for each.
 */
std::string over_limit(const lzx_entry &member, const lzx_entry *carrier, uint64_t limit)
{
    auto refusal = [limit](const char *what, uint64_t size) {
        return std::string(what) + " " + std::to_string(size) + " bytes, more than the limit of " +
               std::to_string(limit) + " (--max-size changes it)";
    };
    if (member.unpacked_size > limit)
        return refusal("too large:", member.unpacked_size);
    const lzx_entry *source = member.merged == 1 ? carrier : &member;
    if (source == nullptr)
        return "";
    if (member.merged == 1 && uint64_t{source->group_offset} + source->unpacked_size > limit)
        return refusal("too large: its merged group holds",
                       uint64_t{source->group_offset} + source->unpacked_size);
    if (source->packed_size > limit)
        return refusal("too large: its packed data takes", source->packed_size);
    return "";
}

} // namespace

std::string describe_unpack_failure(const lzx_unpack_report &report, const lzx_entry &member)
{
    const std::string whose =
        report.source == &member ? "the member's" : "the merged group's";
    switch (report.failed) {
    case LZX_UNPACK_NO_CARRIER:
        return "its merged group ends without a member that carries the group's data";
    case LZX_UNPACK_OUTSIDE_GROUP:
        return "its place in the merged group lies outside the group's data";
    case LZX_UNPACK_NO_MEMORY: return "out of memory";
    case LZX_UNPACK_CUT_SHORT: return "cut short: the archive ends inside " + whose + " packed data";
    case LZX_UNPACK_WRONG_LENGTH:
        return "damaged data: " + whose + " packed data gives " + std::to_string(report.produced) +
               " bytes instead of " + std::to_string(report.expected_total);
    case LZX_UNPACK_BAD_CRC: return "damaged data: CRC mismatch";
    default: return "cannot unpack";
    }
}

void member_unpacker::forget_group()
{
    lzx_release_group(&group_);
    group_ = lzx_group{};
    group_header_ = UINT32_MAX;
    group_status_ = LZX_OK;
}

member_bytes member_unpacker::read(const lzx_entry &member, const lzx_entry *carrier)
{
    member_bytes refused;
    refused.failure = over_limit(member, carrier, max_size_);
    if (!refused.failure.empty())
        return refused;
    try {
        return member.merged == 1 ? read_merged(member, carrier) : read_alone(member);
    } catch (const std::bad_alloc &) {
        member_bytes result;
        result.failure = "out of memory";
        return result;
    }
}

bool member_unpacker::within_total(uint64_t bytes, std::string &failure)
{
    if (bytes > max_total_ - produced_) {
        total_spent_ = true;
        failure = "stopped: unpacking " + std::to_string(bytes) + " more bytes would pass the "
                  "limit of " + std::to_string(max_total_) + " bytes unpacked in one run "
                  "(--max-total changes it)";
        return false;
    }
    produced_ += bytes;
    return true;
}

member_bytes member_unpacker::read_alone(const lzx_entry &entry)
{
    member_bytes result;
    if (!within_total(entry.unpacked_size, result.failure))
        return result;
    // One spare byte: an empty member still needs a real destination.
    result.data.resize(size_t{entry.unpacked_size} + 1);
    lzx_unpack_report report;
    result.ok = lzx_unpack_entry(&entry, result.data.data(), &report) == LZX_OK;
    result.data.resize(entry.unpacked_size);
    if (!result.ok)
        result.failure = describe_unpack_failure(report, entry);
    return result;
}

// Whether the group is unpacked already is told by the carrier the caller
// found once for the whole group: the library's walk to the carrier, per
// member, would cost members without one a walk to the end of the
// archive each. The library finds the same carrier from the member.
member_bytes member_unpacker::read_merged(const lzx_entry &entry, const lzx_entry *carrier)
{
    member_bytes result;
    if (carrier == nullptr) {
        lzx_unpack_report none{nullptr, 0, 0, LZX_UNPACK_NO_CARRIER};
        result.failure = describe_unpack_failure(none, entry);
        return result;
    }
    if (group_header_ != carrier->header_offset) {
        forget_group();
        if (!within_total(uint64_t{carrier->group_offset} + carrier->unpacked_size,
                          result.failure))
            return result;
        group_status_ = lzx_unpack_group(&entry, &group_);
        group_header_ = carrier->header_offset;
        groups_unpacked_++;
    }
    if (group_status_ != LZX_OK) {
        result.failure = describe_unpack_failure(group_.report, entry);
        result.group_stream_failed = group_.report.failed == LZX_UNPACK_WRONG_LENGTH ||
                                     group_.report.failed == LZX_UNPACK_CUT_SHORT;
        return result;
    }
    result.data.resize(entry.unpacked_size);
    lzx_unpack_report report;
    result.ok = lzx_take_member(&group_, &entry, result.data.data(), &report) == LZX_OK;
    if (!result.ok)
        result.failure = describe_unpack_failure(report, entry);
    return result;
}

} // namespace lzx_tool
