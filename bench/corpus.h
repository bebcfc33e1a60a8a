// The benchmarks' corpus: deterministic files made on the spot, shaped
// like what the player meets inside Amiga archives, plus the sample
// archive's members when they are present. The same seed gives the same
// bytes on every machine and in the 32-bit build.
#ifndef LZX_BENCH_CORPUS_H
#define LZX_BENCH_CORPUS_H

#include <cstdint>
#include <string>
#include <vector>

namespace lzx_bench {

struct corpus_file {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Text, a module (pattern tables and sample data), an executable-like
// binary, runs and incompressible bytes, each of `size` bytes, then the
// members of the sample archives found in `samples_dir` (may be empty).
std::vector<corpus_file> make_corpus(uint32_t size, const std::string &samples_dir);

// A stream as the original Amiga packer made it, with what it unpacks to.
struct real_stream {
    std::string name;
    std::vector<uint8_t> packed, unpacked;
};

// The largest merged group of soundfx/soundfx.boot.lzx in `samples_dir`,
// its packed stream decoded by the reference decoder and every member
// checked against its data CRC. Empty when the sample is absent.
real_stream sample_stream(const std::string &samples_dir);

} // namespace lzx_bench

#endif
