// lzx-bench: decode speed of the LZX decoder against the best DEFLATE
// decoders on the same content.
//
// For each corpus file (corpus.h) the file is packed once with our packer
// at level 9, with zlib at level 6 and with libdeflate at level 6 (both
// raw DEFLATE, so neither pays for a checksum the LZX stream does not
// have), every packed form is checked to decode back to the file, and
// then each decoder is timed on it. Throughput is counted in unpacked
// bytes. "lzx-reference" is the plain decoder the tests keep: the figures
// before the fast decoder.
//
// After Google Benchmark's own table comes a summary: median MB/s and the
// spread (standard deviation) over the repetitions, and the ratios
// lzx / libdeflate and lzx / zlib per file.
//
//   lzx-bench            1 MiB files, 5 repetitions
//   lzx-bench --quick    256 KiB files, 3 short repetitions (under a minute)
//   other arguments go to Google Benchmark (--benchmark_filter=... etc.)
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "reference_decompress.h"
#include "zlib_yardstick.h"

namespace {

struct packed_file {
    std::string name;
    std::vector<uint8_t> original;
    std::vector<uint8_t> lzx, zlib, libdeflate;
};

std::vector<uint8_t> pack_lzx(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> workspace(lzx_compress_workspace_size(9));
    std::vector<uint8_t> out(lzx_compress_bound(static_cast<uint32_t>(in.size()), 0));
    uint32_t n = lzx_compress(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                              static_cast<uint32_t>(out.size()), 9, workspace.data());
    out.resize(n);
    return out;
}

std::vector<uint8_t> pack_libdeflate(const std::vector<uint8_t> &in)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

size_t inflate_libdeflate(libdeflate_decompressor *d, const std::vector<uint8_t> &in,
                          std::vector<uint8_t> &out)
{
    size_t n = 0;
    if (libdeflate_deflate_decompress(d, in.data(), in.size(), out.data(), out.size(), &n) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return n;
}

uint32_t decode_lzx(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    return lzx_decompress(in.data(), out.data(), static_cast<uint32_t>(in.size()),
                          static_cast<uint32_t>(out.size()));
}

uint32_t decode_reference(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    return lzx_reference::reference_decompress(in.data(), out.data(),
                                               static_cast<uint32_t>(in.size()),
                                               static_cast<uint32_t>(out.size()));
}

// Registers one timed decoder on one file, after checking it once.
template <typename Decode>
void add(const std::string &decoder, const packed_file &f, Decode decode)
{
    auto out = std::make_shared<std::vector<uint8_t>>(f.original.size());
    if (decode(*out) != f.original.size() || *out != f.original) {
        std::fprintf(stderr, "lzx-bench: %s does not give back %s\n", decoder.c_str(),
                     f.name.c_str());
        std::exit(1);
    }
    benchmark::RegisterBenchmark((decoder + "/" + f.name).c_str(),
                                 [out, decode, size = f.original.size()](benchmark::State &state) {
                                     for (auto _ : state)
                                         benchmark::DoNotOptimize(decode(*out));
                                     state.SetBytesProcessed(
                                         static_cast<int64_t>(state.iterations() * size));
                                 });
}

// Google Benchmark's console table, then the summary with the ratios.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    explicit summary_reporter(const std::vector<packed_file> &files) : files_(files) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &run : runs) {
            auto name = run.run_name.function_name;
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes == run.counters.end())
                continue;
            double mbps = bytes->second.value / 1e6;
            if (run.run_type != Run::RT_Aggregate)
                single_[name] = mbps;
            else if (run.aggregate_name == "median")
                median_[name] = mbps;
            else if (run.aggregate_name == "stddev")
                spread_[name] = mbps;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %8s %8s %8s %8s | %13s %13s %13s %13s | %7s %7s\n", "file",
                    "bytes", "lzx-9", "zlib-6", "libdef-6", "lzx MB/s", "reference", "zlib",
                    "libdeflate", "/libdef", "/zlib");
        for (const auto &f : files_) {
            double lzx = mbps("lzx/" + f.name);
            std::printf("%-24s %8zu %8zu %8zu %8zu | %13s %13s %13s %13s | %7.2f %7.2f\n",
                        f.name.substr(0, 24).c_str(), f.original.size(), f.lzx.size(),
                        f.zlib.size(), f.libdeflate.size(),
                        cell("lzx/" + f.name).c_str(), cell("lzx-reference/" + f.name).c_str(),
                        cell("zlib/" + f.name).c_str(), cell("libdeflate/" + f.name).c_str(),
                        lzx / mbps("libdeflate/" + f.name), lzx / mbps("zlib/" + f.name));
        }
    }

private:
    double mbps(const std::string &name) const
    {
        auto m = median_.find(name);
        if (m != median_.end())
            return m->second;
        auto s = single_.find(name);
        return s != single_.end() ? s->second : 0;
    }

    std::string cell(const std::string &name) const
    {
        char text[64];
        auto spread = spread_.find(name);
        if (spread != spread_.end())
            std::snprintf(text, sizeof text, "%.0f +- %.0f", mbps(name), spread->second);
        else
            std::snprintf(text, sizeof text, "%.0f", mbps(name));
        return text;
    }

    const std::vector<packed_file> &files_;
    std::map<std::string, double> median_, spread_, single_;
};

// A complete code over all `symbols` with lengths up to 16: split a random
// leaf until there are enough, as a busy main tree looks.
std::vector<uint8_t> busy_code(uint32_t symbols, uint32_t max_length, uint64_t seed)
{
    uint64_t state = seed;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    std::vector<uint8_t> lengths = {1, 1};
    while (lengths.size() < symbols) {
        size_t pick = next() % lengths.size();
        if (lengths[pick] >= max_length)
            continue;
        lengths[pick]++;
        lengths.push_back(lengths[pick]);
    }
    return lengths;
}

// The fixed costs that small members pay: building each tree's table, and
// a whole call on a 64-byte member (one block, two pretrees, one main tree).
void add_fixed_cost_benchmarks()
{
    static const std::vector<uint8_t> main_lengths = busy_code(LZX_MAIN_SYMBOLS, 16, 1);
    static const std::vector<uint8_t> pretree_lengths = busy_code(LZX_PRETREE_SYMBOLS, 15, 2);
    benchmark::RegisterBenchmark("tables/main-tree", [](benchmark::State &state) {
        std::vector<uint16_t> table(LZX_DECODE_TABLE_ENTRIES(LZX_MAIN_SYMBOLS, 12));
        for (auto _ : state)
            benchmark::DoNotOptimize(
                lzx_make_decode_table(LZX_MAIN_SYMBOLS, 12, main_lengths.data(), table.data()));
    });
    benchmark::RegisterBenchmark("tables/pretree", [](benchmark::State &state) {
        std::vector<uint16_t> table(LZX_DECODE_TABLE_ENTRIES(LZX_PRETREE_SYMBOLS, 6));
        for (auto _ : state)
            benchmark::DoNotOptimize(lzx_make_decode_table(LZX_PRETREE_SYMBOLS, 6,
                                                           pretree_lengths.data(), table.data()));
    });
    static const std::vector<uint8_t> small(
        lzx_bench::make_corpus(64, "").front().bytes);
    static const std::vector<uint8_t> small_packed = pack_lzx(small);
    benchmark::RegisterBenchmark("call/64-byte-member", [](benchmark::State &state) {
        std::vector<uint8_t> out(small.size());
        for (auto _ : state)
            benchmark::DoNotOptimize(decode_lzx(small_packed, out));
    });
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    std::vector<char *> args = {argv[0]};
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            args.push_back(argv[i]);
    }
    std::string min_time = quick ? "--benchmark_min_time=0.05" : "--benchmark_min_time=0.3";
    std::string repetitions = quick ? "--benchmark_repetitions=3" : "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {min_time.data(), repetitions.data(), aggregates.data()});

    std::vector<packed_file> files;
    for (auto &c : lzx_bench::make_corpus(quick ? 256 * 1024 : 1024 * 1024, LZX_SAMPLES_DIR))
        files.push_back({c.name, c.bytes, pack_lzx(c.bytes), lzx_bench::deflate_raw(c.bytes, 6),
                         pack_libdeflate(c.bytes)});

    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    for (const auto &f : files) {
        add("lzx", f, [&f](std::vector<uint8_t> &out) { return decode_lzx(f.lzx, out); });
        add("lzx-reference", f,
            [&f](std::vector<uint8_t> &out) { return decode_reference(f.lzx, out); });
        add("zlib", f, [&f](std::vector<uint8_t> &out) { return lzx_bench::inflate_raw(f.zlib, out); });
        add("libdeflate", f, [&f, inflater](std::vector<uint8_t> &out) {
            return inflate_libdeflate(inflater, f.libdeflate, out);
        });
    }

    add_fixed_cost_benchmarks();

    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    summary_reporter reporter(files);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    libdeflate_free_decompressor(inflater);
    return 0;
}
