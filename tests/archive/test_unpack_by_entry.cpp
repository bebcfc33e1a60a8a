// Members unpacked by their catalogue entries: a check that answers other
// than lzx_extract does for the same member, the wrong check named, a
// merged group read and unpacked once per member, a slice read beyond its
// group, and a buffer made for packed data the stream does not hold.
#include "archive_test.h"

#include <algorithm>
#include <string>

#include "lzx_unpack.h"

namespace lzx_test {
namespace {

class unpack_test : public open_archive_test {
protected:
    const lzx_entry *entry(const char *name)
    {
        lzx_entry_info info{};
        EXPECT_EQ(lzx_extract(archive(), name, nullptr, nullptr, &info), LZX_OK) << name;
        return info.entry;
    }
};

member with(member m, void (*change)(member &))
{
    change(m);
    return m;
}

std::vector<member> group_of_three()
{
    return merged_group({{"a", bytes(100, 'a')}, {"b", to_bytes("bbbbbbb")}, {"c", bytes(31, 'c')}});
}

// Each failure, through lzx_extract and through lzx_unpack_entry: the same
// status and size, and the report names the check.
TEST_F(unpack_test, EveryFailureNamesItsCheckWithLzxExtractsStatus)
{
    const bytes text = to_bytes("0123456789abcdef0123456789");
    auto no_carrier = group_of_three();
    no_carrier.back().packed.clear();
    no_carrier.back().packed_size = 0;
    auto wrapped = group_of_three();
    wrapped[0].unpacked_size = 0xFFFFFFF0u;
    auto group_crc = group_of_three();
    group_crc[1].data_crc ^= 1;
    auto group_short = group_of_three();
    group_short.back().unpacked_size++;

    const struct {
        const char *what;
        std::vector<member> members;
        const char *name;
        bool cut; // the stream loses its last byte
        lzx_status status;
        lzx_unpack_check check;
        uint32_t produced;
    } cases[] = {
        {"stored", {stored("m", text)}, "m", false, LZX_OK, LZX_UNPACK_OK, 26},
        {"merged", group_of_three(), "b", false, LZX_OK, LZX_UNPACK_OK, 138},
        {"no carrier", no_carrier, "b", false, LZX_BAD_FORMAT, LZX_UNPACK_NO_CARRIER, 0},
        {"group length wraps", wrapped, "b", false, LZX_BAD_FORMAT, LZX_UNPACK_OUTSIDE_GROUP, 0},
        {"stream cut", {normal("m", text)}, "m", true, LZX_IO_ERROR, LZX_UNPACK_CUT_SHORT, 0},
        {"group stream cut", group_of_three(), "a", true, LZX_IO_ERROR, LZX_UNPACK_CUT_SHORT, 0},
        {"stored, packed larger", {with(stored("m", text), [](member &m) { m.unpacked_size = 20; })},
         "m", false, LZX_DATA_ERROR, LZX_UNPACK_WRONG_LENGTH, 26},
        {"normal, one byte short", {with(encoded("m", text), [](member &m) { m.unpacked_size++; })},
         "m", false, LZX_DATA_ERROR, LZX_UNPACK_WRONG_LENGTH, 26},
        {"group one byte short", group_short, "a", false, LZX_DATA_ERROR,
         LZX_UNPACK_WRONG_LENGTH, 138},
        {"wrong crc", {with(encoded("m", text), [](member &m) { m.data_crc ^= 1; })}, "m", false,
         LZX_DATA_ERROR, LZX_UNPACK_BAD_CRC, 26},
        {"wrong crc in a group", group_crc, "b", false, LZX_DATA_ERROR, LZX_UNPACK_BAD_CRC, 138},
    };
    for (const auto &c : cases) {
        start_over();
        ASSERT_NE(open_members(c.members), nullptr) << c.what;
        if (c.cut)
            stream().bytes.pop_back();
        const lzx_entry *e = entry(c.name);
        bytes by_name(e->unpacked_size + 1), by_entry(e->unpacked_size + 1);
        uint32_t size = 77;
        EXPECT_EQ(lzx_extract(archive(), c.name, by_name.data(), &size, nullptr), c.status)
            << c.what;
        lzx_unpack_report report{};
        EXPECT_EQ(lzx_unpack_entry(e, by_entry.data(), &report), c.status) << c.what;
        EXPECT_EQ(report.failed, c.check) << c.what;
        EXPECT_EQ(report.produced, c.produced) << c.what;
        EXPECT_EQ(size, std::min(e->unpacked_size, c.produced)) << c.what;
        if (c.status == LZX_OK) {
            EXPECT_EQ(by_entry, by_name) << c.what;
        }
    }
}

// One read and one unpacking serve every member of a group; a member
// with a wrong CRC fails alone, and one whose slice lies beyond the group
// is refused without reading past the group's buffer.
TEST_F(unpack_test, GroupUnpackedOnceServesEveryMember)
{
    auto members = group_of_three();
    members[1].data_crc ^= 1;
    ASSERT_NE(open_members(concat(members, {stored("d", "after")})), nullptr);
    const int reads = stream().calls.read;
    lzx_group group{};
    ASSERT_EQ(lzx_unpack_group(entry("a"), &group), LZX_OK);
    EXPECT_EQ(stream().calls.read, reads + 1);
    EXPECT_EQ(group.report.source, entry("c"));
    EXPECT_EQ(group.report.expected_total, 138u);

    const struct {
        const char *name;
        lzx_status status;
        lzx_unpack_check check;
        bytes content;
    } cases[] = {{"a", LZX_OK, LZX_UNPACK_OK, bytes(100, 'a')},
                 {"b", LZX_DATA_ERROR, LZX_UNPACK_BAD_CRC, to_bytes("bbbbbbb")},
                 {"c", LZX_OK, LZX_UNPACK_OK, bytes(31, 'c')}};
    for (const auto &c : cases) {
        bytes out(c.content.size());
        lzx_unpack_report report{};
        EXPECT_EQ(lzx_take_member(&group, entry(c.name), out.data(), &report), c.status) << c.name;
        EXPECT_EQ(report.failed, c.check) << c.name;
        EXPECT_EQ(out, c.content) << c.name;
    }
    EXPECT_EQ(stream().calls.read, reads + 1);

    lzx_entry beyond = *entry("c");
    beyond.group_offset = 130; // 31 bytes from 130 pass the group's 138
    uint8_t out[31];
    lzx_unpack_report report{};
    EXPECT_EQ(lzx_take_member(&group, &beyond, out, &report), LZX_BAD_FORMAT);
    EXPECT_EQ(report.failed, LZX_UNPACK_OUTSIDE_GROUP);

    lzx_release_group(&group);
    EXPECT_EQ(group.bytes, nullptr);
    EXPECT_EQ(lzx_take_member(&group, entry("a"), out, &report), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_unpack_group(entry("d"), &group), LZX_BAD_ARGUMENT); // not merged
}

// 1 GiB of packed data claimed by a stream of a few bytes: refused as the
// short read would be, before a buffer of the claim is asked for.
TEST_F(unpack_test, PackedDataBeyondTheStreamRefusedBeforeItsBuffer)
{
    for (bool merged : {false, true}) {
        start_over();
        std::vector<member> members = merged ? group_of_three()
                                             : std::vector<member>{stored("m", "claimed")};
        members.back().packed_size = 1u << 30;
        ASSERT_NE(open_members(members), nullptr);
        const lzx_entry *e = entry(merged ? "a" : "m");
        heap.alloc_sizes.clear();
        bytes out(e->unpacked_size + 1);
        lzx_unpack_report report{};
        EXPECT_EQ(lzx_unpack_entry(e, out.data(), &report), LZX_IO_ERROR) << merged;
        EXPECT_EQ(report.failed, LZX_UNPACK_CUT_SHORT) << merged;
        for (uint32_t size : heap.alloc_sizes)
            EXPECT_LT(size, 1024u) << merged;
        lzx_group group{};
        if (merged) {
            EXPECT_EQ(lzx_unpack_group(e, &group), LZX_IO_ERROR);
            EXPECT_EQ(group.bytes, nullptr);
        }
    }
}

// The catalogue keeps 128 bytes of a comment; the whole of it, up to 255,
// is read again from the member's header. A header that no longer ends
// where the member's data begins is not taken for its comment.
TEST_F(unpack_test, WholeCommentReadPastTheCataloguesPart)
{
    member longest = stored("longest", "x");
    longest.comment = std::string(200, 'c') + std::string(55, 'd');
    member none = stored("none", "y");
    member short_one = stored("short", "z");
    short_one.comment = "a comment";
    ASSERT_NE(open_members({longest, none, short_one}), nullptr);
    char comment[256];
    uint32_t length = 0;
    for (const member &m : {longest, none, short_one}) {
        ASSERT_EQ(lzx_read_comment(entry(m.name.c_str()), comment, &length), LZX_OK) << m.name;
        EXPECT_EQ(std::string(comment, length), m.comment);
        EXPECT_EQ(comment[length], '\0');
    }
    lzx_entry moved = *entry("short");
    moved.data_offset++;
    EXPECT_EQ(lzx_read_comment(&moved, comment, &length), LZX_DATA_ERROR);
    stream().bytes.resize(entry("longest")->header_offset + 40);
    EXPECT_EQ(lzx_read_comment(entry("longest"), comment, &length), LZX_IO_ERROR);
}

} // namespace
} // namespace lzx_test
