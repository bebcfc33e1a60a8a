// lzx-bench-win32: the decode loop of lzx-bench as a 32-bit Windows
// program, run under Wine, so that the figures of the code the plug-in
// really runs (32-bit, fewer registers, a 32-bit bit buffer) stand beside
// the native ones. The decoders take turns in batches over many rounds
// (interleave.h, thread CPU time), and each ratio is the median of the
// per-round ratios with its quartiles. Besides the corpus, packed here at
// level 9, the largest merged group of the sample soundfx.boot.lzx as the
// original Amiga packer made it (where the samples are present). zlib (raw DEFLATE,
// level 6) is the yardstick where the mingw-w64 build of zlib is
// installed.
//
//   wine lzx-bench-win32.exe [--quick]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "interleave.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "reference_decompress.h"
#ifdef LZX_BENCH_ZLIB
#include "zlib_yardstick.h"
#endif

namespace {

std::vector<uint8_t> pack_lzx(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> workspace(lzx_compress_workspace_size(9));
    std::vector<uint8_t> out(lzx_compress_bound(static_cast<uint32_t>(in.size()), 0));
    out.resize(lzx_compress(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                            static_cast<uint32_t>(out.size()), 9, workspace.data()));
    return out;
}

std::string cell(const lzx_bench::spread_figure &f)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", f.median, f.low, f.high);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // Batches of 100-200 ms: the thread's CPU time moves in 10 ms ticks
    // under Wine (interleave.h).
    const int rounds = quick ? 7 : 15;
    const double batch_seconds = quick ? 0.1 : 0.2;

    std::printf("%-24s %8s %8s | %6s %6s %6s | %-16s %-16s\n", "file", "bytes", "lzx-9",
                "lzx", "ref", "zlib", "lzx/zlib", "ref/zlib");
    struct packed_file {
        lzx_bench::corpus_file file;
        std::vector<uint8_t> packed;
    };
    std::vector<packed_file> files;
    for (auto &file : lzx_bench::make_corpus(quick ? 256 * 1024 : 1024 * 1024, LZX_SAMPLES_DIR)) {
        std::vector<uint8_t> packed = pack_lzx(file.bytes);
        files.push_back({std::move(file), std::move(packed)});
    }
    lzx_bench::real_stream real = lzx_bench::sample_stream(LZX_SAMPLES_DIR);
    if (!real.packed.empty())
        files.push_back({{real.name, std::move(real.unpacked)}, std::move(real.packed)});
    for (const auto &f : files) {
        const lzx_bench::corpus_file &file = f.file;
        const std::vector<uint8_t> &packed = f.packed;
        const auto n = static_cast<uint32_t>(packed.size());
        std::vector<uint8_t> out(file.bytes.size());
        const auto out_size = static_cast<uint32_t>(out.size());
        size_t sink = 0;
        std::vector<lzx_bench::contender> contenders = {
            {"lzx", [&] { sink += lzx_decompress(packed.data(), out.data(), n, out_size); }},
            {"reference",
             [&] {
                 sink += lzx_reference::reference_decompress(packed.data(), out.data(), n,
                                                             out_size);
             }},
        };
#ifdef LZX_BENCH_ZLIB
        const std::vector<uint8_t> deflated = lzx_bench::deflate_raw(file.bytes, 6);
        contenders.push_back({"zlib", [&] { sink += lzx_bench::inflate_raw(deflated, out); }});
#endif
        for (const auto &c : contenders) {
            std::fill(out.begin(), out.end(), uint8_t{0x5A});
            c.run();
            if (out != file.bytes) {
                std::fprintf(stderr, "lzx-bench-win32: %s does not give back %s\n",
                             c.name.c_str(), file.name.c_str());
                return 1;
            }
        }
        auto t = lzx_bench::interleave(contenders, rounds, batch_seconds);
        const double bytes = static_cast<double>(file.bytes.size());
        const bool zlib = t.size() > 2;
        std::printf("%-24s %8zu %8zu | %6.0f %6.0f %6.0f | %-16s %-16s\n",
                    file.name.substr(0, 24).c_str(), file.bytes.size(), packed.size(),
                    lzx_bench::rate(t, 0, bytes).median, lzx_bench::rate(t, 1, bytes).median,
                    zlib ? lzx_bench::rate(t, 2, bytes).median : 0.0,
                    zlib ? cell(lzx_bench::speed_ratio(t, 0, 2)).c_str() : "-",
                    zlib ? cell(lzx_bench::speed_ratio(t, 1, 2)).c_str() : "-");
        std::fflush(stdout);
    }
    return 0;
}
