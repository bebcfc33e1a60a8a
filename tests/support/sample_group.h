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

// The archive's first merged group as its entry headers describe it: the
// entries up to and including the first that carries packed data (its
// carrier), and the carrier's packed stream. Empty when the archive ends
// first.
struct raw_group {
    std::vector<raw_member> members;
    std::vector<uint8_t> packed;
    uint32_t unpacked_total = 0;
};

inline raw_group first_merged_group(const std::vector<uint8_t> &archive)
{
    auto le32 = [](const uint8_t *p) {
        return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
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
            return group;
        }
        at = data;
    }
    return {};
}

} // namespace lzx_test

#endif
