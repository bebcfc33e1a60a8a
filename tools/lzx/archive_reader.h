/*
 * archive_reader.h - an open archive and its members' bytes, for the tool
 *
 * The catalogue, the name lookups and every check on a member's bytes
 * come from the library. Walking a whole archive member by member, the
 * reader unpacks each member from its catalogue entry (lzx_unpack.h)
 * instead of asking lzx_extract by name: a lookup walks the catalogue, so
 * doing one per member would cost time quadratic in the member count, and
 * a merged group would be unpacked once per member. A group is unpacked
 * once and kept while its members are read in archive order
 * (member_unpacker.h, which adds the tool's limits).
 *
 * lzx_open refuses an archive whole at its first damaged entry header:
 * what reads it this way (cat, and the tests) gets all or nothing. list,
 * test and extract walk tolerantly instead (member_walk.h).
 */
#ifndef LZX_TOOL_ARCHIVE_READER_H
#define LZX_TOOL_ARCHIVE_READER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lzx.h"
#include "member_unpacker.h"

namespace lzx_tool {

class archive_reader {
public:
    // Opens `path` through the library; when that fails, open_failure()
    // says why in words. A member that needs more than `max_size` bytes
    // of memory to unpack is refused before anything is allocated for it.
    explicit archive_reader(const std::string &path, uint64_t max_size = DEFAULT_MAX_SIZE);
    ~archive_reader() { lzx_close(archive_); }
    archive_reader(const archive_reader &) = delete;
    archive_reader &operator=(const archive_reader &) = delete;

    bool is_open() const { return archive_ != nullptr; }
    const std::string &open_failure() const { return open_failure_; }
    std::vector<const lzx_entry *> entries() const;

    // The member the library finds under `name`, or null.
    const lzx_entry *find(const std::string &name) const;

    // A member by its catalogue entry.
    member_bytes read(const lzx_entry &entry) { return unpacker_.read(entry, carrier_of(entry)); }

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
    void limit_total(uint64_t bytes) { unpacker_.limit_total(bytes); }
    // Whether a read was refused for that: the run should stop.
    bool total_spent() const { return unpacker_.total_spent(); }

    // How many times a merged group's packed data has been unpacked.
    unsigned groups_unpacked() const { return unpacker_.groups_unpacked(); }

private:
    void find_carriers();

    lzx_archive *archive_ = nullptr;
    std::unordered_map<const lzx_entry *, const lzx_entry *> carriers_;
    std::string open_failure_;
    member_unpacker unpacker_;
};

} // namespace lzx_tool

#endif
