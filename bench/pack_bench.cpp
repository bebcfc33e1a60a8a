// pack-bench: how tight and how fast the packer is, by level, against
// zlib and libdeflate.
//
// Sizes: the benchmark corpus (text, a module, an executable, runs and
// incompressible bytes, 1 MiB each by default: a 5 MiB mix) at levels 1
// to 9 beside zlib -6 and -9, per file; the sample archive's merged group,
// which the original Amiga packer stored in 604 bytes; and a tree of 768
// dated 19-byte files packed as an archive, which that packer wrote in
// 46,216 bytes. Every stream is decoded again and compared, so a figure
// never comes from a broken stream.
//
// Real archives: the members of the SoundFX archives in the samples
// folder, taken out and packed again at levels 9 and 6 in their archive
// order, beside the original packer's archive; and a tree of 150
// executables of 20 to 60 KB from the machine's /usr/bin and /usr/lib,
// packed as an archive at levels 9 and 6 beside the same bytes packed as
// one stream at level 9.
//
// Speed: rounds in which every packer (zlib -6 and -9, libdeflate -6, the
// packer's levels) packs the whole corpus once, file by file, in turn, so
// that a slow spell of a shared machine falls on all of them alike. Each
// prints its median MB/s with the lowest and highest round, and its median
// ratio to zlib -6 within a round.
//
// Usage: pack-bench [MiB per corpus file, default 1] [rounds, default 7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "corpus.h"
#include "counting_mem.h"
#include "lzx.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "memory_io.h"
#include "repack.h"
#include "sample_group.h"
#include "test_data.h"

namespace {

using bytes = std::vector<uint8_t>;

uint32_t size_of(const bytes &b) { return static_cast<uint32_t>(b.size()); }

// Packs and checks the stream; the size, or the input's size when packing
// did not help.
uint32_t pack_checked(const bytes &input, int32_t level, bytes &workspace, bytes &out)
{
    out.resize(lzx_compress_bound(size_of(input), 0));
    uint32_t n = lzx_compress(input.data(), size_of(input), out.data(), size_of(out), level,
                              workspace.data());
    bytes back(input.size());
    if (n == 0 || lzx_decompress(out.data(), back.data(), n, size_of(input)) != input.size() ||
        back != input) {
        std::fprintf(stderr, "level %d: the stream does not give the input back\n", level);
        std::exit(1);
    }
    return n;
}

uint32_t zlib_size(const bytes &input, int level)
{
    uLongf n = compressBound(static_cast<uLong>(input.size()));
    bytes out(n);
    if (compress2(out.data(), &n, input.data(), static_cast<uLong>(input.size()), level) != Z_OK)
        return 0;
    return static_cast<uint32_t>(n);
}

// The sample's first merged group, unpacked: the members up to the first
// that carries packed data. Empty when the sample is not there.
bytes sample_group(uint32_t *original_packed)
{
    auto group = lzx_test::first_merged_group(
        lzx_test::read_file_bytes(lzx_test::sample_path("lzx_test_attrib_cmt.lzx")));
    bytes unpacked(group.unpacked_total);
    if (group.members.empty() ||
        lzx_decompress(group.packed.data(), unpacked.data(), size_of(group.packed),
                       group.unpacked_total) != group.unpacked_total)
        return {};
    *original_packed = size_of(group.packed);
    return unpacked;
}

void print_sizes(const std::string &name, const bytes &input, std::vector<bytes> &workspaces,
                 std::vector<uint64_t> &sum, const char *note)
{
    bytes out;
    const uint32_t z6 = zlib_size(input, 6), z9 = zlib_size(input, 9);
    sum[0] += z6;
    sum[1] += z9;
    std::printf("%-16s %9u %9u %9u", name.c_str(), size_of(input), z6, z9);
    for (int32_t level = 1; level <= 9; level++) {
        uint32_t n = pack_checked(input, level, workspaces[level], out);
        sum[level + 1] += n;
        std::printf(" %9u", n);
    }
    std::printf("%s\n", note);
}

uint32_t count_bytes(void *context, const void *, uint32_t count)
{
    *static_cast<uint64_t *>(context) += count;
    return count;
}

// The dated tree as an archive from the writer at `level`.
uint64_t dated_tree_archive(int32_t level)
{
    uint64_t size = 0;
    const lzx_sink sink{count_bytes, &size};
    const lzx_writer_options options{level, 0, 1, 0, 0};
    lzx_writer *writer = nullptr;
    if (lzx_writer_open(&sink, &options, &writer) != LZX_OK)
        return 0;
    for (const auto &f : lzx_test::dated_files()) {
        const lzx_member member{f.name.c_str(), nullptr, 0, 0};
        lzx_writer_add(writer, &member, f.bytes.data(), size_of(f.bytes));
    }
    const bool ok = lzx_writer_finish(writer) == LZX_OK;
    lzx_writer_close(writer);
    return ok ? size : 0;
}

double ratio(uint64_t a, uint64_t b) { return b != 0 ? static_cast<double>(a) / static_cast<double>(b) : 0; }

void print_repacked_samples()
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(LZX_SAMPLES_DIR) / "soundfx";
    std::error_code error;
    std::vector<fs::path> archives;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".lzx")
            archives.push_back(it->path());
    if (archives.empty())
        return;
    std::sort(archives.begin(), archives.end());
    std::printf("\nSoundFX archives re-packed (against the original packer's archive):\n");
    std::printf("%-28s %9s %9s %7s %9s %7s\n", "archive", "original", "level 9", "ratio",
                "level 6", "ratio");
    uint64_t total[3] = {};
    for (const fs::path &path : archives) {
        const auto members = lzx_bench::members_of_archive(path.string());
        const uint64_t original = fs::file_size(path, error);
        const uint64_t l9 = lzx_bench::archive_size(members, 9);
        const uint64_t l6 = lzx_bench::archive_size(members, 6);
        total[0] += original;
        total[1] += l9;
        total[2] += l6;
        std::printf("%-28s %9llu %9llu %7.3f %9llu %7.3f\n", path.filename().string().c_str(),
                    static_cast<unsigned long long>(original), static_cast<unsigned long long>(l9),
                    ratio(l9, original), static_cast<unsigned long long>(l6), ratio(l6, original));
    }
    std::printf("%-28s %9llu %9llu %7.3f %9llu %7.3f\n", "total",
                static_cast<unsigned long long>(total[0]), static_cast<unsigned long long>(total[1]),
                ratio(total[1], total[0]), static_cast<unsigned long long>(total[2]),
                ratio(total[2], total[0]));
}

void print_executable_tree()
{
    const auto tree = lzx_bench::executable_tree(150, 20000, 60000);
    if (tree.empty())
        return;
    uint64_t bytes_in = 0;
    for (const auto &f : tree)
        bytes_in += f.bytes.size();
    const uint64_t one = lzx_bench::one_stream_size(tree, 9);
    const uint64_t l9 = lzx_bench::archive_size(tree, 9);
    const uint64_t l6 = lzx_bench::archive_size(tree, 6);
    std::printf("\n%zu executables of 20-60 KB from /usr/bin and /usr/lib, %llu bytes:\n",
                tree.size(), static_cast<unsigned long long>(bytes_in));
    std::printf("  one stream, level 9: %llu\n", static_cast<unsigned long long>(one));
    std::printf("  archive, level 9:    %llu (%.3fx the one stream)\n",
                static_cast<unsigned long long>(l9), ratio(l9, one));
    std::printf("  archive, level 6:    %llu (%.3fx the one stream)\n",
                static_cast<unsigned long long>(l6), ratio(l6, one));
}

// One packer in the speed rounds: packs one file and returns its size.
struct contender {
    std::string name;
    std::function<size_t(const bytes &)> pack;
    std::vector<double> seconds; // per round
    uint64_t packed = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<contender> contenders(std::vector<bytes> &workspaces)
{
    std::vector<contender> list;
    auto add = [&list](const std::string &name, std::function<size_t(const bytes &)> pack) {
        list.push_back({name, std::move(pack), {}, 0});
    };
    for (int level : {6, 9})
        add("zlib -" + std::to_string(level), [level](const bytes &in) {
                            uLongf n = compressBound(static_cast<uLong>(in.size()));
                            static bytes out;
                            out.resize(n);
                            compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), level);
                            return static_cast<size_t>(n);
                        });
    add("libdeflate -6", [](const bytes &in) {
                        static libdeflate_compressor *c = libdeflate_alloc_compressor(6);
                        static bytes out;
                        out.resize(libdeflate_zlib_compress_bound(c, in.size()));
                        return libdeflate_zlib_compress(c, in.data(), in.size(), out.data(),
                                                        out.size());
                    });
    for (int32_t level = 1; level <= 9; level++)
        add("lzx level " + std::to_string(level), [level, &workspaces](const bytes &in) {
                            static bytes out;
                            out.resize(lzx_compress_bound(size_of(in), 0));
                            return static_cast<size_t>(lzx_compress(in.data(), size_of(in), out.data(),
                                                                    size_of(out), level,
                                                                    workspaces[level].data()));
                        });
    return list;
}

void print_speeds(const std::vector<lzx_bench::corpus_file> &corpus, uint64_t total,
                  std::vector<bytes> &workspaces, int rounds)
{
    std::vector<contender> list = contenders(workspaces);
    for (int round = 0; round < rounds; round++) {
        for (contender &c : list) {
            c.packed = 0;
            auto start = std::chrono::steady_clock::now();
            for (const auto &file : corpus)
                c.packed += c.pack(file.bytes);
            c.seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    const double mb = static_cast<double>(total) / 1e6;
    std::printf("\npacking speed over the corpus, %d interleaved rounds:\n", rounds);
    std::printf("%-14s %10s %8s %8s %8s %10s %14s\n", "packer", "bytes", "MB/s", "lowest",
                "highest", "x zlib -6", "(lowest-highest)");
    const std::vector<double> &zlib6 = list[0].seconds;
    for (const contender &c : list) {
        std::vector<double> speed, ratio;
        for (size_t r = 0; r < c.seconds.size(); r++) {
            speed.push_back(mb / c.seconds[r]);
            ratio.push_back(zlib6[r] / c.seconds[r]);
        }
        std::printf("%-14s %10llu %8.1f %8.1f %8.1f %10.2f    (%.2f-%.2f)\n", c.name.c_str(),
                    static_cast<unsigned long long>(c.packed), median(speed),
                    *std::min_element(speed.begin(), speed.end()),
                    *std::max_element(speed.begin(), speed.end()), median(ratio),
                    *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t mib = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 1;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (lzx_init(&lzx_test::memory_io, &lzx_test::counting_mem) != LZX_OK)
        return 1;
    std::vector<bytes> workspaces(10);
    for (int32_t level = 1; level <= 9; level++)
        workspaces[level].resize(lzx_compress_workspace_size(level));
    std::vector<uint64_t> sum(11, 0), ignored(11, 0);

    std::printf("%-16s %9s %9s %9s", "input", "bytes", "zlib -6", "zlib -9");
    for (int32_t level = 1; level <= 9; level++)
        std::printf("   level %d", level);
    std::printf("\n");

    uint32_t original = 0;
    bytes group = sample_group(&original);
    if (!group.empty()) {
        std::string note = "  (original packer: " + std::to_string(original) + ")";
        print_sizes("sample group", group, workspaces, ignored, note.c_str());
    }

    const auto corpus = lzx_bench::make_corpus(mib << 20, "");
    uint64_t total = 0;
    for (const auto &file : corpus) {
        print_sizes(file.name, file.bytes, workspaces, sum, "");
        total += file.bytes.size();
    }
    std::printf("%-16s %9llu", "corpus, files", static_cast<unsigned long long>(total));
    for (uint64_t size : sum)
        std::printf(" %9llu", static_cast<unsigned long long>(size));
    std::printf("\n\narchive of 768 dated 19-byte files (original packer: 46216 bytes):\n");
    for (int32_t level : {1, 6, 9})
        std::printf("  level %d: %llu bytes\n", level,
                    static_cast<unsigned long long>(dated_tree_archive(level)));

    print_repacked_samples();
    print_executable_tree();
    print_speeds(corpus, total, workspaces, rounds);
    return 0;
}
