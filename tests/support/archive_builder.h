/*
 * archive_builder.h - LZX archives made to order, for tests
 *
 * A member holds every field its entry header will carry, already filled
 * in by the helpers for a sound archive (sizes, data CRC, pack mode,
 * flags); a test changes a field to make exactly the fault it wants, and
 * build_archive still writes a correct header CRC unless told not to.
 * Normal-method data is one verbatim block of literals under a tree in
 * which every symbol has a code, written with the stream writer, where a
 * test needs to know the stream's bytes; `encoded` members and groups
 * carry the packer's own stream instead, where what matters is that the
 * data is what the archive writer would have written.
 *
 * Entry header layout (31 bytes, little-endian but for the big-endian
 * date): 0 attributes, 1 spare, 2 unpacked size, 6 packed size, 10 host
 * system, 11 pack mode, 12 flags, 13 spare, 14 comment length, 15 version,
 * 16-17 spare, 18 date, 22 data CRC, 26 header CRC, 30 name length.
 */
#ifndef LZX_TEST_ARCHIVE_BUILDER_H
#define LZX_TEST_ARCHIVE_BUILDER_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lzx.h"
#include "lzx_encoder.h"
#include "lzx_stream_writer.h"

namespace lzx_test {

using bytes = std::vector<uint8_t>;

inline bytes to_bytes(const std::string &text) { return bytes(text.begin(), text.end()); }

inline uint32_t crc_of(const bytes &data)
{
    return lzx_crc32(data.data(), static_cast<uint32_t>(data.size()), 0);
}

// One verbatim block that sends every byte as a literal.
inline bytes pack_literals(const bytes &data)
{
    if (data.empty())
        return {};
    stream_writer writer;
    writer.block_header(LZX_BLOCK_VERBATIM, static_cast<uint32_t>(data.size()));
    writer.main_tree(every_symbol_tree());
    for (uint8_t byte : data)
        writer.literal(byte);
    return writer.bytes();
}

struct member {
    std::string name;   // raw bytes; may hold a NUL
    std::string comment;
    bytes packed;       // the bytes behind the comment
    uint32_t unpacked_size = 0;
    uint32_t packed_size = 0;
    uint32_t data_crc = 0;
    uint8_t pack_mode = 0;
    uint8_t flags = 0;
    uint8_t attributes = 0;
    uint8_t host_system = 10;
    uint8_t version = 10;
    uint32_t date = 0;
    std::array<uint8_t, 4> spare{}; // header bytes 1, 13, 16 and 17
    bool bad_header_crc = false;
};

inline member stored(std::string name, const bytes &data)
{
    member m;
    m.name = std::move(name);
    m.packed = data;
    m.unpacked_size = static_cast<uint32_t>(data.size());
    m.packed_size = static_cast<uint32_t>(data.size());
    m.data_crc = crc_of(data);
    return m;
}

inline member stored(std::string name, const std::string &text)
{
    return stored(std::move(name), to_bytes(text));
}

inline member normal(std::string name, const bytes &data)
{
    member m = stored(std::move(name), data);
    m.pack_mode = 2;
    m.packed = pack_literals(data);
    m.packed_size = static_cast<uint32_t>(m.packed.size());
    return m;
}

// A merged group: every member flagged, the last carrying the packed
// stream of all their bytes one after another.
inline std::vector<member> merged_group(const std::vector<std::pair<std::string, bytes>> &files,
                                        uint8_t pack_mode = 2)
{
    std::vector<member> group;
    bytes all;
    for (const auto &[name, data] : files) {
        member m = stored(name, data);
        m.pack_mode = pack_mode;
        m.flags = 1;
        m.packed.clear();
        m.packed_size = 0;
        group.push_back(m);
        all.insert(all.end(), data.begin(), data.end());
    }
    member &carrier = group.back();
    carrier.packed = pack_mode == 2 ? pack_literals(all) : all;
    carrier.packed_size = static_cast<uint32_t>(carrier.packed.size());
    return group;
}

// The packer's stream for `data`, as the archive writer packs a member.
inline bytes pack_encoded(const bytes &data)
{
    if (data.empty())
        return {};
    const auto size = static_cast<uint32_t>(data.size());
    bytes workspace(lzx_compress_workspace_size(LZX_LEVEL_DEFAULT));
    bytes packed(lzx_compress_bound(size, 0));
    uint32_t n = lzx_compress(data.data(), size, packed.data(),
                              static_cast<uint32_t>(packed.size()), LZX_LEVEL_DEFAULT,
                              workspace.data());
    packed.resize(n);
    return packed;
}

// A normal member packed by the packer.
inline member encoded(std::string name, const bytes &data)
{
    member m = normal(std::move(name), data);
    m.packed = pack_encoded(data);
    m.packed_size = static_cast<uint32_t>(m.packed.size());
    return m;
}

// A merged group packed by the packer as one stream.
inline std::vector<member> encoded_group(const std::vector<std::pair<std::string, bytes>> &files)
{
    std::vector<member> group = merged_group(files);
    bytes all;
    for (const auto &file : files)
        all.insert(all.end(), file.second.begin(), file.second.end());
    group.back().packed = pack_encoded(all);
    group.back().packed_size = static_cast<uint32_t>(group.back().packed.size());
    return group;
}

inline void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::array<uint8_t, 31> entry_header(const member &m)
{
    std::array<uint8_t, 31> h{};
    h[0] = m.attributes;
    h[1] = m.spare[0];
    put_le32(&h[2], m.unpacked_size);
    put_le32(&h[6], m.packed_size);
    h[10] = m.host_system;
    h[11] = m.pack_mode;
    h[12] = m.flags;
    h[13] = m.spare[1];
    h[14] = static_cast<uint8_t>(m.comment.size());
    h[15] = m.version;
    h[16] = m.spare[2];
    h[17] = m.spare[3];
    for (int i = 0; i < 4; i++)
        h[18 + i] = static_cast<uint8_t>(m.date >> (24 - 8 * i));
    put_le32(&h[22], m.data_crc);
    h[30] = static_cast<uint8_t>(m.name.size());
    uint32_t crc = lzx_crc32(h.data(), 31, 0);
    crc = lzx_crc32(m.name.data(), static_cast<uint32_t>(m.name.size()), crc);
    crc = lzx_crc32(m.comment.data(), static_cast<uint32_t>(m.comment.size()), crc);
    put_le32(&h[26], m.bad_header_crc ? ~crc : crc);
    return h;
}

struct archive_image {
    bytes data;
    std::vector<uint32_t> header_offsets; // where each member's entry header starts
};

inline archive_image build_archive(const std::vector<member> &members)
{
    archive_image image;
    image.data = {'L', 'Z', 'X', 0, 0, 0, 0, 0, 0, 0};
    for (const member &m : members) {
        image.header_offsets.push_back(static_cast<uint32_t>(image.data.size()));
        auto header = entry_header(m);
        image.data.insert(image.data.end(), header.begin(), header.end());
        image.data.insert(image.data.end(), m.name.begin(), m.name.end());
        image.data.insert(image.data.end(), m.comment.begin(), m.comment.end());
        image.data.insert(image.data.end(), m.packed.begin(), m.packed.end());
    }
    return image;
}

inline std::vector<member> concat(std::vector<member> a, const std::vector<member> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace lzx_test

#endif
