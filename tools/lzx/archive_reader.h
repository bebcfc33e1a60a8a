/*
 * archive_reader.h - an open archive and its members' bytes, for the tool
 *
 * Members on their own are unpacked by lzx_extract, exactly as the player
 * gets them. A merged group is one stream: asking the library for each
 * member would unpack the whole group once per member, so the reader
 * unpacks a group once, keeps it while its members are asked for in
 * archive order, and cuts each member's slice from it, verifying each
 * against its own CRC.
 */
#ifndef LZX_TOOL_ARCHIVE_READER_H
#define LZX_TOOL_ARCHIVE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "lzx.h"

namespace lzx_tool {

// A member's verified bytes, or why there are none.
struct member_bytes {
    bool ok = false;
    std::string failure;
    std::vector<uint8_t> data;
};

class archive_reader {
public:
    // Opens `path` through the library; when that fails, open_failure()
    // says why in words.
    explicit archive_reader(const std::string &path);
    ~archive_reader();
    archive_reader(const archive_reader &) = delete;
    archive_reader &operator=(const archive_reader &) = delete;

    bool is_open() const { return archive_ != nullptr; }
    const std::string &open_failure() const { return open_failure_; }
    std::vector<const lzx_entry *> entries() const;

    // The member the library finds under `name`, or null.
    const lzx_entry *find(const std::string &name) const;

    member_bytes read(const lzx_entry &entry);

    // How many times a merged group's packed data has been unpacked.
    unsigned groups_unpacked() const { return groups_unpacked_; }

private:
    struct unpacked_group {
        const lzx_entry *carrier = nullptr;
        bool ok = false;
        std::string failure;
        std::vector<uint8_t> data;
    };

    member_bytes read_alone(const lzx_entry &entry);
    member_bytes read_merged(const lzx_entry &entry);
    void unpack_group(const lzx_entry &carrier, uint32_t total);

    lzx_archive *archive_ = nullptr;
    std::string open_failure_;
    unpacked_group group_;
    unsigned groups_unpacked_ = 0;
};

// The status of a library call on a member, in words.
std::string describe_member_status(lzx_status status);

} // namespace lzx_tool

#endif
