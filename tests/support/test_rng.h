// A seeded 32-bit generator for tests: same values on every platform and
// every standard library, and usable with <algorithm>'s shuffle.
#ifndef LZX_TEST_RNG_H
#define LZX_TEST_RNG_H

#include <cstdint>

namespace lzx_test {

class rng {
public:
    using result_type = uint32_t;
    explicit rng(uint64_t seed) : state_(seed) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT32_MAX; }

    // splitmix64, top half
    result_type operator()()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return static_cast<result_type>((z ^ (z >> 31)) >> 32);
    }

    // A value from 0 to bound - 1.
    uint32_t below(uint32_t bound) { return (*this)() % bound; }

private:
    uint64_t state_;
};

} // namespace lzx_test

#endif
