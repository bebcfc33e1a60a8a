// Extraction: the name lookup, the size query, stored, normal and merged
// members, and every check that stands between packed data and a result.
#include "archive_test.h"

#include <cstring>
#include <string>

namespace lzx_test {
namespace {

class extract_test : public open_archive_test {
protected:
    // Unpacks `name` into a buffer of exactly the member's size (a real
    // block even for 0 bytes: a null destination asks for the size).
    lzx_status extract(const char *name, bytes &out, uint32_t &size)
    {
        EXPECT_EQ(lzx_extract(archive(), name, nullptr, &size, nullptr), LZX_OK) << name;
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        uint32_t expected = size;
        size = 0xDEADBEEFu;
        lzx_status status = lzx_extract(archive(), name, exact.get(), &size, nullptr);
        out.assign(exact.get(), exact.get() + expected);
        return status;
    }
};

struct lookup_case {
    const char *request;
    int expected; // index of the member found, or -1 for LZX_NOT_FOUND
};

// Exact names come first; only when none matches is the request read with
// backslashes as slashes and letter case (A-Z only) ignored.
TEST_F(extract_test, NameLookup)
{
    lzx_archive *archive = open_members({stored("dir/song.mod", "0"), stored("Dir\\Back.txt", "1"),
                                         stored("Case.txt", "2"), stored("case.txt", "3"),
                                         stored("\xC4.txt", "4")});
    ASSERT_NE(archive, nullptr);
    const lookup_case cases[] = {
        {"dir/song.mod", 0}, {"dir\\song.mod", 0}, {"DIR/SONG.MOD", 0}, {"DIR\\Song.Mod", 0},
        {"Dir\\Back.txt", 1}, {"Dir/Back.txt", -1}, {"dir\\back.txt", -1},
        {"Case.txt", 2},     {"case.txt", 3},      {"CASE.TXT", 2},     {"\xC4.txt", 4},
        {"\xE4.txt", -1},    {"dir/song.mo", -1},  {"", -1},            {"dir/song.mod/", -1},
    };
    auto entries = entries_of(archive);
    for (const lookup_case &c : cases) {
        lzx_entry_info info{};
        uint32_t size = 0;
        lzx_status status = lzx_extract(archive, c.request, nullptr, &size, &info);
        if (c.expected < 0) {
            EXPECT_EQ(status, LZX_NOT_FOUND) << c.request;
        } else {
            EXPECT_EQ(status, LZX_OK) << c.request;
            EXPECT_EQ(info.entry, entries[static_cast<size_t>(c.expected)]) << c.request;
        }
    }
}

TEST_F(extract_test, NotFoundAndNullNameLeaveOutputsAlone)
{
    lzx_archive *archive = open_members({stored("a", "x")});
    ASSERT_NE(archive, nullptr);
    uint32_t size = 1234;
    lzx_entry_info info{};
    info.year = 4321;
    uint8_t destination[4] = {9, 9, 9, 9};
    EXPECT_EQ(lzx_extract(archive, "b", destination, &size, &info), LZX_NOT_FOUND);
    EXPECT_EQ(lzx_extract(archive, nullptr, destination, &size, &info), LZX_BAD_ARGUMENT);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(info.year, 4321);
    EXPECT_EQ(info.entry, nullptr);
    EXPECT_EQ(destination[0], 9);
}

// The size comes from the catalogue alone: nothing is read or allocated,
// also for members that could not be unpacked.
TEST_F(extract_test, SizeQueryReadsNothing)
{
    member damaged = normal("damaged", bytes(40, 'd'));
    damaged.packed[5] ^= 0xFF;
    auto orphans = merged_group({{"orphan", bytes(9, 'o')}, {"carrier", bytes(1, 'c')}});
    orphans.pop_back(); // the group's carrier is missing
    lzx_archive *archive = open_members(concat({damaged}, orphans));
    ASSERT_NE(archive, nullptr);
    int reads = stream().calls.read, seeks = stream().calls.seek;
    uint32_t allocations = heap.allocations;
    for (auto [name, expected] : {std::pair<const char *, uint32_t>{"damaged", 40}, {"orphan", 9}}) {
        uint32_t size = 0;
        EXPECT_EQ(lzx_extract(archive, name, nullptr, &size, nullptr), LZX_OK);
        EXPECT_EQ(size, expected);
        EXPECT_EQ(lzx_extract(archive, name, nullptr, nullptr, nullptr), LZX_OK);
    }
    EXPECT_EQ(stream().calls.read, reads);
    EXPECT_EQ(stream().calls.seek, seeks);
    EXPECT_EQ(heap.allocations, allocations);
}

TEST_F(extract_test, StoredAndNormalMembersUnpackStraightIntoTheDestination)
{
    bytes text = to_bytes("The quick brown fox jumps over the lazy dog, twice: "
                          "the quick brown fox jumps over the lazy dog.");
    lzx_archive *archive = open_members({stored("plain", text), encoded("packed", text),
                                         stored("empty", bytes())});
    ASSERT_NE(archive, nullptr);
    for (const char *name : {"plain", "packed", "packed", "empty"}) {
        heap.alloc_sizes.clear();
        bytes out;
        uint32_t size = 0;
        EXPECT_EQ(extract(name, out, size), LZX_OK) << name;
        EXPECT_EQ(out, std::string(name) == "empty" ? bytes() : text) << name;
        EXPECT_EQ(size, out.size());
        // One buffer only, for the packed data: no intermediate output.
        EXPECT_EQ(heap.alloc_sizes.size(), 1u) << name;
    }
    // An empty member still asks for a block and a read of 0 bytes.
    EXPECT_EQ(heap.alloc_sizes, std::vector<uint32_t>{0});
    EXPECT_EQ(stream().read_counts.back(), 0u);
}

// Each member of a merged group gets its own slice of the group's stream,
// checked against its own CRC; the group is unpacked into one buffer of
// the whole group's length.
TEST_F(extract_test, MergedGroupMembersGetTheirSlices)
{
    bytes a(100, 'a'), b = to_bytes("bbbbbbb"), c(31, 'c');
    for (uint8_t mode : {uint8_t{2}, uint8_t{0}}) {
        start_over();
        std::vector<std::pair<std::string, bytes>> files = {{"a", a}, {"b", b}, {"c", c}};
        auto group = mode == 2 ? encoded_group(files) : merged_group(files, mode);
        lzx_archive *archive = open_members(concat(group, {stored("d", "after")}));
        ASSERT_NE(archive, nullptr);
        uint32_t packed = group.back().packed_size;
        for (auto [name, expected] : {std::pair<const char *, const bytes *>{"a", &a},
                                      {"b", &b},
                                      {"c", &c}}) {
            heap.alloc_sizes.clear();
            bytes out;
            uint32_t size = 0;
            EXPECT_EQ(extract(name, out, size), LZX_OK) << name;
            EXPECT_EQ(out, *expected) << name;
            EXPECT_EQ(size, expected->size());
            EXPECT_EQ(heap.alloc_sizes, (std::vector<uint32_t>{138, packed})) << name;
        }
        bytes out;
        uint32_t size = 0;
        EXPECT_EQ(extract("d", out, size), LZX_OK);
    }
}

TEST_F(extract_test, MergedMemberWithoutCarrierIsBadFormat)
{
    auto group = merged_group({{"a", bytes(5, 'a')}, {"b", bytes(6, 'b')}});
    group.back().packed.clear();
    group.back().packed_size = 0;
    lzx_archive *archive = open_members(group);
    ASSERT_NE(archive, nullptr);
    uint8_t destination[5];
    uint32_t size = 77;
    lzx_entry_info info{};
    uint32_t allocations = heap.allocations;
    EXPECT_EQ(lzx_extract(archive, "a", destination, &size, &info), LZX_BAD_FORMAT);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(info.entry, archive->first_entry);
    EXPECT_EQ(heap.allocations, allocations);
}

struct wrapped_group_case {
    std::vector<uint32_t> unpacked_sizes; // the last member carries the data
    const char *member;
};

// Sizes whose 32-bit sums wrap put a member's slice outside its group's
// buffer; such a member is refused before any buffer is taken.
TEST_F(extract_test, SliceOutsideTheGroupIsRefused)
{
    const wrapped_group_case cases[] = {
        {{0xFFFFFFF0u, 0x20}, "m0"},    // the group's length wraps
        {{0xFFFFFFF0u, 0x20}, "m1"},
        {{0xFFFFFFF0u, 0x20, 0}, "m0"}, // slice ends beyond a wrapped length
        {{0xFFFFFFF0u, 0x20, 0}, "m1"}, // the slice's own end wraps
    };
    for (const wrapped_group_case &c : cases) {
        start_over();
        std::vector<std::pair<std::string, bytes>> files;
        for (size_t i = 0; i < c.unpacked_sizes.size(); i++)
            files.push_back({"m" + std::to_string(i), bytes(1, 'x')});
        auto group = merged_group(files);
        for (size_t i = 0; i < group.size(); i++)
            group[i].unpacked_size = c.unpacked_sizes[i];
        lzx_archive *archive = open_members(group);
        ASSERT_NE(archive, nullptr);
        uint8_t destination[1];
        uint32_t size = 77;
        uint32_t allocations = heap.allocations;
        EXPECT_EQ(lzx_extract(archive, c.member, destination, &size, nullptr), LZX_BAD_FORMAT)
            << c.member;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(heap.allocations, allocations);
    }
}

struct damage_case {
    const char *what;
    member m;
    lzx_status expected;
    uint32_t size_value;
};

member with(member m, void (*change)(member &))
{
    change(m);
    return m;
}

// What each kind of damage gives, and the size value that goes with it.
TEST_F(extract_test, DamagedMembersAreRefused)
{
    bytes text = to_bytes("0123456789abcdef0123456789");
    const damage_case cases[] = {
        {"stored, packed larger", with(stored("m", text), [](member &m) { m.unpacked_size = 20; }),
         LZX_DATA_ERROR, 20},
        {"stored, packed smaller", with(stored("m", text), [](member &m) { m.unpacked_size = 30; }),
         LZX_DATA_ERROR, 26},
        {"stored, wrong crc", with(stored("m", text), [](member &m) { m.data_crc ^= 1; }),
         LZX_DATA_ERROR, 26},
        {"normal, wrong crc", with(encoded("m", text), [](member &m) { m.data_crc ^= 1; }),
         LZX_DATA_ERROR, 26},
        {"normal, one byte short", with(encoded("m", text), [](member &m) { m.unpacked_size++; }),
         LZX_DATA_ERROR, 26},
        // Hand-made: the byte changed holds a literal's code, so the stream
        // still gives 26 bytes and only the CRC can tell.
        {"normal, changed literal",
         with(normal("m", text), [](member &m) { m.packed[m.packed.size() - 3] ^= 0x10; }),
         LZX_DATA_ERROR, 26},
        {"normal, no packed data",
         with(normal("m", text), [](member &m) {
             m.packed.clear();
             m.packed_size = 0;
         }),
         LZX_DATA_ERROR, 0},
    };
    for (const damage_case &c : cases) {
        start_over();
        lzx_archive *archive = open_members({c.m});
        ASSERT_NE(archive, nullptr) << c.what;
        bytes out(c.m.unpacked_size + 8, 0xEE);
        uint32_t size = 0xDEADBEEFu;
        EXPECT_EQ(lzx_extract(archive, "m", out.data(), &size, nullptr), c.expected) << c.what;
        EXPECT_EQ(size, c.size_value) << c.what;
        // Nothing lands beyond the member's own size.
        for (size_t i = c.m.unpacked_size; i < out.size(); i++)
            ASSERT_EQ(out[i], 0xEE) << c.what;
    }
}

TEST_F(extract_test, PackedDataCutShortIsAnIoError)
{
    for (bool merged : {false, true}) {
        start_over();
        std::vector<member> members =
            merged ? merged_group({{"m", bytes(50, 'm')}, {"n", bytes(50, 'n')}})
                   : std::vector<member>{normal("m", bytes(100, 'm'))};
        lzx_archive *archive = open_members(members);
        ASSERT_NE(archive, nullptr);
        stream().bytes.pop_back();
        bytes out(50);
        uint32_t size = 77;
        EXPECT_EQ(lzx_extract(archive, "m", out.data(), &size, nullptr), LZX_IO_ERROR);
        EXPECT_EQ(size, 0u);
    }
}

// Fails each allocation of an extraction in turn: the group buffer, then
// the packed-data buffer, with the group buffer given back.
TEST_F(extract_test, LeakOnFailedAlloc)
{
    auto members = concat(encoded_group({{"a", bytes(10, 'a')}, {"b", bytes(3, 'b')}}),
                          {encoded("c", bytes(7, 'c'))});
    lzx_archive *archive = open_members(members);
    ASSERT_NE(archive, nullptr);
    for (auto [name, buffers] : {std::pair<const char *, uint32_t>{"a", 2}, {"c", 1}}) {
        uint32_t failures = 0;
        for (uint32_t n = 1; n < 10; n++) {
            heap.allocations = 0;
            heap.fail_at = n;
            bytes out(10);
            uint32_t size = 77;
            lzx_entry_info info{};
            lzx_status status = lzx_extract(archive, name, out.data(), &size, &info);
            EXPECT_EQ(info.unpacked_size, name[0] == 'a' ? 10u : 7u);
            if (status == LZX_OK)
                break;
            EXPECT_EQ(status, LZX_OUT_OF_MEMORY) << name << n;
            EXPECT_EQ(size, 0u);
            failures++;
        }
        EXPECT_EQ(failures, buffers) << name;
        // Only the open archive's record, entries and name list are left.
        EXPECT_EQ(heap.live.size(), 1u + 3 + 1);
    }
    heap.fail_at = 0;
}

struct date_case {
    uint32_t date;
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};

TEST_F(extract_test, InfoSplitsTheDateWithoutCalendarChecks)
{
    const date_case cases[] = {
        {0, 1970, 1, 0, 0, 0, 0},
        {0xFFFFFFFFu, 1970 + 63, 16, 31, 31, 63, 63},
        // 1997-03-14 12:34:56: day 14, month 3, year 27, 12:34:56
        {(14u << 27) | (2u << 23) | (27u << 17) | (12u << 12) | (34u << 6) | 56u, 1997, 3, 14,
         12, 34, 56},
    };
    for (const date_case &c : cases) {
        start_over();
        member m = normal("m", to_bytes("dated"));
        m.date = c.date;
        m.attributes = 0xA5;
        m.comment = "the comment";
        lzx_archive *archive = open_members({m});
        ASSERT_NE(archive, nullptr);
        lzx_entry_info info{};
        ASSERT_EQ(lzx_extract(archive, "m", nullptr, nullptr, &info), LZX_OK);
        EXPECT_EQ(info.entry, archive->first_entry);
        EXPECT_EQ(info.comment, archive->first_entry->comment);
        EXPECT_STREQ(info.comment, "the comment");
        EXPECT_EQ(info.packed_size, m.packed_size);
        EXPECT_EQ(info.unpacked_size, 5u);
        EXPECT_EQ(info.data_crc, m.data_crc);
        EXPECT_EQ(info.method, LZX_METHOD_NORMAL);
        EXPECT_EQ(info.host_system, LZX_HOST_AMIGA);
        EXPECT_EQ(info.attributes, 0xA5);
        EXPECT_EQ(info.year, c.year);
        EXPECT_EQ(info.month, c.month);
        EXPECT_EQ(info.day, c.day);
        EXPECT_EQ(info.hour, c.hour);
        EXPECT_EQ(info.minute, c.minute);
        EXPECT_EQ(info.second, c.second);
    }
}

} // namespace
} // namespace lzx_test
