/*
 * member_walk.cpp - the tolerant walk as the commands read it
 *
 * A member's bytes are read through the same library calls as for
 * lzx_open's catalogue: its walked fields are copied into an lzx_entry of
 * the unpacker's, which needs no name, comment or links but to its
 * carrier. So a sound archive's members are read, checked and described
 * exactly as before, and the walk's catalogue keeps only what each entry
 * holds instead of lzx_entry's fixed arrays.
 */
#include "member_walk.h"

#include <algorithm>
#include <cstring>

#include "archive_reader.h"
#include "lzx_format.h"

namespace lzx_tool {
namespace {

bool has(const lzx_salvage_entry &e, uint32_t flag) { return (e.flags & flag) != 0; }

// Why lzx_salvage_open failed, in the words the commands always used: the
// walk reads the archive header as lzx_open does, so opening it that way
// fails for the same reason. Only ever run once the walk has failed.
std::string why_not_open(const std::string &path, lzx_status status)
{
    if (status == LZX_OUT_OF_MEMORY)
        return "out of memory while reading the catalogue";
    archive_reader plain(path);
    if (!plain.is_open())
        return plain.open_failure();
    return "cannot open (status " + std::to_string(status) + ")";
}

// Whether the entry ends a run of merged members: it carries packed data.
bool ends_group(const lzx_salvage_entry &e)
{
    return !has(e, LZX_SALVAGE_IN_DAMAGE) && e.entry.packed_size != 0;
}

} // namespace

member_walk::member_walk(const std::string &path, uint64_t max_size) : unpacker_(max_size)
{
    lzx_salvage_catalogue *opened = nullptr;
    const lzx_status status = lzx_salvage_open(const_cast<char *>(path.c_str()), &opened);
    if (status != LZX_OK) {
        open_failure_ = why_not_open(path, status);
        return;
    }
    catalogue_ = opened;
    judge_entries();
}

member_walk::~member_walk()
{
    if (catalogue_ != nullptr)
        lzx_salvage_close(catalogue_);
}

/*
 * Each entry's carrier, in one pass from the end; then each run of
 * entries up to a carrier, in one pass from the start: a merged member is
 * sound only when every header of its run verified and none was found
 * past damage but the first. When the first was, members of the group
 * may have been lost before it: the group is read all the same (it may
 * well have begun there), and when it fails, --salvage can place its
 * members from the group's end.
 */
void member_walk::judge_entries()
{
    const uint32_t n = catalogue_->entry_count;
    const lzx_salvage_entry *entries = catalogue_->entries;
    carriers_.assign(n, UINT32_MAX);
    uint32_t carrier = UINT32_MAX;
    for (uint32_t i = n; i-- > 0;) {
        if (ends_group(entries[i]))
            carrier = i;
        carriers_[i] = carrier;
    }
    states_.assign(n, entry_state::sound);
    group_after_damage_.assign(n, false);
    damaged_ = catalogue_->region_count != 0;
    uint32_t start = 0;
    bool whole = true;
    for (uint32_t i = 0; i < n; i++) {
        const lzx_salvage_entry &e = entries[i];
        entry_state &state = states_[i];
        if (!has(e, LZX_SALVAGE_HEADER_OK))
            state = has(e, LZX_SALVAGE_IN_DAMAGE) ? entry_state::lost : entry_state::header_damaged;
        else if (has(e, LZX_SALVAGE_IN_CLAIMED))
            state = entry_state::inside_claimed;
        damaged_ = damaged_ || state != entry_state::sound;
        whole = whole && state == entry_state::sound &&
                (i == start || !has(e, LZX_SALVAGE_RESYNCED));
        if (!ends_group(e) && i + 1 < n)
            continue;
        const bool after_damage = has(entries[start], LZX_SALVAGE_RESYNCED);
        for (uint32_t j = start; j <= i; j++) {
            if (states_[j] != entry_state::sound || entries[j].entry.merged != 1)
                continue;
            if (!whole) {
                states_[j] = entry_state::in_damaged_group;
                damaged_ = true;
            }
            group_after_damage_[j] = after_damage;
        }
        start = i + 1;
        whole = true;
    }
}

const lzx_salvage_fields *member_walk::carrier_of(size_t index) const
{
    const uint32_t carrier = carriers_[index];
    return carrier != UINT32_MAX ? &catalogue_->entries[carrier].entry : nullptr;
}

std::string member_walk::damage_of(size_t index) const
{
    switch (states_[index]) {
    case entry_state::sound: return "";
    case entry_state::in_damaged_group:
        return "damaged: its merged group holds an entry whose header fails its CRC check or "
               "lies past damaged bytes, so where its bytes lie in the group is not known";
    case entry_state::header_damaged:
        return "damaged: its entry header fails its CRC check, so neither its name nor its "
               "bytes can be trusted";
    case entry_state::lost:
        return "lost: its entry header is damaged and its sizes lead to no header that "
               "verifies (the name is as the damaged header has it)";
    case entry_state::inside_claimed:
        return "not taken: found inside the packed data a damaged entry claims, so it may be "
               "a member of an archive stored in that member";
    }
    return "";
}

bool member_walk::salvage_may_help(size_t index) const
{
    const entry_state state = states_[index];
    return state == entry_state::in_damaged_group || state == entry_state::header_damaged ||
           state == entry_state::inside_claimed || group_after_damage_[index];
}

std::string member_walk::cut_short(size_t &index) const
{
    if (count() == 0)
        return "";
    index = count() - 1;
    if (!verified(index))
        return "";
    const lzx_salvage_fields &last = fields(index);
    const uint32_t file_size = catalogue_->file_size;
    if (uint64_t{last.data_offset} + last.packed_size > file_size) {
        std::string what = "the archive is cut short: it holds " +
                           std::to_string(file_size - last.data_offset) + " of the member's " +
                           std::to_string(last.packed_size) + " bytes of packed data";
        if (last.merged == 1)
            what += ", which its merged group shares";
        return what;
    }
    if (last.merged == 1 && last.packed_size == 0)
        return "the archive is cut short: it ends inside the member's merged group, before "
               "the member that carries the group's packed data";
    return "";
}

std::vector<std::string> member_walk::names() const
{
    std::vector<std::string> all;
    all.reserve(count());
    for (size_t i = 0; i < count(); i++)
        all.emplace_back(fields(i).name);
    return all;
}

// As lzx_extract finds a name: the argument's backslashes as slashes, the
// letters A to Z equal to a to z; the stored names as they are.
size_t member_walk::look_up_as_player(std::string latin1) const
{
    std::replace(latin1.begin(), latin1.end(), '\\', '/');
    auto folded = [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    for (size_t i = 0; i < count(); i++) {
        const char *stored = fields(i).name;
        if (std::strlen(stored) == latin1.size() &&
            std::equal(latin1.begin(), latin1.end(), stored,
                       [&](char a, char b) { return folded(a) == folded(b); }))
            return i;
    }
    return count();
}

member_bytes member_walk::read(size_t index)
{
    member_bytes result;
    if (states_[index] != entry_state::sound) {
        result.failure = damage_of(index);
        return result;
    }
    // A merged member's carrier stays in carrier_ while its group is read,
    // and a carrier is read as its own entry, so that the library tells
    // "the member's" packed data from "the merged group's" as it did.
    const uint32_t carrier_index = carriers_[index];
    const bool merged = fields(index).merged == 1 && carrier_index != UINT32_MAX;
    if (merged && carrier_index_ != carrier_index) {
        carrier_index_ = carrier_index;
        lzx_salvage_entry_as_lzx_entry(catalogue_, carrier_index, &carrier_);
    }
    const bool carries = merged && carrier_index == index;
    if (!carries) {
        lzx_salvage_entry_as_lzx_entry(catalogue_, static_cast<uint32_t>(index), &member_);
        member_.next = merged ? &carrier_ : nullptr;
    }
    const lzx_entry &member = carries ? carrier_ : member_;
    const lzx_entry *carrier = merged ? &carrier_ : nullptr;
    // lzx_open refuses an archive with such a header whole; the walk lists
    // it, and the decoder must never take it for a known mode.
    const lzx_entry *source = member.merged == 1 ? carrier : &member;
    if (member.method < 0 || (source != nullptr && source->method < 0)) {
        result.failure = "its entry header names a pack mode other than stored or normal";
        return result;
    }
    result = unpacker_.read(member, carrier);
    group_stream_failed_ = group_stream_failed_ || result.group_stream_failed;
    return result;
}

} // namespace lzx_tool
