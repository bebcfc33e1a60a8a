/*
 * archive_input.h - what the archive fuzz targets make of their input
 *
 * Fuzz targets change bytes at random, and a changed entry header almost
 * never matches its CRC, so the library would refuse it before looking at
 * any field. Repairing every CRC along the walk (header, name, comment,
 * packed data, next header) lets a changed field reach the code that reads
 * it. The walk stops at the first entry that does not fit in the image.
 */
#ifndef LZX_FUZZ_ARCHIVE_INPUT_H
#define LZX_FUZZ_ARCHIVE_INPUT_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "counting_mem.h"
#include "lzx.h"
#include "memory_io.h"

namespace lzx_test {

inline void repair_header_crcs(std::vector<uint8_t> &image)
{
    constexpr uint64_t HEADER = 31, COMMENT_LENGTH = 14, PACKED_SIZE = 6, HEADER_CRC = 26,
                       NAME_LENGTH = 30;
    uint64_t position = 10;
    while (position + HEADER <= image.size()) {
        uint8_t *header = image.data() + position;
        uint64_t name_length = header[NAME_LENGTH];
        uint64_t comment_length = header[COMMENT_LENGTH];
        if (position + HEADER + name_length + comment_length > image.size())
            return;
        std::memset(header + HEADER_CRC, 0, 4);
        uint32_t crc = lzx_crc32(header, static_cast<uint32_t>(HEADER + name_length +
                                                               comment_length), 0);
        for (int i = 0; i < 4; i++)
            header[HEADER_CRC + i] = static_cast<uint8_t>(crc >> (8 * i));
        uint64_t packed_size = static_cast<uint64_t>(header[PACKED_SIZE]) |
                               static_cast<uint64_t>(header[PACKED_SIZE + 1]) << 8 |
                               static_cast<uint64_t>(header[PACKED_SIZE + 2]) << 16 |
                               static_cast<uint64_t>(header[PACKED_SIZE + 3]) << 24;
        position += HEADER + name_length + comment_length + packed_size;
    }
}

// The archive header byte whose bit 0 leaves the header CRCs as they are
// (the library does not examine it).
constexpr size_t HARNESS_FLAGS = 4;

// The set-up each run shares: the library over the test tables (once),
// fresh books that refuse blocks above `largest_block` as a small machine
// would, and the input with its header CRCs repaired unless its flag
// byte says otherwise.
inline std::vector<uint8_t> archive_input(const uint8_t *data, size_t size,
                                          uint32_t largest_block)
{
    static const bool initialized = lzx_init(&memory_io, &counting_mem) == LZX_OK;
    if (!initialized)
        std::abort();
    heap.reset();
    heap.fail_above = largest_block;
    std::vector<uint8_t> bytes(data, data + size);
    if (size <= HARNESS_FLAGS || (bytes[HARNESS_FLAGS] & 1u) == 0)
        repair_header_crcs(bytes);
    return bytes;
}

// Bytes one run may unpack, over all its members: a merged member costs
// its whole group each time, so a handful of members in a large group
// would otherwise make one input take seconds. A member that would pass
// the budget is not unpacked (its size is still asked for). A claim above
// the largest block costs nothing: the library is refused its buffer
// before it unpacks anything, and that refusal is worth reaching.
class unpack_budget {
public:
    unpack_budget(uint64_t bytes, uint32_t largest_block)
        : left(bytes), largest(largest_block) {}

    // Takes what unpacking `entry` costs; false when that is more than is left.
    bool take(const lzx_entry *entry)
    {
        uint64_t cost = entry->unpacked_size;
        if (entry->merged == 1) {
            const lzx_entry *carrier = entry;
            while (carrier != nullptr && carrier->packed_size == 0)
                carrier = carrier->next;
            if (carrier != nullptr)
                cost = uint64_t{carrier->group_offset} + carrier->unpacked_size;
        }
        if (cost > largest)
            return true;
        if (cost > left)
            return false;
        left -= cost;
        return true;
    }

private:
    uint64_t left;
    uint64_t largest;
};

} // namespace lzx_test

#endif
