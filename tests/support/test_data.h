// Member contents for tests: text that packs well (words drawn from a
// small vocabulary of a tracker's readme) and noise that does not pack at
// all, both the same for the same seed on every platform.
#ifndef LZX_TEST_DATA_H
#define LZX_TEST_DATA_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_rng.h"

namespace lzx_test {

inline std::vector<uint8_t> text_of(size_t n, uint64_t seed)
{
    static const char *const words[] = {"pattern", "sample", "module", "the",  "loop",
                                        "volume",  "track",  "\n",     "with", "a"};
    rng generator(seed);
    std::string s;
    while (s.size() < n)
        s += std::string(words[generator.below(10)]) + ' ';
    return std::vector<uint8_t>(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

inline std::vector<uint8_t> noise_of(size_t n, uint64_t seed)
{
    rng generator(seed);
    std::vector<uint8_t> out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(generator());
    return out;
}

struct named_file {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Many small files in dated folders, like a real archive made by the
// original packer: LZX_Test/YYYY/YYYY-MM-DD.txt for the last day of each
// month from 1978 to 2041 (768 files), each holding "YYYY-MM-DD 00:00:00"
// (19 bytes). Packed by that packer: 46,216 bytes, one merged group of
// 894 packed bytes and no folder entries.
inline std::vector<named_file> dated_files()
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::vector<named_file> files;
    for (int year = 1978; year <= 2041; year++) {
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        for (int month = 1; month <= 12; month++) {
            char date[32], name[64], text[48];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month,
                          days[month - 1] + (month == 2 && leap ? 1 : 0));
            std::snprintf(name, sizeof name, "LZX_Test/%04d/%s.txt", year, date);
            std::snprintf(text, sizeof text, "%s 00:00:00", date);
            files.push_back({name, std::vector<uint8_t>(text, text + 19)});
        }
    }
    return files;
}

} // namespace lzx_test

#endif
