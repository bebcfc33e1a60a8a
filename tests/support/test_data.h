// Member contents for tests: text that packs well (words drawn from a
// small vocabulary of a tracker's readme) and noise that does not pack at
// all, both the same for the same seed on every platform.
#ifndef LZX_TEST_DATA_H
#define LZX_TEST_DATA_H

#include <cstdint>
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

} // namespace lzx_test

#endif
