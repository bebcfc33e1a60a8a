/*
 * archive_reader.cpp - opening archives and reading members for the tool
 *
 * The library makes every check on a member's bytes and reports which one
 * failed; the reader says it in words, and adds the tool's limits before
 * anything is unpacked.
 */
#include "archive_reader.h"

#include <new>

#include "file_tables.h"
#include "lzx_format.h"

namespace lzx_tool {
namespace {

std::string describe_open_status(lzx_status status, lzx_status signature)
{
    switch (status) {
    case LZX_IO_ERROR:
        if (!last_open_error().empty())
            return "cannot open: " + last_open_error();
        // A file shorter than an archive's header but not starting as one.
        if (signature == LZX_BAD_FORMAT)
            return "not an LZX archive (it does not begin with the LZX signature)";
        if (signature == LZX_IO_ERROR)
            return "too short to be an LZX archive";
        return "cut short: the archive ends inside an entry header, name or comment";
    case LZX_BAD_FORMAT:
        if (signature == LZX_BAD_FORMAT)
            return "not an LZX archive (it does not begin with the LZX signature)";
        return "damaged or unsupported: an entry header has an empty name, a pack mode "
               "other than stored or normal, or a packed size beyond 4 GiB";
    case LZX_DATA_ERROR:
        return "damaged: an entry header fails its CRC check";
    case LZX_ERROR:
        return "cannot reach the first entry header";
    case LZX_OUT_OF_MEMORY:
        return "out of memory while reading the catalogue";
    default:
        return "cannot open (status " + std::to_string(status) + ")";
    }
}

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

std::string archive_reader::full_comment(const lzx_entry &entry) const
{
    char comment[LZX_MAX_COMMENT + 1];
    uint32_t length = 0;
    if (lzx_read_comment(&entry, comment, &length) == LZX_OK)
        return std::string(comment, length);
    return entry.comment; // what the catalogue kept
}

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

std::string describe_member_status(lzx_status status)
{
    switch (status) {
    case LZX_NOT_FOUND: return "no such member";
    case LZX_BAD_FORMAT: return "its merged group is damaged: no member carries the group's data, "
                                "or the member lies outside the group";
    case LZX_IO_ERROR: return "cut short: the archive ends inside the member's packed data";
    case LZX_DATA_ERROR: return "damaged data: the unpacked bytes fail their length or CRC check";
    case LZX_OUT_OF_MEMORY: return "out of memory";
    default: return "cannot unpack (status " + std::to_string(status) + ")";
    }
}

archive_reader::archive_reader(const std::string &path, uint64_t max_size) : max_size_(max_size)
{
    lzx_source source = const_cast<char *>(path.c_str());
    lzx_status status = lzx_open(source, &archive_);
    if (status != LZX_OK) {
        archive_ = nullptr;
        // The signature check tells a file that is no archive at all from
        // a damaged one.
        lzx_status signature = lzx_check(source);
        open_failure_ = describe_open_status(status, signature);
        return;
    }
    find_carriers();
}

// Each run of members up to the next one with packed data is walked once,
// and all of them get its carrier; a run with none gets null.
void archive_reader::find_carriers()
{
    for (const lzx_entry *e = archive_->first_entry; e != nullptr;) {
        const lzx_entry *carrier = lzx_group_carrier(e);
        const lzx_entry *after = carrier != nullptr ? carrier->next : nullptr;
        for (; e != after; e = e->next)
            carriers_[e] = carrier;
    }
}

const lzx_entry *archive_reader::carrier_of(const lzx_entry &member) const
{
    auto found = carriers_.find(&member);
    return found != carriers_.end() ? found->second : nullptr;
}

archive_reader::~archive_reader()
{
    forget_group();
    lzx_close(archive_);
}

void archive_reader::forget_group()
{
    lzx_release_group(&group_);
    group_ = lzx_group{};
    group_status_ = LZX_OK;
}

std::vector<const lzx_entry *> archive_reader::entries() const
{
    std::vector<const lzx_entry *> all;
    for (const lzx_entry *e = archive_->first_entry; e != nullptr; e = e->next)
        all.push_back(e);
    return all;
}

const lzx_entry *archive_reader::find(const std::string &name) const
{
    lzx_entry_info info{};
    if (lzx_extract(archive_, name.c_str(), nullptr, nullptr, &info) != LZX_OK)
        return nullptr;
    return info.entry;
}

member_bytes archive_reader::extract(const std::string &name)
{
    member_bytes result;
    uint32_t size = 0;
    lzx_entry_info info{};
    lzx_status status = lzx_extract(archive_, name.c_str(), nullptr, &size, &info);
    if (status == LZX_OK) {
        result.failure = over_limit(*info.entry, carrier_of(*info.entry), max_size_);
        if (!result.failure.empty())
            return result;
        uint32_t expected = size;
        // One spare byte: an empty member still needs a real destination.
        result.data.resize(static_cast<size_t>(expected) + 1);
        status = lzx_extract(archive_, name.c_str(), result.data.data(), &size, nullptr);
        result.data.resize(expected);
        if (status == LZX_DATA_ERROR && size < expected) {
            result.failure = "damaged data: only " + std::to_string(size) + " of " +
                             std::to_string(expected) + " bytes could be unpacked";
            return result;
        }
    }
    result.ok = status == LZX_OK;
    if (!result.ok)
        result.failure = describe_member_status(status);
    return result;
}

member_bytes archive_reader::read(const lzx_entry &entry)
{
    member_bytes refused;
    refused.failure = over_limit(entry, carrier_of(entry), max_size_);
    if (!refused.failure.empty())
        return refused;
    try {
        return entry.merged == 1 ? read_merged(entry) : read_alone(entry);
    } catch (const std::bad_alloc &) {
        member_bytes result;
        result.failure = "out of memory";
        return result;
    }
}

bool archive_reader::within_total(uint64_t bytes, std::string &failure)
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

member_bytes archive_reader::read_alone(const lzx_entry &entry)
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

// The group is looked up in the reader's table of carriers, not by the
// library's walk to the carrier: members without one would each walk to
// the end of the archive.
member_bytes archive_reader::read_merged(const lzx_entry &entry)
{
    member_bytes result;
    const lzx_entry *carrier = carrier_of(entry);
    if (carrier == nullptr) {
        lzx_unpack_report none{nullptr, 0, 0, LZX_UNPACK_NO_CARRIER};
        result.failure = describe_unpack_failure(none, entry);
        return result;
    }
    if (group_.report.source != carrier) {
        forget_group();
        if (!within_total(uint64_t{carrier->group_offset} + carrier->unpacked_size,
                          result.failure))
            return result;
        group_status_ = lzx_unpack_group(&entry, &group_);
        groups_unpacked_++;
    }
    if (group_status_ != LZX_OK) {
        result.failure = describe_unpack_failure(group_.report, entry);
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
