// The sample archives made by the original Amiga packer, read without the
// library, so that the codec's tests and the benchmarks can use their
// packed streams on their own. Absent samples read as empty: callers skip.
#ifndef LZX_TEST_SAMPLE_GROUP_H
#define LZX_TEST_SAMPLE_GROUP_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lzx_test {

// A file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> read_file_bytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

#ifdef LZX_SAMPLES_DIR
inline std::string sample_path(const char *name) { return std::string(LZX_SAMPLES_DIR) + "/" + name; }
#endif

struct raw_member {
    uint32_t unpacked_size, packed_size, data_crc;
};

// A merged group as its entry headers describe it: the entries up to and
// including the one that carries packed data (its carrier), the carrier's
// pack mode (0 stored, 2 normal) and its packed stream.
struct raw_group {
    std::vector<raw_member> members;
    std::vector<uint8_t> packed;
    uint32_t unpacked_total = 0;
    uint8_t pack_mode = 0;
};

// Every group of the archive in order, read up to the first entry whose
// data would pass the archive's end.
inline std::vector<raw_group> merged_groups(const std::vector<uint8_t> &archive)
{
    auto le32 = [](const uint8_t *p) {
        return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    std::vector<raw_group> groups;
    raw_group group;
    for (size_t at = 10; at + 31 <= archive.size();) {
        const uint8_t *h = &archive[at];
        raw_member m{le32(h + 2), le32(h + 6), le32(h + 22)};
        group.members.push_back(m);
        group.unpacked_total += m.unpacked_size;
        size_t data = at + 31 + h[30] + h[14];
        if (m.packed_size != 0) {
            if (data + m.packed_size > archive.size())
                break;
            group.packed.assign(archive.begin() + static_cast<std::ptrdiff_t>(data),
                                archive.begin() + static_cast<std::ptrdiff_t>(data + m.packed_size));
            group.pack_mode = h[11];
            groups.push_back(std::move(group));
            group = raw_group{};
        }
        at = data + m.packed_size;
    }
    return groups;
}

// The archive's first merged group; empty when the archive ends first.
inline raw_group first_merged_group(const std::vector<uint8_t> &archive)
{
    std::vector<raw_group> groups = merged_groups(archive);
    return groups.empty() ? raw_group{} : std::move(groups.front());
}

} // namespace lzx_test

#endif
