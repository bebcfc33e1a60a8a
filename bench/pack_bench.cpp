// pack-bench: how tight and how fast the packer is, by level.
//
// Packs the benchmark corpus (text, a module, an executable, runs and
// incompressible bytes, 2 MiB each: a 10 MiB mix) at levels 1 to 9 and
// prints, per file, the packed sizes next to zlib at level 9 on the same
// bytes, then the packing speed of the whole corpus at each level. It also
// packs the sample archive's merged group, which the original Amiga packer
// stored in 604 bytes. Every stream is decoded again and compared, so a
// figure never comes from a broken stream.
//
// A plain program rather than a Google Benchmark: the figures that matter
// are sizes, and one timed pass over 10 MiB per level is steady enough.
//
// Usage: pack-bench [MiB per corpus file, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "corpus.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "sample_group.h"

namespace {

using bytes = std::vector<uint8_t>;

uint32_t size_of(const bytes &b) { return static_cast<uint32_t>(b.size()); }

struct packed_result {
    uint32_t size; // the stored size when packing did not help
    double seconds;
};

packed_result pack(const bytes &input, int32_t level, bytes &workspace)
{
    bytes out(lzx_compress_bound(size_of(input), 0));
    auto start = std::chrono::steady_clock::now();
    uint32_t n = lzx_compress(input.data(), size_of(input), out.data(), size_of(out), level,
                              workspace.data());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes back(input.size());
    if (n == 0 || lzx_decompress(out.data(), back.data(), n, size_of(input)) != input.size() ||
        back != input) {
        std::fprintf(stderr, "level %d: the stream does not give the input back\n", level);
        std::exit(1);
    }
    return {n, seconds};
}

uint32_t zlib9(const bytes &input)
{
    uLongf n = compressBound(static_cast<uLong>(input.size()));
    bytes out(n);
    if (compress2(out.data(), &n, input.data(), static_cast<uLong>(input.size()), 9) != Z_OK)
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

// Sizes and times per level; index 0 holds zlib's size.
struct totals {
    std::vector<uint64_t> size = std::vector<uint64_t>(10, 0);
    std::vector<double> seconds = std::vector<double>(10, 0.0);
};

void print_row(const std::string &name, const bytes &input, std::vector<bytes> &workspaces,
               totals &sum, const char *note)
{
    uint32_t z = zlib9(input);
    sum.size[0] += z;
    std::printf("%-16s %9u %9u", name.c_str(), size_of(input), z);
    for (int32_t level = 1; level <= 9; level++) {
        packed_result r = pack(input, level, workspaces[level]);
        sum.seconds[level] += r.seconds;
        sum.size[level] += r.size;
        std::printf(" %9u", r.size);
    }
    std::printf("%s\n", note);
}

} // namespace

int main(int argc, char **argv)
{
    const uint32_t mib = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 2;
    std::vector<bytes> workspaces(10);
    for (int32_t level = 1; level <= 9; level++)
        workspaces[level].resize(lzx_compress_workspace_size(level));
    totals corpus, ignored;

    std::printf("%-16s %9s %9s", "input", "bytes", "zlib -9");
    for (int32_t level = 1; level <= 9; level++)
        std::printf("   level %d", level);
    std::printf("\n");

    uint32_t original = 0;
    bytes group = sample_group(&original);
    if (!group.empty()) {
        std::string note = "  (original packer: " + std::to_string(original) + ")";
        print_row("sample group", group, workspaces, ignored, note.c_str());
    }

    bytes all;
    for (const auto &file : lzx_bench::make_corpus(mib << 20, "")) {
        print_row(file.name, file.bytes, workspaces, corpus, "");
        all.insert(all.end(), file.bytes.begin(), file.bytes.end());
    }
    std::printf("%-16s %9u", "corpus, files", size_of(all));
    for (uint64_t size : corpus.size)
        std::printf(" %9llu", static_cast<unsigned long long>(size));
    std::printf("\n");

    std::printf("\npacking speed over the %u MiB corpus, MB/s:\n", size_of(all) >> 20);
    for (int32_t level = 1; level <= 9; level++)
        std::printf("  level %d: %6.1f\n", level, static_cast<double>(all.size()) / 1e6 / corpus.seconds[level]);
    return 0;
}
