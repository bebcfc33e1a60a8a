// Builds the benchmark corpus. Each generator imitates the statistics that
// matter to an LZ77 + Huffman decoder: how often matches come, how long
// and how far back they reach, and how skewed the literals are.
#include "corpus.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "counting_mem.h"
#include "lzx.h"
#include "memory_io.h"
#include "reference_decompress.h"
#include "sample_group.h"

namespace lzx_bench {
namespace {

// splitmix64: fast, seeded, the same everywhere.
class rng {
public:
    explicit rng(uint64_t seed) : state_(seed) {}
    uint32_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint64_t state_;
};

// English-like prose: words drawn with a Zipf-like skew from a vocabulary
// of made-up words, with punctuation and line breaks.
std::vector<uint8_t> make_text(uint32_t size, rng &r)
{
    std::vector<std::string> words;
    const char *syllables[] = {"ta", "re", "mo", "in", "st", "er", "an", "th", "ou", "le",
                               "ch", "ing", "ed", "al", "co", "pl", "ay", "mu", "si", "ck"};
    for (int i = 0; i < 2000; i++) {
        std::string w;
        for (uint32_t n = 1 + r.below(3) + (i > 200 ? 1 : 0); n > 0; n--)
            w += syllables[r.below(20)];
        words.push_back(w);
    }
    std::vector<uint8_t> out;
    uint32_t column = 0;
    while (out.size() < size) {
        // Zipf-ish: small indices far more often.
        double u = (r.next() + 1.0) / 4294967297.0;
        auto index = static_cast<size_t>(std::pow(u, 3.0) * static_cast<double>(words.size()));
        const std::string &w = words[index];
        out.insert(out.end(), w.begin(), w.end());
        column += static_cast<uint32_t>(w.size()) + 1;
        uint32_t p = r.below(20);
        if (p == 0)
            out.push_back('.');
        else if (p == 1)
            out.push_back(',');
        if (column > 70) {
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

// A tracker module: a 1084-byte header with song positions, pattern data
// of four-byte notes that repeat phrase by phrase, then 8-bit samples
// (looped waveforms with a little noise), which dominate real modules.
std::vector<uint8_t> make_module(uint32_t size, rng &r)
{
    std::vector<uint8_t> out(1084, 0);
    std::memcpy(out.data(), "bench module", 12);
    for (int i = 0; i < 128; i++)
        out[952 + i] = static_cast<uint8_t>(r.below(16));
    std::memcpy(out.data() + 1080, "M.K.", 4);
    // Patterns: 16 of 1024 bytes, built from a few phrases.
    std::vector<std::vector<uint8_t>> phrases(12);
    for (auto &phrase : phrases)
        for (int i = 0; i < 64; i++)
            phrase.push_back(r.below(3) == 0 ? 0 : static_cast<uint8_t>(r.below(64)));
    for (int p = 0; p < 16 * 16 && out.size() < size; p++) {
        auto &phrase = phrases[r.below(12)];
        out.insert(out.end(), phrase.begin(), phrase.end());
    }
    // Samples: looped waveforms of varying period and amplitude.
    while (out.size() < size) {
        uint32_t period = 16 + r.below(200);
        uint32_t length = 2000 + r.below(30000);
        double amplitude = 20 + r.below(100);
        uint32_t noise = 1 + r.below(6);
        for (uint32_t i = 0; i < length && out.size() < size; i++) {
            double phase = 2 * 3.14159265358979 * (i % period) / period;
            double v = amplitude * std::sin(phase) + amplitude / 3 * std::sin(3 * phase);
            int sample = static_cast<int>(v) + static_cast<int>(r.below(noise));
            out.push_back(static_cast<uint8_t>(static_cast<int8_t>(sample)));
        }
    }
    out.resize(size);
    return out;
}

// A 68000-like executable: big-endian instruction words from a skewed
// opcode set with short immediates and branch offsets, a few strings, and
// a relocation table of ascending offsets.
std::vector<uint8_t> make_executable(uint32_t size, rng &r)
{
    static const uint16_t opcodes[] = {0x4e75, 0x2f0e, 0x2c5f, 0x4eae, 0x7000, 0x6000, 0x6600,
                                       0x6700, 0x2040, 0x2200, 0x41f9, 0x4a80, 0x302e, 0x4cdf,
                                       0x48e7, 0x2b40, 0xd080, 0x0c40, 0x5380, 0x4e71};
    std::vector<uint8_t> out;
    const char *strings[] = {"dos.library", "graphics.library", "intuition.library",
                             "Could not open window", "LZX demo", "%s: %ld\n"};
    uint32_t code_end = size * 3 / 4;
    while (out.size() < code_end) {
        uint32_t pick = r.below(400);
        if (pick == 0) {
            const char *s = strings[r.below(6)];
            out.insert(out.end(), s, s + std::strlen(s) + 1);
            continue;
        }
        double u = (r.next() + 1.0) / 4294967297.0;
        uint16_t op = opcodes[static_cast<size_t>(u * u * 20)];
        out.push_back(static_cast<uint8_t>(op >> 8));
        out.push_back(static_cast<uint8_t>(op));
        if (op == 0x4eae || op == 0x6000 || op == 0x6600 || op == 0x6700 || op == 0x302e) {
            uint16_t offset = static_cast<uint16_t>(0xff00 + r.below(256) * (r.below(4) ? 1 : 6));
            out.push_back(static_cast<uint8_t>(offset >> 8));
            out.push_back(static_cast<uint8_t>(offset));
        }
    }
    uint32_t offset = 0;
    while (out.size() < size) {
        offset += 2 + 2 * r.below(40);
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(offset >> shift));
    }
    out.resize(size);
    return out;
}

// Runs of one byte, 1 to 2000 long: matches at distance 1.
std::vector<uint8_t> make_runs(uint32_t size, rng &r)
{
    std::vector<uint8_t> out;
    while (out.size() < size)
        out.insert(out.end(), 1 + r.below(r.below(8) == 0 ? 2000 : 60),
                   static_cast<uint8_t>(r.below(4) == 0 ? 0 : r.next()));
    out.resize(size);
    return out;
}

std::vector<uint8_t> make_incompressible(uint32_t size, rng &r)
{
    std::vector<uint8_t> out(size);
    for (auto &b : out)
        b = static_cast<uint8_t>(r.next());
    return out;
}

// The members of a sample archive, unpacked and verified by the library,
// one after another as one file (most are too small to time alone).
void add_sample_members(std::vector<corpus_file> &corpus, const std::string &path)
{
    lzx_test::memory_stream stream(lzx_test::read_file_bytes(path));
    if (stream.bytes.empty() ||
        lzx_init(&lzx_test::memory_io, &lzx_test::counting_mem) != LZX_OK)
        return;
    lzx_archive *archive = nullptr;
    if (lzx_open(stream.source(), &archive) != LZX_OK)
        return;
    corpus_file members{path.substr(path.find_last_of("/\\") + 1), {}};
    for (lzx_entry *e = archive->first_entry; e != nullptr; e = e->next) {
        std::vector<uint8_t> bytes(e->unpacked_size);
        uint32_t size = 0;
        if (e->unpacked_size != 0 &&
            lzx_extract(archive, e->name, bytes.data(), &size, nullptr) == LZX_OK)
            members.bytes.insert(members.bytes.end(), bytes.begin(), bytes.end());
    }
    lzx_close(archive);
    if (!members.bytes.empty())
        corpus.push_back(std::move(members));
}

} // namespace

real_stream sample_stream(const std::string &samples_dir)
{
    const std::string name = "soundfx.boot";
    const std::vector<lzx_test::raw_group> groups = lzx_test::merged_groups(
        lzx_test::read_file_bytes(samples_dir + "/soundfx/" + name + ".lzx"));
    const lzx_test::raw_group *largest = nullptr;
    for (const auto &g : groups)
        if (g.pack_mode == 2 && (largest == nullptr || g.unpacked_total > largest->unpacked_total))
            largest = &g;
    if (largest == nullptr)
        return {};
    real_stream stream{name, largest->packed, std::vector<uint8_t>(largest->unpacked_total)};
    const auto packed_size = static_cast<uint32_t>(stream.packed.size());
    if (lzx_reference::reference_decompress(stream.packed.data(), stream.unpacked.data(),
                                            packed_size, largest->unpacked_total) !=
        largest->unpacked_total)
        return {};
    uint32_t offset = 0;
    for (const auto &m : largest->members) {
        if (lzx_crc32(stream.unpacked.data() + offset, m.unpacked_size, 0) != m.data_crc)
            return {};
        offset += m.unpacked_size;
    }
    return stream;
}

std::vector<corpus_file> make_corpus(uint32_t size, const std::string &samples_dir)
{
    rng r(20261213);
    std::vector<corpus_file> corpus;
    corpus.push_back({"text", make_text(size, r)});
    corpus.push_back({"module", make_module(size, r)});
    corpus.push_back({"executable", make_executable(size, r)});
    corpus.push_back({"runs", make_runs(size, r)});
    corpus.push_back({"incompressible", make_incompressible(size, r)});
    if (!samples_dir.empty())
        add_sample_members(corpus, samples_dir + "/lzx_test_attrib_cmt.lzx");
    return corpus;
}

} // namespace lzx_bench
