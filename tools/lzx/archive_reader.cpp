/*
 * archive_reader.cpp - opening archives and reading members for the tool
 *
 * The library makes every check on a member's bytes and reports which one
 * failed; the reader says it in words, and adds the tool's limits before
 * anything is unpacked.
 */
#include "archive_reader.h"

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

} // namespace

std::string archive_reader::full_comment(const lzx_entry &entry) const
{
    char comment[LZX_MAX_COMMENT + 1];
    uint32_t length = 0;
    if (lzx_read_comment(&entry, comment, &length) == LZX_OK)
        return std::string(comment, length);
    return entry.comment; // what the catalogue kept
}

archive_reader::archive_reader(const std::string &path, uint64_t max_size)
    : unpacker_(max_size)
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

} // namespace lzx_tool
