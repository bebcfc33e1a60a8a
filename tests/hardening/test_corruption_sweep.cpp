// Every archive the player meets may be damaged: a byte changed in
// transfer, a download cut short. This sweep takes sound archives (made by
// the project's writer and packer, with every block type, merged groups,
// stored and empty members and comments, and the real sample archives when
// they are present), changes every byte to several other values and cuts
// the archive at every length, and takes each copy through lzx_open,
// lzx_names and lzx_extract of every listed member, for its size with an
// info record and into a destination with one. Every result must be a
// status the operation can give, with every block given back with its size,
// the stream closed, nothing written beyond the destination, and no
// allocation beyond what the archive's headers claim plus a constant.
//
// A changed byte inside packed or stored data leaves the headers alone, so
// the archive still opens; it must then fail exactly the members whose
// bytes it changes, by their length or their CRC, and leave every other
// member whole. Which members those are follows from the layout: the
// member itself, or every member of its merged group whose slice (or the
// group's length) comes out different, worked out here with the plain
// reference decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive_builder.h"
#include "counting_mem.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "memory_io.h"
#include "reference_decompress.h"
#include "test_data.h"
#include "test_rng.h"
#include "writer_archive.h"

namespace lzx_test {
namespace {

// Each position is changed (by exclusive or) with these: the lowest and
// highest bit, a middle one, and all of them.
constexpr uint8_t CHANGES[] = {0x01, 0x10, 0x80, 0xFF};

// The sanitizer build (unoptimised) runs many times slower: there each
// position takes one of the changes, in turn, so that every position is
// still changed and every change still reaches every field.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t CHANGES_PER_POSITION = 1;
#else
constexpr uint32_t CHANGES_PER_POSITION = 4;
#endif

// The library's own blocks beyond what the headers claim: the archive
// record, an entry, the name list's first capacity.
constexpr uint64_t ALLOCATION_SLACK = 1024;
// Members claiming more are asked for their size only: the test has no
// destination for them, as a player would have none.
constexpr uint32_t LARGEST_DESTINATION = 1u << 20;
// Bytes behind each destination that must stay untouched.
constexpr size_t GUARD = 16;

// One entry of a sound archive, and the entry whose packed data it is
// unpacked from (itself, or its merged group's carrier).
struct entry_layout {
    std::string name;
    uint32_t data_offset;
    uint32_t packed_size;
    uint32_t unpacked_size;
    uint32_t group_offset;
    int32_t method;
    bool merged;
    size_t source;
    uint32_t expected_total; // what the source must produce
};

struct sound_archive {
    std::string what;
    bytes image;
    std::vector<entry_layout> entries;
    std::vector<bytes> contents; // each entry's unpacked bytes
};

struct sweep_tally {
    uint64_t archives = 0;           // mutated archives run
    uint64_t data_changes = 0;       // of them, changes inside packed or stored data
    uint64_t data_changes_caught = 0; // ... that failed some member
};

uint32_t size_of(const bytes &b) { return static_cast<uint32_t>(b.size()); }

// The library's bookkeeping for one archive: set up, and checked after.
class corruption_sweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap.reset();
        ASSERT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    }

    void TearDown() override { heap.reset(); }
};

// ---- the sound archives ----

// `data` packed with every block of one type, in blocks of `block_size`.
bytes pack_forced(const bytes &data, uint32_t block_type, uint32_t block_size)
{
    lzx_compress_options options{LZX_LEVEL_DEFAULT, block_type, block_size};
    bytes workspace(lzx_compress_workspace_size(options.level));
    bytes packed(lzx_compress_bound(size_of(data), block_size));
    uint32_t n = lzx_compress_with(data.data(), size_of(data), packed.data(), size_of(packed),
                                   &options, workspace.data());
    EXPECT_NE(n, 0u);
    packed.resize(n);
    return packed;
}

member packed_member(std::string name, const bytes &data, uint32_t block_type,
                     uint32_t block_size)
{
    member m = normal(std::move(name), data);
    m.packed = pack_forced(data, block_type, block_size);
    m.packed_size = size_of(m.packed);
    return m;
}

// The writer lets the packer choose block types; these members force each
// one (a forced reuse sends one verbatim block and reuses its tree), in
// blocks small enough that every stream holds more than one, and a merged
// group's stream has a block that straddles its members.
bytes forced_block_archive()
{
    std::vector<member> members = {
        packed_member("verbatim.txt", text_of(600, 11), LZX_BLOCK_VERBATIM, 300),
        packed_member("aligned.txt", text_of(600, 12), LZX_BLOCK_ALIGNED, 300),
        packed_member("reuse.txt", text_of(600, 13), LZX_BLOCK_REUSE, 200),
    };
    bytes a = text_of(150, 14), b = text_of(200, 15), c = text_of(120, 16);
    auto group = merged_group({{"group/a", a}, {"group/b", b}, {"group/c", c}});
    bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    group.back().packed = pack_forced(all, LZX_BLOCK_ALIGNED, 256);
    group.back().packed_size = size_of(group.back().packed);
    group.front().comment = "first of three";
    return build_archive(concat(members, group)).data;
}

// Opens a sound archive and records its layout and every member's bytes.
bool describe(std::string what, bytes image, sound_archive &out)
{
    out = sound_archive{std::move(what), std::move(image), {}, {}};
    memory_stream stream(out.image);
    lzx_archive *archive = nullptr;
    if (lzx_open(stream.source(), &archive) != LZX_OK) {
        ADD_FAILURE() << out.what << ": the sound archive does not open";
        return false;
    }
    std::vector<const lzx_entry *> list;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next)
        list.push_back(e);
    bool sound = true;
    for (size_t i = 0; i < list.size(); i++) {
        const lzx_entry &e = *list[i];
        size_t source = i;
        if (e.merged == 1)
            while (source < list.size() && list[source]->packed_size == 0)
                source++;
        if (source == list.size()) {
            ADD_FAILURE() << out.what << ": " << e.name << " has no carrier";
            sound = false;
            break;
        }
        const lzx_entry &s = *list[source];
        uint32_t total = e.merged == 1 ? s.group_offset + s.unpacked_size : e.unpacked_size;
        out.entries.push_back({e.name, e.data_offset, e.packed_size, e.unpacked_size,
                               e.group_offset, e.method, e.merged == 1, source, total});
        for (size_t k = 0; k < i; k++)
            sound = sound && out.entries[k].name != e.name;
        bytes content(e.unpacked_size + 1);
        uint32_t size = 0;
        sound = sound &&
                lzx_extract(archive, e.name, content.data(), &size, nullptr) == LZX_OK;
        content.resize(e.unpacked_size);
        out.contents.push_back(content);
    }
    lzx_close(archive);
    EXPECT_TRUE(sound) << out.what << ": names must be distinct and every member sound";
    return sound;
}

// ---- what a change inside data must do ----

// The bytes `source` gives in `image`, unpacked as the format says, and
// how many the stream produced.
uint32_t unpack_source(const sound_archive &a, const bytes &image, size_t source, bytes &out)
{
    const entry_layout &s = a.entries[source];
    const uint8_t *packed = image.data() + s.data_offset;
    out.assign(s.expected_total, 0);
    if (s.method == LZX_METHOD_STORE) {
        std::copy(packed, packed + std::min(s.packed_size, s.expected_total), out.begin());
        return s.packed_size;
    }
    if (s.packed_size == 0 || s.expected_total == 0)
        return 0;
    return lzx_reference::reference_decompress(packed, out.data(), s.packed_size,
                                               s.expected_total);
}

// Whether each entry still unpacks to its own bytes after `image` changed a
// byte of `source`'s data: only entries unpacked from that source can fail.
std::vector<bool> still_whole(const sound_archive &a, const bytes &image, size_t source)
{
    bytes unpacked;
    uint32_t produced = unpack_source(a, image, source, unpacked);
    std::vector<bool> whole(a.entries.size(), true);
    for (size_t i = 0; i < a.entries.size(); i++) {
        const entry_layout &e = a.entries[i];
        if (e.source != source)
            continue;
        uint32_t offset = e.merged ? e.group_offset : 0;
        whole[i] = produced == e.expected_total &&
                   std::equal(a.contents[i].begin(), a.contents[i].end(),
                              unpacked.begin() + offset);
    }
    return whole;
}

// The entry whose packed or stored data holds `position`, if any.
bool data_source_at(const sound_archive &a, uint32_t position, size_t &source)
{
    for (size_t i = 0; i < a.entries.size(); i++) {
        const entry_layout &e = a.entries[i];
        if (position >= e.data_offset && position - e.data_offset < e.packed_size) {
            source = i;
            return true;
        }
    }
    return false;
}

// ---- one damaged copy ----

bool is_open_status(lzx_status s)
{
    return s == LZX_OK || s == LZX_ERROR || s == LZX_BAD_FORMAT || s == LZX_IO_ERROR ||
           s == LZX_OUT_OF_MEMORY || s == LZX_DATA_ERROR;
}

bool is_unpack_status(lzx_status s)
{
    return s == LZX_OK || s == LZX_BAD_FORMAT || s == LZX_IO_ERROR || s == LZX_OUT_OF_MEMORY ||
           s == LZX_DATA_ERROR;
}

// The most any header asks an unpacking to hold: a member's packed data,
// or a group up to and including the member (its offset plus its size).
uint64_t largest_claim(const lzx_archive *archive)
{
    uint64_t largest = 0;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next)
        largest = std::max({largest, uint64_t{e->packed_size},
                            uint64_t{e->group_offset} + e->unpacked_size});
    return largest;
}

bool within(const std::vector<uint32_t> &sizes, size_t from, uint64_t bound)
{
    for (size_t i = from; i < sizes.size(); i++)
        if (sizes[i] > bound)
            return false;
    return true;
}

// Each listed member's result when it was unpacked into a destination.
struct member_result {
    std::string name;
    lzx_status status;
};

// Lists and unpacks every member; checks what holds whatever the damage.
std::vector<member_result> unpack_all(lzx_archive *archive, const sound_archive &a,
                                      const std::string &label)
{
    std::vector<member_result> results;
    const char *names = nullptr;
    EXPECT_EQ(lzx_names(archive, &names, nullptr), LZX_OK) << label;
    for (const char *name = names; name != nullptr && *name != '\0';
         name += std::strlen(name) + 1) {
        lzx_entry_info info{};
        uint32_t size = 0xDEADBEEFu;
        EXPECT_EQ(lzx_extract(archive, name, nullptr, &size, &info), LZX_OK)
            << label << ": a listed name is not found: " << name;
        EXPECT_TRUE(info.entry != nullptr && size == info.unpacked_size) << label << ": " << name;
        if (size > LARGEST_DESTINATION)
            continue;

        bytes destination(size_t{size} + GUARD, 0xA5);
        uint32_t written = 0xDEADBEEFu;
        lzx_entry_info unpack_info{};
        lzx_status status = lzx_extract(archive, name, destination.data(), &written, &unpack_info);
        EXPECT_TRUE(is_unpack_status(status)) << label << ": " << name << " gave " << status;
        EXPECT_LE(written, size) << label << ": " << name;
        EXPECT_TRUE(status != LZX_OK || written == size) << label << ": " << name;
        EXPECT_EQ(unpack_info.entry, info.entry) << label << ": " << name;
        EXPECT_TRUE(std::all_of(destination.begin() + size, destination.end(),
                                [](uint8_t b) { return b == 0xA5; }))
            << label << ": " << name << ": written beyond the destination";
        results.push_back({name, status});

        // A member that passes its checks is the member that was packed.
        for (size_t i = 0; status == LZX_OK && i < a.entries.size(); i++)
            if (a.entries[i].name == name) {
                EXPECT_TRUE(std::equal(a.contents[i].begin(), a.contents[i].end(),
                                       destination.begin()) &&
                            a.contents[i].size() == size)
                    << label << ": " << name << " passed its checks with other bytes";
            }
    }
    return results;
}

// Runs one damaged copy through the library. `whole`, when given, is what
// each original member must give: unpacked whole, or refused.
void run_copy(const sound_archive &a, const bytes &image, const std::string &label,
              const std::vector<bool> *whole)
{
    heap.reset();
    heap.fail_above = 64u << 20; // a claim this large is refused, as on a small machine
    memory_stream stream(image);
    lzx_archive *archive = nullptr;
    lzx_status status = lzx_open(stream.source(), &archive);
    EXPECT_TRUE(is_open_status(status)) << label << ": lzx_open gave " << status;
    // The catalogue holds nothing larger than the stream: entries, and a
    // name list of at most twice the stream's bytes while it grows.
    EXPECT_TRUE(within(heap.alloc_sizes, 0, 2 * uint64_t{size_of(image)} + ALLOCATION_SLACK) &&
                within(heap.realloc_sizes, 0, 2 * uint64_t{size_of(image)} + ALLOCATION_SLACK))
        << label << ": opening allocated more than the stream could hold";

    if (status == LZX_OK) {
        size_t allocs_before = heap.alloc_sizes.size();
        std::vector<member_result> results = unpack_all(archive, a, label);
        EXPECT_TRUE(within(heap.alloc_sizes, allocs_before,
                           largest_claim(archive) + ALLOCATION_SLACK))
            << label << ": unpacking allocated more than the headers claim";
        if (whole != nullptr) {
            EXPECT_EQ(results.size(), a.entries.size()) << label;
            for (size_t i = 0; i < results.size() && i < a.entries.size(); i++) {
                lzx_status expected = (*whole)[i] ? LZX_OK : LZX_DATA_ERROR;
                EXPECT_EQ(results[i].status, expected)
                    << label << ": " << results[i].name
                    << ((*whole)[i] ? " is untouched by the change"
                                    : " changed and must fail its length or CRC");
            }
        }
        lzx_close(archive);
    } else {
        EXPECT_TRUE(whole == nullptr) << label << ": a change inside data failed the open";
    }
    EXPECT_TRUE(heap.live.empty()) << label << ": " << heap.live.size() << " blocks not given back";
    for (const std::string &error : heap.errors)
        ADD_FAILURE() << label << ": " << error;
    EXPECT_EQ(stream.open_handles, 0) << label << ": stream left open";
    EXPECT_EQ(stream.bad_closes, 0) << label;
}

// Every position changed to each of CHANGES, then every cut.
sweep_tally sweep(const sound_archive &a)
{
    sweep_tally tally;
    const uint32_t length = size_of(a.image);
    for (uint32_t position = 0; position < length; position++) {
        size_t source = 0;
        bool in_data = data_source_at(a, position, source);
        for (uint32_t k = 0; k < CHANGES_PER_POSITION; k++) {
            uint8_t change = CHANGES[(position + k) % 4];
            bytes image = a.image;
            image[position] ^= change;
            std::string label = a.what + ": byte " + std::to_string(position) + " ^ " +
                                std::to_string(change);
            if (in_data) {
                std::vector<bool> whole = still_whole(a, image, source);
                run_copy(a, image, label, &whole);
                tally.data_changes++;
                tally.data_changes_caught +=
                    std::find(whole.begin(), whole.end(), false) != whole.end() ? 1 : 0;
            } else {
                run_copy(a, image, label, nullptr);
            }
            tally.archives++;
            if (::testing::Test::HasFailure())
                return tally; // one damaged copy's failures say enough
        }
    }
    for (uint32_t cut = 0; cut < length; cut++) {
        run_copy(a, bytes(a.image.begin(), a.image.begin() + cut),
                 a.what + ": cut at " + std::to_string(cut), nullptr);
        tally.archives++;
        if (::testing::Test::HasFailure())
            return tally;
    }
    return tally;
}

void report(const std::string &what, const sweep_tally &t)
{
    std::printf("corruption sweep, %s: %llu mutated archives, %llu changes inside data, "
                "%llu of them caught (the rest left every member's bytes as they were)\n",
                what.c_str(), static_cast<unsigned long long>(t.archives),
                static_cast<unsigned long long>(t.data_changes),
                static_cast<unsigned long long>(t.data_changes_caught));
}

// ---- the sweeps ----

TEST_F(corruption_sweep, DamagedPackerArchivesFailCleanly)
{
    sound_archive written, forced;
    ASSERT_TRUE(describe("writer archive", writer_archive(), written));
    ASSERT_TRUE(describe("forced block types", forced_block_archive(), forced));

    // The writer's archive must hold each layout the sweep is meant to
    // reach, or the sweep would quietly cover less.
    size_t merged = 0, stored = 0, alone = 0;
    for (const entry_layout &e : written.entries) {
        merged += e.merged ? 1 : 0;
        stored += !e.merged && e.method == LZX_METHOD_STORE && e.packed_size != 0 ? 1 : 0;
        alone += !e.merged && e.method == LZX_METHOD_NORMAL ? 1 : 0;
    }
    EXPECT_EQ(merged, 2u);
    EXPECT_EQ(stored, 2u);
    EXPECT_EQ(alone, 1u);

    sweep_tally total;
    for (const sound_archive *a : {&written, &forced}) {
        sweep_tally t = sweep(*a);
        report(a->what, t);
        total.archives += t.archives;
        ASSERT_FALSE(HasFailure());
    }
    RecordProperty("mutated_archives", std::to_string(total.archives));
}

std::vector<std::filesystem::path> sample_archives()
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto &item : std::filesystem::directory_iterator(LZX_SAMPLES_DIR, error))
        if (item.path().extension() == ".lzx")
            found.push_back(item.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(corruption_sweep, DamagedSampleArchivesFailCleanly)
{
    auto samples = sample_archives();
    if (samples.empty())
        GTEST_SKIP() << "sample archives not present";
    uint64_t archives = 0;
    for (const auto &path : samples) {
        std::ifstream file(path, std::ios::binary);
        bytes image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        sound_archive sample;
        ASSERT_TRUE(describe(path.filename().string(), image, sample));
        sweep_tally t = sweep(sample);
        report(sample.what, t);
        archives += t.archives;
        ASSERT_FALSE(HasFailure());
    }
    RecordProperty("mutated_archives", std::to_string(archives));
}

} // namespace
} // namespace lzx_test
