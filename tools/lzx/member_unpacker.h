/*
 * member_unpacker.h - a member's bytes from its catalogue entry, within
 * the tool's limits
 *
 * The library makes every check on a member's bytes (lzx_unpack.h) and
 * reports which one failed; the unpacker says it in words and adds the
 * tool's limits before anything is unpacked: the memory one member may
 * need (--max-size) and the bytes unpacked in one run (--max-total). A
 * merged group is unpacked once and kept while its members are read in
 * archive order, so a group of n members is not unpacked n times.
 *
 * Entries come from lzx_open's catalogue (archive_reader) or are filled
 * from the tolerant walk's (member_walk); either way the caller names
 * each merged member's carrier, found once per group.
 */
#ifndef LZX_TOOL_MEMBER_UNPACKER_H
#define LZX_TOOL_MEMBER_UNPACKER_H

#include <cstdint>
#include <string>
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
    // The member's merged group's stream fails: the members before the
    // damage may still be proved intact from what it gave (--salvage).
    bool group_stream_failed = false;
};

class member_unpacker {
public:
    explicit member_unpacker(uint64_t max_size) : max_size_(max_size) {}
    ~member_unpacker() { forget_group(); }
    member_unpacker(const member_unpacker &) = delete;
    member_unpacker &operator=(const member_unpacker &) = delete;

    // `member`, whose merged group (if it is merged) is carried by
    // `carrier`: lzx_group_carrier(&member), the member itself when it
    // carries it, null when no entry does. A carrier stays where it is
    // while its group's members are read.
    member_bytes read(const lzx_entry &member, const lzx_entry *carrier);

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
    member_bytes read_merged(const lzx_entry &entry, const lzx_entry *carrier);
    bool within_total(uint64_t bytes, std::string &failure);
    void forget_group();

    uint64_t max_size_;
    uint64_t max_total_ = UINT64_MAX;
    uint64_t produced_ = 0;
    bool total_spent_ = false;
    lzx_group group_{};                 // the group last unpacked, or tried
    uint32_t group_header_ = UINT32_MAX; // its carrier's header offset
    lzx_status group_status_ = LZX_OK;  // how that went
    unsigned groups_unpacked_ = 0;
};

// Why unpacking `member` failed, in words, from the library's report.
std::string describe_unpack_failure(const lzx_unpack_report &report, const lzx_entry &member);

} // namespace lzx_tool

#endif
