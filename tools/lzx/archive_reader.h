/*
 * archive_reader.h - an open archive and its members' bytes, for the tool
 *
 * The catalogue, the name lookups and every check on a member's bytes
 * come from the library. Walking a whole archive member by member, the
 * reader unpacks each member from its catalogue entry (lzx_unpack.h)
 * instead of asking lzx_extract by name: a lookup walks the catalogue, so
 * doing one per member would cost time quadratic in the member count, and
 * a merged group would be unpacked once per member. A group is unpacked
 * once and kept while its members are read in archive order. What the
 * reader adds is the tool's own limits on memory and on the bytes
 * unpacked in one run, and the failures in words.
 */
#ifndef LZX_TOOL_ARCHIVE_READER_H
#define LZX_TOOL_ARCHIVE_READER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lzx.h"
#include "lzx_unpack.h"

namespace lzx_tool {

// The most memory one member may need to be unpacked unless --max-size
// says otherwise: headers may claim up to 4 GiB, and trying to allocate
// that would only end in a failure (or a machine brought to its knees).
constexpr uint64_t DEFAULT_MAX_SIZE = uint64_t{1} << 30;

// The most bytes test, extract and cat unpack in one run unless --max-total
// says otherwise: a few kilobytes of archive may claim gigabytes in every
// member, each member within --max-size.
constexpr uint64_t DEFAULT_MAX_TOTAL = uint64_t{4} << 30;

// A member's verified bytes, or why there are none.
struct member_bytes {
    bool ok = false;
    std::string failure;
    std::vector<uint8_t> data;
};

class archive_reader {
public:
    // Opens `path` through the library; when that fails, open_failure()
    // says why in words. A member that needs more than `max_size` bytes
    // of memory to unpack is refused before anything is allocated for it.
    explicit archive_reader(const std::string &path, uint64_t max_size = DEFAULT_MAX_SIZE);
    ~archive_reader();
    archive_reader(const archive_reader &) = delete;
    archive_reader &operator=(const archive_reader &) = delete;

    bool is_open() const { return archive_ != nullptr; }
    const std::string &open_failure() const { return open_failure_; }
    std::vector<const lzx_entry *> entries() const;

    // The member the library finds under `name`, or null.
    const lzx_entry *find(const std::string &name) const;

    // A member by its catalogue entry.
    member_bytes read(const lzx_entry &entry);

    // A member by name, through lzx_extract: exactly what the player gets.
    member_bytes extract(const std::string &name);

    // The member's whole comment: the catalogue keeps its first 128 bytes,
    // so a longer one is read again from the entry header behind it.
    std::string full_comment(const lzx_entry &entry) const;

    // The member of `member`'s merged group that carries the group's
    // packed data, or null; found once per group when the archive opens,
    // so that a group of n members costs n steps, not n * n.
    const lzx_entry *carrier_of(const lzx_entry &member) const;

    // Refuses, from now on, any unpacking that would take the bytes
    // unpacked (every member's or group's expected total, counted before
    // it is unpacked) past `bytes`.
    void limit_total(uint64_t bytes) { max_total_ = bytes; }
    // Whether a read was refused for that: the run should stop.
    bool total_spent() const { return total_spent_; }

    // How many times a merged group's packed data has been unpacked.
    unsigned groups_unpacked() const { return groups_unpacked_; }

private:
    member_bytes read_alone(const lzx_entry &entry);
    member_bytes read_merged(const lzx_entry &entry);
    void find_carriers();
    bool within_total(uint64_t bytes, std::string &failure);
    void forget_group();

    lzx_archive *archive_ = nullptr;
    std::unordered_map<const lzx_entry *, const lzx_entry *> carriers_;
    std::string open_failure_;
    uint64_t max_size_;
    uint64_t max_total_ = UINT64_MAX;
    uint64_t produced_ = 0;
    bool total_spent_ = false;
    lzx_group group_{};                 // the group last unpacked, or tried
    lzx_status group_status_ = LZX_OK;  // how that went
    unsigned groups_unpacked_ = 0;
};

// The status of lzx_extract on a member, in words.
std::string describe_member_status(lzx_status status);

// Why unpacking `member` failed, in words, from the library's report.
std::string describe_unpack_failure(const lzx_unpack_report &report, const lzx_entry &member);

} // namespace lzx_tool

#endif
