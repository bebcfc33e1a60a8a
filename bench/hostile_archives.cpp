/*
 * hostile_archives.cpp - writes archives of a chosen size that a careless
 * tool spends far more time or memory on than their size warrants, to
 * measure the lzx tool's bounds on them (with /usr/bin/time -v):
 *
 *   hostile-archives bomb MB FILE     members of 16 MiB of zeros, each a
 *                                     few dozen bytes (one reuse block
 *                                     over the empty tree), CRCs right:
 *                                     what --max-total must stop
 *   hostile-archives group MB FILE    one merged group of 4-byte members
 *                                     filling the file, its first header
 *                                     damaged: the tolerant walk must
 *                                     place every member in linear time
 *   hostile-archives empty MB FILE    empty members with one-letter
 *                                     names: the catalogue's memory
 *
 * Entries are written one at a time, so the program's own memory does
 * not grow with the archive.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lzx.h"
#include "lzx_codec.h"
#include "lzx_stream_writer.h"

namespace {

struct entry_fields {
    std::string name;
    uint32_t unpacked_size = 0, packed_size = 0, data_crc = 0;
    uint8_t pack_mode = 0, flags = 0;
};

void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One entry header and name; `damage` flips a bit of the name after the
// CRC is computed.
void write_entry(std::FILE *out, const entry_fields &e, bool damage = false)
{
    uint8_t header[31] = {};
    header[0] = 0x0F; // rwed
    put_le32(header + 2, e.unpacked_size);
    put_le32(header + 6, e.packed_size);
    header[10] = 10; // Amiga
    header[11] = e.pack_mode;
    header[12] = e.flags;
    header[15] = 10;
    const uint32_t date = (1u << 27) | (20u << 17) | (12u << 12); // 1990-01-01 12:00
    for (int i = 0; i < 4; i++)
        header[18 + i] = static_cast<uint8_t>(date >> (24 - 8 * i));
    put_le32(header + 22, e.data_crc);
    header[30] = static_cast<uint8_t>(e.name.size());
    uint32_t crc = lzx_crc32(header, sizeof header, 0);
    crc = lzx_crc32(e.name.data(), static_cast<uint32_t>(e.name.size()), crc);
    put_le32(header + 26, crc);
    std::string name = e.name;
    if (damage)
        name[0] = static_cast<char>(name[0] ^ 0x20);
    std::fwrite(header, 1, sizeof header, out);
    std::fwrite(name.data(), 1, name.size(), out);
}

std::string name_of(uint64_t i)
{
    return "m" + std::to_string(i);
}

void write_bomb(std::FILE *out, uint64_t size)
{
    constexpr uint32_t MEMBER = (1u << 24) - 1; // one reuse block's longest
    lzx_test::stream_writer reuse;
    reuse.block_header(LZX_BLOCK_REUSE, MEMBER);
    const std::vector<uint8_t> packed = reuse.bytes();
    std::vector<uint8_t> zeros(MEMBER);
    const uint32_t made = lzx_decompress(packed.data(), zeros.data(),
                                         static_cast<uint32_t>(packed.size()), MEMBER);
    if (made != MEMBER) {
        std::fprintf(stderr, "hostile-archives: the reuse block gives %u bytes\n", made);
        std::exit(1);
    }
    entry_fields e;
    e.unpacked_size = MEMBER;
    e.packed_size = static_cast<uint32_t>(packed.size());
    e.data_crc = lzx_crc32(zeros.data(), MEMBER, 0);
    e.pack_mode = 2;
    for (uint64_t i = 0, written = 10; written < size; i++) {
        e.name = name_of(i);
        write_entry(out, e);
        std::fwrite(packed.data(), 1, packed.size(), out);
        written += 31 + e.name.size() + packed.size();
    }
}

void write_group(std::FILE *out, uint64_t size)
{
    const uint64_t count = size / 44;
    const uint8_t member_bytes[4] = {'d', 'a', 't', 'a'};
    entry_fields e;
    e.unpacked_size = 4;
    e.data_crc = lzx_crc32(member_bytes, 4, 0);
    e.flags = 1;
    for (uint64_t i = 0; i < count; i++) {
        e.name = name_of(i);
        const bool carrier = i + 1 == count;
        e.packed_size = carrier ? static_cast<uint32_t>(4 * count) : 0;
        write_entry(out, e, i == 0);
        if (carrier)
            for (uint64_t j = 0; j < count; j++)
                std::fwrite(member_bytes, 1, 4, out);
    }
}

void write_empty(std::FILE *out, uint64_t size)
{
    entry_fields e;
    for (uint64_t i = 0, written = 10; written < size; i++, written += 32) {
        e.name = std::string(1, static_cast<char>('a' + i % 26));
        write_entry(out, e);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: hostile-archives bomb|group|empty MB FILE\n");
        return 2;
    }
    const std::string shape = argv[1];
    const uint64_t size = std::strtoull(argv[2], nullptr, 10) << 20;
    std::FILE *out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    const uint8_t archive_header[10] = {'L', 'Z', 'X', 0, 0x0C, 0x0A, 0, 0, 0, 0};
    std::fwrite(archive_header, 1, sizeof archive_header, out);
    if (shape == "bomb")
        write_bomb(out, size);
    else if (shape == "group")
        write_group(out, size);
    else if (shape == "empty")
        write_empty(out, size);
    else {
        std::fprintf(stderr, "hostile-archives: unknown shape %s\n", shape.c_str());
        return 2;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
