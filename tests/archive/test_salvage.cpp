// Damaged archives: what the tolerant walk and salvage extraction must
// still give. A table of sound archives (from the writer, from the builder
// with the packer's streams: stored and normal members, merged groups,
// comments; and the sample when present) is cut at every length and has
// single bytes changed in every entry header, name and comment and across
// the packed data. For each damaged copy the rule says which members are
// recoverable: those whose own header, name and comment are untouched and
// whose bytes the file still holds whole; for a merged member, whose
// group's carrier header is untouched and whose slice lies inside the part
// of the group the damaged stream still decodes right (worked out with the
// plain reference decoder). Every recoverable member must come out OK or
// RECOVERED with its own bytes; nothing else may come out OK or RECOVERED
// unless its bytes are the original's; every block comes back; and the
// walk reads each byte of the file a bounded number of times (counted by
// the stream, not timed).
//
// The recovery rate over the sweep (members recovered / members
// recoverable) is recorded beside the rate of plain lzx_open and
// lzx_extract on the same copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <tuple>

#include "archive_builder.h"
#include "counting_mem.h"
#include "damaged_archives.h"
#include "lzx_salvage.h"
#include "memory_io.h"
#include "test_data.h"
#include "writer_archive.h"

namespace lzx_test {
namespace {

struct tally {
    uint64_t copies = 0;
    uint64_t recoverable = 0;
    uint64_t recovered = 0;       // of the recoverable, OK or RECOVERED with their bytes
    uint64_t plain_recovered = 0; // of the recoverable, given by lzx_open and lzx_extract
};

struct outcome_record {
    lzx_salvage_outcome outcome = LZX_SALVAGE_LOST;
    bytes content;
    int calls = 0;
};

void record_outcome(void *context, uint32_t index, lzx_salvage_outcome outcome,
                    const uint8_t *data, uint32_t length)
{
    auto &records = *static_cast<std::vector<outcome_record> *>(context);
    outcome_record &r = records.at(index);
    r.outcome = outcome;
    r.content.assign(data, data + length);
    r.calls++;
}

// The member of the sound archive whose header starts where `entry`'s does.
const original_member *original_at(const sound_archive &a, uint32_t header_offset)
{
    for (const original_member &m : a.members)
        if (m.header_offset == header_offset)
            return &m;
    return nullptr;
}

// What plain lzx_open and lzx_extract give of the recoverable members.
uint64_t plainly_recovered(const sound_archive &a, const damage &d,
                           const std::vector<bool> &recoverable)
{
    memory_stream stream(d.image);
    lzx_archive *archive = nullptr;
    if (lzx_open(stream.source(), &archive) != LZX_OK)
        return 0;
    uint64_t count = 0;
    for (size_t i = 0; i < a.members.size(); i++) {
        bytes out(a.members[i].unpacked_size);
        count += recoverable[i] && lzx_extract(archive, a.members[i].name.c_str(), out.data(),
                                               nullptr, nullptr) == LZX_OK &&
                 out == a.members[i].content;
    }
    lzx_close(archive);
    return count;
}

constexpr uint32_t LIMIT = 16u << 20;
constexpr uint64_t SLACK = 4096;

void check_copy(const sound_archive &a, const damage &d, tally &t)
{
    heap.reset();
    memory_stream stream(d.image);
    lzx_salvage_catalogue *catalogue = nullptr;
    ASSERT_EQ(lzx_salvage_open(stream.source(), &catalogue), LZX_OK) << d.label;

    // Bounded walk: no more than twice the file and one header text per
    // failed header, and no block beyond the file's size.
    uint64_t read = std::accumulate(stream.read_counts.begin(), stream.read_counts.end(),
                                    uint64_t{0});
    uint64_t failed = 0;
    for (uint32_t i = 0; i < catalogue->entry_count; i++)
        failed += (catalogue->entries[i].flags & LZX_SALVAGE_HEADER_OK) == 0;
    EXPECT_LE(read, 2 * uint64_t{size_of(d.image)} + 600 * (failed + 1)) << d.label;
    for (uint32_t size : heap.alloc_sizes)
        EXPECT_LE(size, size_of(d.image) + SLACK) << d.label;

    std::vector<outcome_record> records(catalogue->entry_count);
    size_t allocations_before = heap.alloc_sizes.size();
    ASSERT_EQ(lzx_salvage_extract(catalogue, UINT32_MAX, LIMIT, record_outcome, &records), LZX_OK)
        << d.label;
    // Unpacking: a group buffer at most twice the sound group's size (it
    // doubles from the verified sizes), and an unverified member's claim
    // up to the limit.
    uint64_t largest = size_of(d.image);
    for (const original_member &m : a.members)
        largest = std::max<uint64_t>(largest, 2ull * (m.group_offset + m.unpacked_size));
    for (uint32_t i = 0; i < catalogue->entry_count; i++) {
        const lzx_salvage_entry &e = catalogue->entries[i];
        if ((e.flags & LZX_SALVAGE_HEADER_OK) == 0 && e.entry.unpacked_size <= LIMIT)
            largest = std::max<uint64_t>(largest, e.entry.unpacked_size);
    }
    for (size_t k = allocations_before; k < heap.alloc_sizes.size(); k++)
        EXPECT_LE(heap.alloc_sizes[k], largest + SLACK) << d.label;

    std::vector<bool> recoverable = recoverable_members(a, d);
    std::vector<bool> recovered(a.members.size(), false);
    for (uint32_t i = 0; i < catalogue->entry_count; i++) {
        const lzx_salvage_entry &e = catalogue->entries[i];
        const outcome_record &r = records[i];
        EXPECT_EQ(r.calls, 1) << d.label << ": entry " << i << " handed on once";
        const original_member *m = original_at(a, e.entry.header_offset);
        EXPECT_TRUE((e.flags & LZX_SALVAGE_HEADER_OK) == 0 || m != nullptr)
            << d.label << ": a verified header where none was written, at "
            << e.entry.header_offset;
        if (r.outcome != LZX_SALVAGE_OK && r.outcome != LZX_SALVAGE_RECOVERED)
            continue;
        // A failed header comes out only RECOVERED, and only with the bytes
        // of the member written there.
        EXPECT_TRUE((e.flags & LZX_SALVAGE_HEADER_OK) != 0 || r.outcome == LZX_SALVAGE_RECOVERED)
            << d.label << ": unverified " << i;
        ASSERT_TRUE(m != nullptr) << d.label;
        EXPECT_TRUE(r.content == m->content) << d.label << ": " << m->name
                                             << " reported intact with other bytes";
        if (r.content == m->content)
            recovered[static_cast<size_t>(m - a.members.data())] = true;
    }
    for (size_t i = 0; i < a.members.size(); i++) {
        EXPECT_TRUE(!recoverable[i] || recovered[i])
            << d.label << ": " << a.members[i].name << " is recoverable but was not recovered";
        t.recoverable += recoverable[i];
        t.recovered += recoverable[i] && recovered[i];
    }
    t.plain_recovered += plainly_recovered(a, d, recoverable);
    t.copies++;

    lzx_salvage_close(catalogue);
    EXPECT_TRUE(heap.live.empty() && heap.errors.empty()) << d.label << ": blocks not given back";
    EXPECT_EQ(stream.open_handles, 0) << d.label;
}

class salvage_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap.reset();
        ASSERT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    }
    void TearDown() override { heap.reset(); }

    void sweep(const sound_archive &a, uint32_t data_step)
    {
        ASSERT_FALSE(a.members.empty()) << a.what;
        tally t;
        for (const damage &d : damage_table(a, {1, 1, true, data_step})) {
            check_copy(a, d, t);
            if (HasFailure())
                break;
        }
        std::printf("%s: %llu damaged copies, %llu of %llu recoverable members recovered "
                    "(%.1f%%); plain open and extract: %llu (%.1f%%)\n",
                    a.what.c_str(), static_cast<unsigned long long>(t.copies),
                    static_cast<unsigned long long>(t.recovered),
                    static_cast<unsigned long long>(t.recoverable),
                    100.0 * static_cast<double>(t.recovered) / static_cast<double>(t.recoverable),
                    static_cast<unsigned long long>(t.plain_recovered),
                    100.0 * static_cast<double>(t.plain_recovered) /
                        static_cast<double>(t.recoverable));
        RecordProperty(a.what + " recovered", std::to_string(t.recovered));
        RecordProperty(a.what + " recoverable", std::to_string(t.recoverable));
        RecordProperty(a.what + " plain", std::to_string(t.plain_recovered));
    }
};

TEST_F(salvage_test, CutAndChangedWriterArchiveGivesEveryIntactMember)
{
    sweep(describe("writer archive", writer_archive()), 3);
}

TEST_F(salvage_test, CutAndChangedPackerArchiveGivesEveryIntactMember)
{
    sweep(describe("packer archive", builder_archive()), 5);
}

TEST_F(salvage_test, CutAndChangedSampleGivesEveryIntactMember)
{
    std::ifstream file(std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx",
                       std::ios::binary);
    bytes image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.empty())
        GTEST_SKIP() << "sample archive not present";
    sweep(describe("sample", image), 1);
}

// ---- what the catalogue and the outcomes say, case by case ----

struct salvaged {
    memory_stream stream;
    lzx_salvage_catalogue *catalogue = nullptr;
    std::vector<outcome_record> records;

    explicit salvaged(bytes image, uint32_t limit = LIMIT) : stream(std::move(image))
    {
        EXPECT_EQ(lzx_salvage_open(stream.source(), &catalogue), LZX_OK);
        if (catalogue == nullptr)
            return;
        records.resize(catalogue->entry_count);
        EXPECT_EQ(lzx_salvage_extract(catalogue, UINT32_MAX, limit, record_outcome, &records),
                  LZX_OK);
    }
    ~salvaged() { lzx_salvage_close(catalogue); }

    const lzx_salvage_entry &entry(uint32_t i) const { return catalogue->entries[i]; }
};

std::vector<member> three_stored()
{
    std::vector<member> members = {stored("one", text_of(100, 31)),
                                   stored("two", text_of(100, 32)),
                                   stored("three", text_of(100, 33))};
    members[1].comment = "the middle one";
    return members;
}

// A header that fails its CRC but whose sizes lead to one that verifies
// is stepped over; its member is never OK, but is recovered when its bytes,
// read with those sizes, match the data CRC it gives.
TEST_F(salvage_test, ChangedCommentIsSteppedOverByStoredSizes)
{
    const archive_image sound = build_archive(three_stored());
    const uint32_t second = sound.header_offsets[1];
    const struct {
        const char *what;
        uint32_t offset;
        lzx_salvage_outcome outcome;
    } cases[] = {
        {"nothing else", 0, LZX_SALVAGE_RECOVERED},
        {"a byte of the date", second + 18, LZX_SALVAGE_RECOVERED},
        {"a byte of the data CRC", second + 22, LZX_SALVAGE_DAMAGED},
        {"a packed byte", second + 31 + 3 + 14 + 50, LZX_SALVAGE_DAMAGED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes image = sound.data;
        image[second + 31 + 3 + 4] ^= 0x01; // a byte of the comment: the header fails
        if (c.offset != 0)
            image[c.offset] ^= 0x01;
        salvaged s(image);
        ASSERT_EQ(s.catalogue->entry_count, 3u);
        EXPECT_EQ(s.catalogue->region_count, 0u);
        EXPECT_EQ(s.entry(1).flags, 0u) << "unverified, found by its stored sizes";
        EXPECT_EQ(s.entry(2).flags, LZX_SALVAGE_HEADER_OK);
        EXPECT_EQ(s.records[0].outcome, LZX_SALVAGE_OK);
        EXPECT_EQ(s.records[1].outcome, c.outcome) << "never OK without a verified header";
        if (c.outcome == LZX_SALVAGE_RECOVERED) {
            EXPECT_EQ(s.records[1].content, text_of(100, 32));
        }
        EXPECT_EQ(s.records[2].outcome, LZX_SALVAGE_OK);
    }
}

TEST_F(salvage_test, ChangedNameLengthIsReportedAsDamagedRegion)
{
    archive_image sound = build_archive(three_stored());
    bytes image = sound.data;
    image[sound.header_offsets[1] + 30] ^= 0x40;
    salvaged s(image);
    ASSERT_EQ(s.catalogue->entry_count, 3u);
    ASSERT_EQ(s.catalogue->region_count, 1u);
    EXPECT_EQ(s.catalogue->regions[0].offset, sound.header_offsets[1]);
    EXPECT_EQ(s.catalogue->regions[0].length, sound.header_offsets[2] - sound.header_offsets[1]);
    EXPECT_EQ(s.entry(1).flags, LZX_SALVAGE_IN_DAMAGE);
    EXPECT_EQ(s.entry(2).flags, LZX_SALVAGE_HEADER_OK | LZX_SALVAGE_RESYNCED);
    EXPECT_EQ(s.records[1].outcome, LZX_SALVAGE_LOST);
    EXPECT_TRUE(s.records[1].content.empty());
    EXPECT_EQ(s.records[2].outcome, LZX_SALVAGE_RECOVERED);
    EXPECT_EQ(s.records[2].content, text_of(100, 33));
}

TEST_F(salvage_test, TruncatedMemberIsFlaggedAndDamaged)
{
    archive_image sound = build_archive(three_stored());
    bytes image(sound.data.begin(), sound.data.end() - 40);
    salvaged s(image);
    ASSERT_EQ(s.catalogue->entry_count, 3u);
    EXPECT_EQ(s.catalogue->region_count, 0u);
    EXPECT_EQ(s.entry(2).flags, LZX_SALVAGE_HEADER_OK | LZX_SALVAGE_TRUNCATED);
    EXPECT_EQ(s.entry(2).available, 60u);
    EXPECT_EQ(s.records[2].outcome, LZX_SALVAGE_DAMAGED);
    EXPECT_EQ(s.records[2].content.size(), 100u) << "what the file holds, for --keep-damaged";
}

TEST_F(salvage_test, ArchiveCutInsideHeaderReportsTheRestAsDamaged)
{
    archive_image sound = build_archive(three_stored());
    bytes image(sound.data.begin(), sound.data.begin() + sound.header_offsets[2] + 20);
    salvaged s(image);
    ASSERT_EQ(s.catalogue->entry_count, 2u);
    ASSERT_EQ(s.catalogue->region_count, 1u);
    EXPECT_EQ(s.catalogue->regions[0].offset, sound.header_offsets[2]);
    EXPECT_EQ(s.catalogue->regions[0].length, 20u);
}

TEST_F(salvage_test, MemberAboveLimitIsTooLargeAndOthersStillCome)
{
    auto group = encoded_group({{"g/a", text_of(3000, 34)}, {"g/b", text_of(3000, 35)}});
    std::vector<member> members = concat({stored("small", text_of(10, 36)),
                                          encoded("big", text_of(5000, 37))},
                                         group);
    salvaged s(build_archive(members).data, 4000);
    ASSERT_EQ(s.records.size(), 4u);
    EXPECT_EQ(s.records[0].outcome, LZX_SALVAGE_OK);
    EXPECT_EQ(s.records[1].outcome, LZX_SALVAGE_TOO_LARGE);
    EXPECT_EQ(s.records[2].outcome, LZX_SALVAGE_TOO_LARGE) << "its group needs 6000 bytes";
    EXPECT_EQ(s.records[3].outcome, LZX_SALVAGE_TOO_LARGE);
}

// Found by fuzzing: a carrier whose own flag says it stands alone was
// refused with its oversized group, yet unpacked alone when asked for by
// itself. It is a member on its own either way, as lzx_extract has it.
TEST_F(salvage_test, UnmergedCarrierOfOversizedGroupIsUnpackedOnItsOwn)
{
    auto group = encoded_group({{"g/a", text_of(3000, 43)}, {"g/b", text_of(100, 44)}});
    group.back().flags = 0;
    archive_image sound = build_archive(group);
    salvaged all(sound.data, 2000);
    ASSERT_EQ(all.records.size(), 2u);
    EXPECT_EQ(all.records[0].outcome, LZX_SALVAGE_TOO_LARGE);
    EXPECT_EQ(all.records[1].outcome, LZX_SALVAGE_DAMAGED) << "its stream starts with g/a";
    std::vector<outcome_record> alone(2);
    ASSERT_EQ(lzx_salvage_extract(all.catalogue, 1, 2000, record_outcome, &alone), LZX_OK);
    EXPECT_EQ(alone[1].outcome, all.records[1].outcome);
}

// Found by fuzzing: a stored group cut short left the rest of its buffer
// as the allocator gave it, and that reached the sink as damaged bytes.
TEST_F(salvage_test, CutStoredGroupHandsOnZerosForWhatIsMissing)
{
    auto group = merged_group({{"g/a", text_of(300, 45)}, {"g/b", text_of(300, 46)}}, 0);
    bytes image = build_archive(group).data;
    image.resize(image.size() - 400);
    heap.fill = 0xA5;
    salvaged s(image);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].outcome, LZX_SALVAGE_DAMAGED);
    ASSERT_EQ(s.records[1].content.size(), 300u);
    EXPECT_TRUE(std::all_of(s.records[1].content.begin(), s.records[1].content.end(),
                            [](uint8_t b) { return b == 0; }))
        << "g/b lies wholly past the cut";
}

TEST_F(salvage_test, OneMemberAskedForAloneGetsItsOutcome)
{
    // g/c, noise, packs as literals and fills the stream's last part.
    auto group = encoded_group({{"g/a", text_of(300, 38)}, {"g/b", text_of(400, 39)},
                                {"g/c", noise_of(2000, 40)}});
    archive_image sound = build_archive(group);
    bytes image = sound.data;
    image[image.size() - 100] ^= 0x10;
    salvaged all(image);
    memory_stream stream(image);
    lzx_salvage_catalogue *catalogue = nullptr;
    ASSERT_EQ(lzx_salvage_open(stream.source(), &catalogue), LZX_OK);
    for (uint32_t only = 0; only < 3; only++) {
        std::vector<outcome_record> records(3);
        EXPECT_EQ(lzx_salvage_extract(catalogue, only, LIMIT, record_outcome, &records), LZX_OK);
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(records[i].calls, i == only ? 1 : 0);
        EXPECT_EQ(records[only].outcome, all.records[only].outcome);
        EXPECT_EQ(records[only].content, all.records[only].content);
    }
    // OK where the stream still gives the group's length (as lzx_extract
    // has it), RECOVERED where it does not.
    EXPECT_NE(all.records[0].outcome, LZX_SALVAGE_DAMAGED);
    EXPECT_EQ(all.records[0].content, text_of(300, 38));
    EXPECT_NE(all.records[1].outcome, LZX_SALVAGE_DAMAGED);
    EXPECT_EQ(all.records[1].content, text_of(400, 39));
    EXPECT_EQ(all.records[2].outcome, LZX_SALVAGE_DAMAGED);
    lzx_salvage_close(catalogue);
}

TEST_F(salvage_test, BadArgumentsAreRefused)
{
    memory_stream stream(build_archive(three_stored()).data);
    lzx_salvage_catalogue *catalogue = nullptr;
    EXPECT_EQ(lzx_salvage_open(nullptr, &catalogue), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_salvage_open(stream.source(), nullptr), LZX_BAD_ARGUMENT);
    memory_stream not_lzx(bytes{'L', 'Z', 'Y', 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(lzx_salvage_open(not_lzx.source(), &catalogue), LZX_BAD_FORMAT);
    memory_stream short_stream(to_bytes("LZX"));
    EXPECT_EQ(lzx_salvage_open(short_stream.source(), &catalogue), LZX_IO_ERROR);
    EXPECT_EQ(not_lzx.open_handles + short_stream.open_handles, 0);

    ASSERT_EQ(lzx_salvage_open(stream.source(), &catalogue), LZX_OK);
    std::vector<outcome_record> records(3);
    EXPECT_EQ(lzx_salvage_extract(nullptr, UINT32_MAX, LIMIT, record_outcome, &records),
              LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_salvage_extract(catalogue, UINT32_MAX, LIMIT, nullptr, &records),
              LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_salvage_extract(catalogue, 3, LIMIT, record_outcome, &records),
              LZX_BAD_ARGUMENT);
    lzx_salvage_close(catalogue);
    EXPECT_TRUE(heap.live.empty());
}

// The tool unpacks members from the walk through lzx_unpack_entry, so an
// entry read from the walk must carry every field lzx_open gives it: a
// field left out or mixed up (a group offset, a method) would unpack the
// wrong bytes or none.
TEST_F(salvage_test, WalkedEntryCarriesEveryFieldTheCatalogueGives)
{
    const bytes image = writer_archive();
    memory_stream plain_stream(image), walked_stream(image);
    lzx_archive *archive = nullptr;
    lzx_salvage_catalogue *catalogue = nullptr;
    ASSERT_EQ(lzx_open(plain_stream.source(), &archive), LZX_OK);
    ASSERT_EQ(lzx_salvage_open(walked_stream.source(), &catalogue), LZX_OK);
    ASSERT_EQ(catalogue->entry_count, archive->entry_count);
    bool any_merged = false;
    uint32_t index = 0;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next, index++) {
        lzx_entry walked;
        std::memset(&walked, 0x5a, sizeof walked);
        lzx_salvage_entry_as_lzx_entry(catalogue, index, &walked);
        const auto fields = [](const lzx_entry &x) {
            return std::make_tuple(x.packed_size, x.unpacked_size, x.data_crc, x.date,
                                   x.header_offset, x.data_offset, x.group_offset, x.host_system,
                                   x.method, x.merged, x.attributes, x.version);
        };
        EXPECT_EQ(fields(walked), fields(*e)) << e->name;
        EXPECT_EQ(walked.handle, catalogue->handle);
        EXPECT_EQ(walked.name[0], '\0');
        EXPECT_EQ(walked.comment[0], '\0');
        EXPECT_EQ(walked.next, nullptr);
        EXPECT_EQ(walked.prev, nullptr);
        any_merged = any_merged || e->merged == 1;
    }
    EXPECT_TRUE(any_merged) << "the fixture should hold a merged group";

    lzx_entry untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    lzx_salvage_entry_as_lzx_entry(catalogue, catalogue->entry_count, &untouched);
    lzx_salvage_entry_as_lzx_entry(nullptr, 0, &untouched);
    EXPECT_EQ(untouched.packed_size, 0x5a5a5a5au);
    lzx_salvage_entry_as_lzx_entry(catalogue, 0, nullptr);
    lzx_salvage_close(catalogue);
    lzx_close(archive);
}

// Every allocation fails in turn: a status, and nothing left behind.
TEST_F(salvage_test, FailedAllocationLeavesNothingBehind)
{
    archive_image sound = build_archive(concat(three_stored(), encoded_group({
        {"g/a", text_of(300, 41)}, {"g/b", text_of(300, 42)}})));
    bytes image = sound.data;
    image[sound.header_offsets[1] + 30] ^= 0x40;
    for (uint32_t fail_at = 1;; fail_at++) {
        heap.reset();
        heap.fail_at = fail_at;
        memory_stream stream(image);
        lzx_salvage_catalogue *catalogue = nullptr;
        lzx_status opened = lzx_salvage_open(stream.source(), &catalogue);
        lzx_status extracted = LZX_OK;
        if (opened == LZX_OK) {
            std::vector<outcome_record> records(catalogue->entry_count);
            extracted =
                lzx_salvage_extract(catalogue, UINT32_MAX, LIMIT, record_outcome, &records);
            lzx_salvage_close(catalogue);
        }
        EXPECT_TRUE(opened == LZX_OK || opened == LZX_OUT_OF_MEMORY) << fail_at;
        EXPECT_TRUE(extracted == LZX_OK || extracted == LZX_OUT_OF_MEMORY) << fail_at;
        EXPECT_TRUE(heap.live.empty() && heap.errors.empty()) << fail_at;
        EXPECT_EQ(stream.open_handles, 0) << fail_at;
        if (heap.allocations < fail_at)
            break; // nothing failed: every allocation has had its turn
    }
}

// 100 MB of empty members needed 1.9 GB to list: every entry kept fixed
// arrays for a name of 255 bytes and 128 of its comment, 15 times the 32
// bytes a member with a one-byte name takes in the file. The catalogue
// now costs a few times the file, and a long comment is kept whole.
TEST_F(salvage_test, CatalogueMemoryFollowsTheFileNotFixedArrays)
{
    std::vector<member> members;
    for (int i = 0; i < 20000; i++)
        members.push_back(stored(std::string(1, static_cast<char>('a' + i % 26)), ""));
    member commented = stored("long comment", "x");
    commented.comment = std::string(200, 'c');
    members.push_back(commented);
    const bytes image = build_archive(members).data;
    memory_stream stream(image);
    lzx_salvage_catalogue *catalogue = nullptr;
    ASSERT_EQ(lzx_salvage_open(stream.source(), &catalogue), LZX_OK);
    ASSERT_EQ(catalogue->entry_count, members.size());
    uint64_t held = 0;
    for (const auto &block : heap.live)
        held += block.second;
    EXPECT_LE(held, 3 * uint64_t{size_of(image)});
    const lzx_salvage_fields &last = catalogue->entries[catalogue->entry_count - 1].entry;
    EXPECT_STREQ(last.name, "long comment");
    EXPECT_EQ(std::string(last.comment), std::string(200, 'c'));
    EXPECT_STREQ(catalogue->entries[27].entry.name, "b");
    EXPECT_STREQ(catalogue->entries[27].entry.comment, "");
    lzx_salvage_close(catalogue);
}

// The walk's work, counted in bytes read: an archive of many members with
// every other header damaged so that each needs a search, and one whose
// tail is noise that holds no header at all.
TEST_F(salvage_test, SearchesReadEachByteBoundedTimes)
{
    std::vector<member> members;
    for (int i = 0; i < 2000; i++)
        members.push_back(stored("m" + std::to_string(i), text_of(40, 50 + i)));
    archive_image many = build_archive(members);
    for (size_t i = 1; i < many.header_offsets.size(); i += 2)
        many.data[many.header_offsets[i] + 30] ^= 0x40; // name length: sizes lead nowhere

    bytes noisy = build_archive(three_stored()).data;
    bytes noise = noise_of(1u << 20, 60);
    noisy.insert(noisy.end(), noise.begin(), noise.end());

    for (const bytes *image : {&many.data, &noisy}) {
        heap.reset();
        memory_stream stream(*image);
        lzx_salvage_catalogue *catalogue = nullptr;
        ASSERT_EQ(lzx_salvage_open(stream.source(), &catalogue), LZX_OK);
        uint64_t read = std::accumulate(stream.read_counts.begin(), stream.read_counts.end(),
                                        uint64_t{0});
        uint64_t failed = catalogue->region_count;
        std::printf("%u bytes, %u entries, %u regions: %llu bytes read in %d reads\n",
                    size_of(*image), catalogue->entry_count, catalogue->region_count,
                    static_cast<unsigned long long>(read), stream.calls.read);
        EXPECT_LE(read, 2 * uint64_t{size_of(*image)} + 600 * (failed + 1));
        for (uint32_t size : heap.alloc_sizes)
            EXPECT_LE(size, 64u << 10);
        lzx_salvage_close(catalogue);
    }
}

} // namespace
} // namespace lzx_test
