// lzx-bench-win32: the decode loop of lzx-bench as a 32-bit Windows
// program, run under Wine, so that the figures of the code the plug-in
// really runs (32-bit, fewer registers, a 32-bit bit buffer) stand beside
// the native ones. Google Benchmark is not built for Windows here, so it
// times itself: each decoder runs for at least `min_time` seconds per
// repetition, and the median and spread of the repetitions are printed.
// zlib (raw DEFLATE, level 6) is the yardstick where the mingw-w64 build of
// zlib is installed.
//
//   wine lzx-bench-win32.exe [--quick]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "reference_decompress.h"
#ifdef LZX_BENCH_ZLIB
#include "zlib_yardstick.h"
#endif

namespace {

using decode_fn = std::function<size_t(std::vector<uint8_t> &)>;

struct figure {
    double median = 0, spread = 0;
};

// MB/s of unpacked output: median and standard deviation over repetitions.
figure measure(const decode_fn &decode, size_t size, int repetitions, double min_time)
{
    std::vector<uint8_t> out(size);
    std::vector<double> rates;
    for (int r = 0; r < repetitions; r++) {
        auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        size_t runs = 0;
        do {
            decode(out);
            runs++;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                          .count();
        } while (elapsed < min_time);
        rates.push_back(static_cast<double>(size) * static_cast<double>(runs) / elapsed / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    double mean = 0, square = 0;
    for (double v : rates)
        mean += v / static_cast<double>(rates.size());
    for (double v : rates)
        square += (v - mean) * (v - mean) / static_cast<double>(rates.size());
    return {rates[rates.size() / 2], std::sqrt(square)};
}

std::vector<uint8_t> pack_lzx(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> workspace(lzx_compress_workspace_size(9));
    std::vector<uint8_t> out(lzx_compress_bound(static_cast<uint32_t>(in.size()), 0));
    out.resize(lzx_compress(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                            static_cast<uint32_t>(out.size()), 9, workspace.data()));
    return out;
}

std::string cell(const figure &f)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.0f +- %.0f", f.median, f.spread);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int repetitions = quick ? 3 : 7;
    const double min_time = quick ? 0.05 : 0.3;

    std::printf("%-24s %8s %8s | %13s %13s %13s | %7s\n", "file", "bytes", "lzx-9",
                "lzx MB/s", "reference", "zlib", "/zlib");
    for (const auto &file : lzx_bench::make_corpus(quick ? 256 * 1024 : 1024 * 1024,
                                                   LZX_SAMPLES_DIR)) {
        const std::vector<uint8_t> packed = pack_lzx(file.bytes);
        const auto n = static_cast<uint32_t>(packed.size());
        decode_fn fast = [&](std::vector<uint8_t> &out) {
            return lzx_decompress(packed.data(), out.data(), n, static_cast<uint32_t>(out.size()));
        };
        decode_fn plain = [&](std::vector<uint8_t> &out) {
            return lzx_reference::reference_decompress(packed.data(), out.data(), n,
                                                       static_cast<uint32_t>(out.size()));
        };
        std::vector<uint8_t> check(file.bytes.size());
        if (fast(check) != file.bytes.size() || check != file.bytes) {
            std::fprintf(stderr, "lzx-bench-win32: %s does not decode back\n", file.name.c_str());
            return 1;
        }
        figure lzx = measure(fast, file.bytes.size(), repetitions, min_time);
        figure reference = measure(plain, file.bytes.size(), repetitions, min_time);
        figure zlib;
#ifdef LZX_BENCH_ZLIB
        const std::vector<uint8_t> deflated = lzx_bench::deflate_raw(file.bytes, 6);
        zlib = measure([&](std::vector<uint8_t> &out) { return lzx_bench::inflate_raw(deflated, out); },
                       file.bytes.size(), repetitions, min_time);
#endif
        std::printf("%-24s %8zu %8zu | %13s %13s %13s | %7.2f\n", file.name.substr(0, 24).c_str(),
                    file.bytes.size(), packed.size(), cell(lzx).c_str(), cell(reference).c_str(),
                    cell(zlib).c_str(), zlib.median > 0 ? lzx.median / zlib.median : 0.0);
    }
    return 0;
}
