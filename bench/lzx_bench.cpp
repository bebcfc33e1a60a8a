// lzx-bench: decode speed of the LZX decoder against the fastest DEFLATE
// decoders on the same content, and the CRC-32 of the output against
// theirs.
//
// For each corpus file (corpus.h) the file is packed once with our packer
// at level 9, with zlib at level 6 and with libdeflate at level 6 (both
// raw DEFLATE, so neither pays for a checksum the LZX stream does not
// have), every packed form is checked to decode back to the file, and
// then the decoders are timed interleaved (interleave.h): short batches
// in turn over many rounds, thread CPU time, and each ratio is the median
// of the per-round ratios with its quartiles. Throughput is counted in
// unpacked bytes. "lit" is the share of literals among the symbols, and
// "aligned blocks" how many of the blocks are aligned. "reference" is the plain decoder the tests keep: the
// figures before the fast decoder.
//
// Besides the corpus files:
//   literal-heavy   the executable with noise mixed in, packed at level 1
//                   with aligned blocks forced: 85% literals, the shape of
//                   the original Amiga packer's archives
//   soundfx.boot    such an archive's stream itself: the largest merged
//                   group of the sample soundfx.boot.lzx as the original
//                   packer made it (where the samples are present)
//   member-2k/-64   small members, where the fixed cost per call (three
//                   tree builds per block) dominates
// and per file an "extract" ratio: decoding plus lzx_crc32 of the output,
// against libdeflate's decoding plus libdeflate_crc32, which is what
// unpacking a member costs. Then each stream's shape (symbols per KB,
// mean match length, main codes longer than the decoder's 11-bit direct
// table, matches whose position needs an aligned-tree code, bits per
// symbol), which explains the ratios, and at the end CRC-32 speed on
// 16 MiB and the table builds alone.
//
//   lzx-bench            1 MiB files, 41 rounds of ~4 ms batches
//   lzx-bench --quick    256 KiB files, 15 rounds of ~2 ms batches
//   --only NAME          only the files whose name contains NAME
//
// Built natively and by the native32 preset (g++ -m32 against the i386
// zlib and libdeflate), so that 32-bit code is compared with libdeflate
// compiled for the same instruction set.
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "interleave.h"
#include "lzx.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "main_table.h"
#include "reference_decompress.h"
#include "zlib_yardstick.h"

namespace {

struct packed_file {
    std::string name;
    std::vector<uint8_t> original;
    std::vector<uint8_t> lzx, zlib, libdeflate;
};

std::vector<uint8_t> pack_lzx(const std::vector<uint8_t> &in, int32_t level, uint32_t block_type)
{
    lzx_compress_options options{level, block_type, 0};
    std::vector<uint8_t> workspace(lzx_compress_workspace_size(level));
    std::vector<uint8_t> out(lzx_compress_bound(static_cast<uint32_t>(in.size()), 0));
    out.resize(lzx_compress_with(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                 static_cast<uint32_t>(out.size()), &options, workspace.data()));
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

packed_file pack(const std::string &name, const std::vector<uint8_t> &bytes,
                 int32_t level = 9, uint32_t block_type = LZX_BLOCK_CHOOSE)
{
    return {name, bytes, pack_lzx(bytes, level, block_type), lzx_bench::deflate_raw(bytes, 6),
            pack_libdeflate(bytes)};
}

// The executable with one byte in `one_in` replaced by noise: its matches
// break into short pieces between runs of literals, the shape of real
// archives' streams (over 80% literals, mostly aligned blocks).
std::vector<uint8_t> literal_heavy(std::vector<uint8_t> bytes, uint32_t one_in)
{
    uint32_t state = 7;
    for (auto &b : bytes) {
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % one_in == 0)
            b = static_cast<uint8_t>(state >> 8);
    }
    return bytes;
}

struct settings {
    int rounds;
    double batch_seconds;
};

// Every decoder on one file, checked once, then timed interleaved.
class file_bench {
public:
    file_bench(const packed_file &f, libdeflate_decompressor *inflater)
        : f_(f), inflater_(inflater), out_(f.original.size())
    {
    }

    void run(const settings &s)
    {
        const std::vector<lzx_bench::contender> contenders = {
            {"lzx", [this] { sink_ += decode_lzx(); }},
            {"reference", [this] { sink_ += decode_reference(); }},
            {"zlib", [this] { sink_ += lzx_bench::inflate_raw(f_.zlib, out_); }},
            {"libdeflate", [this] { sink_ += inflate_libdeflate(); }},
            {"lzx+crc", [this] { sink_ += decode_lzx() + lzx_crc32(out_.data(), size(), 0); }},
            {"libdeflate+crc",
             [this] { sink_ += inflate_libdeflate() + libdeflate_crc32(0, out_.data(), size()); }},
        };
        for (const auto &c : contenders) {
            std::fill(out_.begin(), out_.end(), uint8_t{0x5A});
            c.run();
            if (out_ != f_.original) {
                std::fprintf(stderr, "lzx-bench: %s does not give back %s\n", c.name.c_str(),
                             f_.name.c_str());
                std::exit(1);
            }
        }
        lzx_reference::reference_decompress_counting(
            f_.lzx.data(), out_.data(), static_cast<uint32_t>(f_.lzx.size()), size(), &counts_);
        times_ = lzx_bench::interleave(contenders, s.rounds, s.batch_seconds);
    }

    void print() const
    {
        using lzx_bench::rate;
        using lzx_bench::speed_ratio;
        const double bytes = static_cast<double>(f_.original.size());
        const double symbols = static_cast<double>(counts_.literals + counts_.matches);
        std::printf("%-16s %8zu %7zu %7zu %7zu %4.0f%% %3u/%-3u | %6.0f %6.0f %6.0f %6.0f | %s %s %s | %s\n",
                    f_.name.substr(0, 16).c_str(), f_.original.size(), f_.lzx.size(),
                    f_.zlib.size(), f_.libdeflate.size(),
                    100.0 * static_cast<double>(counts_.literals) / symbols,
                    static_cast<unsigned>(counts_.aligned_blocks),
                    static_cast<unsigned>(counts_.blocks), rate(times_, 0, bytes).median,
                    rate(times_, 1, bytes).median, rate(times_, 2, bytes).median,
                    rate(times_, 3, bytes).median, cell(speed_ratio(times_, 0, 3)).c_str(),
                    cell(speed_ratio(times_, 0, 2)).c_str(),
                    cell(speed_ratio(times_, 1, 3)).c_str(),
                    cell(speed_ratio(times_, 4, 5)).c_str());
    }

    // What the stream is made of, for the reasons behind a ratio.
    void print_shape() const
    {
        const double symbols = static_cast<double>(counts_.literals + counts_.matches);
        const double matches = static_cast<double>(counts_.matches);
        const double match_bytes = static_cast<double>(f_.original.size()) -
                                   static_cast<double>(counts_.literals);
        std::printf("%-16s %10.0f %8.1f %9.1f %12.1f %13.1f %11.1f\n", f_.name.substr(0, 16).c_str(),
                    symbols * 1024 / static_cast<double>(f_.original.size()),
                    matches > 0 ? match_bytes / matches : 0.0,
                    100 * static_cast<double>(counts_.long_codes) / symbols,
                    matches > 0 ? 100 * static_cast<double>(counts_.aligned_positions) / matches
                                : 0.0,
                    static_cast<double>(f_.lzx.size()) * 8 / symbols,
                    counts_.literals > 0 ? 100 * static_cast<double>(counts_.paired_literals) /
                                               static_cast<double>(counts_.literals)
                                         : 0.0);
    }

    static void print_shape_header()
    {
        std::printf("\n%-16s %10s %8s %9s %12s %13s %11s\n", "stream shape", "symbols/KB",
                    "match", "codes>11", "aligned pos", "bits/symbol", "pairs<=11");
        std::printf("%-16s %10s %8s %9s %12s %13s %11s\n", "", "", "length", "bits %",
                    "% of matches", "", "% of lits");
    }

    static void print_header()
    {
        std::printf("%-16s %8s %7s %7s %7s %5s %7s | %6s %6s %6s %6s | %-16s %-16s %-16s | %-16s\n",
                    "file", "bytes", "lzx", "zlib-6", "libdef", "lit", "aligned", "lzx", "ref", "zlib",
                    "libdef", "lzx/libdeflate", "lzx/zlib", "ref/libdeflate",
                    "extract/libdef");
        std::printf("%-16s %8s %7s %7s %7s %5s %7s | %-27s | %-50s |\n", "", "", "", "", "", "", "blocks",
                    "MB/s, median of rounds", "median of per-round ratios (quartiles)");
    }

    static std::string cell(const lzx_bench::spread_figure &f)
    {
        char text[48];
        std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", f.median, f.low, f.high);
        return text;
    }

private:
    uint32_t size() const { return static_cast<uint32_t>(out_.size()); }

    uint32_t decode_lzx()
    {
        return lzx_decompress(f_.lzx.data(), out_.data(), static_cast<uint32_t>(f_.lzx.size()),
                              size());
    }

    uint32_t decode_reference()
    {
        return lzx_reference::reference_decompress(
            f_.lzx.data(), out_.data(), static_cast<uint32_t>(f_.lzx.size()), size());
    }

    size_t inflate_libdeflate()
    {
        size_t n = 0;
        if (libdeflate_deflate_decompress(inflater_, f_.libdeflate.data(), f_.libdeflate.size(),
                                          out_.data(), out_.size(), &n) != LIBDEFLATE_SUCCESS)
            return 0;
        return n;
    }

    const packed_file &f_;
    libdeflate_decompressor *inflater_;
    std::vector<uint8_t> out_;
    lzx_bench::round_times times_;
    lzx_reference::symbol_counts counts_;
    size_t sink_ = 0;
};

// CRC-32 of 16 MiB: ours against libdeflate's and zlib's.
void crc_bench(const settings &s)
{
    std::vector<uint8_t> data(16u << 20);
    uint32_t state = 1;
    for (auto &b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 23);
    }
    const auto n = static_cast<uint32_t>(data.size());
    if (lzx_crc32(data.data(), n, 0) != libdeflate_crc32(0, data.data(), n)) {
        std::fprintf(stderr, "lzx-bench: lzx_crc32 differs from libdeflate_crc32\n");
        std::exit(1);
    }
    uint32_t sink = 0;
    const std::vector<lzx_bench::contender> contenders = {
        {"lzx_crc32", [&] { sink += lzx_crc32(data.data(), n, 0); }},
        {"libdeflate_crc32", [&] { sink += libdeflate_crc32(0, data.data(), n); }},
        {"zlib crc32", [&] { sink += static_cast<uint32_t>(crc32(0, data.data(), n)); }},
    };
    auto t = lzx_bench::interleave(contenders, s.rounds, s.batch_seconds * 4);
    std::printf("\nCRC-32 of 16 MiB   MB/s: lzx_crc32 %.0f, libdeflate %.0f, zlib %.0f;"
                "  lzx/libdeflate %s, lzx/zlib %s\n",
                lzx_bench::rate(t, 0, n).median, lzx_bench::rate(t, 1, n).median,
                lzx_bench::rate(t, 2, n).median,
                file_bench::cell(lzx_bench::speed_ratio(t, 0, 1)).c_str(),
                file_bench::cell(lzx_bench::speed_ratio(t, 0, 2)).c_str());
    if (sink == 1)
        std::printf(" ");
}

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

// The fixed costs that small members pay: building each tree's table.
void table_bench(const settings &s)
{
    const std::vector<uint8_t> main_lengths = busy_code(LZX_MAIN_SYMBOLS, 16, 1);
    const std::vector<uint8_t> pretree_lengths = busy_code(LZX_PRETREE_SYMBOLS, 15, 2);
    std::vector<uint16_t> table(LZX_DECODE_TABLE_ENTRIES(LZX_MAIN_SYMBOLS, 12));
    std::vector<uint32_t> decoder_table(lzx::MAIN_TABLE_ENTRIES);
    int sink = 0;
    const std::vector<lzx_bench::contender> contenders = {
        {"main", [&] { sink += lzx_make_decode_table(LZX_MAIN_SYMBOLS, 12, main_lengths.data(), table.data()); }},
        {"pretree", [&] { sink += lzx_make_decode_table(LZX_PRETREE_SYMBOLS, 6, pretree_lengths.data(), table.data()); }},
        {"decoder main", [&] { sink += lzx::build_main_table(main_lengths.data(), decoder_table.data()); }},
    };
    auto t = lzx_bench::interleave(contenders, s.rounds, s.batch_seconds);
    auto us = [&](size_t i) {
        auto q = lzx_bench::quartiles(t[i]);
        char text[48];
        std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", q.median * 1e6, q.low * 1e6,
                      q.high * 1e6);
        return std::string(text);
    };
    std::printf("table builds, us per call: main tree %s, pretree %s (lzx_make_decode_table);"
                " the decoder's main table %s\n",
                us(0).c_str(), us(1).c_str(), us(2).c_str());
    if (sink == 1)
        std::printf(" ");
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    std::string only; // --only NAME: just the files whose name contains NAME
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
    }
    const settings s = quick ? settings{15, 0.002} : settings{41, 0.004};
    const uint32_t size = quick ? 256 * 1024 : 1024 * 1024;

    // Only the files --only names are packed: level 9 on every file takes
    // longer than timing one.
    auto wanted = [&only](const std::string &name) { return name.find(only) != std::string::npos; };
    std::vector<packed_file> files;
    for (auto &c : lzx_bench::make_corpus(size, LZX_SAMPLES_DIR)) {
        if (wanted(c.name))
            files.push_back(pack(c.name, c.bytes));
        if (c.name == "executable" && wanted("literal-heavy"))
            // One in 3: 85% literals (one in 4: 78%), packed at level 1.
            files.push_back(pack("literal-heavy", literal_heavy(c.bytes, 3), 1,
                                 LZX_BLOCK_ALIGNED));
    }
    lzx_bench::real_stream real = lzx_bench::sample_stream(LZX_SAMPLES_DIR);
    if (!real.packed.empty() && wanted(real.name))
        files.push_back({real.name, real.unpacked, real.packed,
                         lzx_bench::deflate_raw(real.unpacked, 6), pack_libdeflate(real.unpacked)});
    const std::vector<uint8_t> text = lzx_bench::make_corpus(2048, "").front().bytes;
    if (wanted("member-2k"))
        files.push_back(pack("member-2k", text));
    if (wanted("member-64"))
        files.push_back(pack("member-64", std::vector<uint8_t>(text.begin(), text.begin() + 64)));

    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    std::vector<std::unique_ptr<file_bench>> benches;
    file_bench::print_header();
    for (const auto &f : files) {
        benches.push_back(std::make_unique<file_bench>(f, inflater));
        benches.back()->run(s);
        benches.back()->print();
        std::fflush(stdout);
    }
    file_bench::print_shape_header();
    for (const auto &b : benches)
        b->print_shape();
    libdeflate_free_decompressor(inflater);

    crc_bench(s);
    table_bench(s);
    return 0;
}
