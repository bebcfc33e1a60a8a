// Unpacking for the host: a size request or a data request, and what the
// host holds afterwards on every path, success or failure.
#include <algorithm>

#include "plugin_test.h"

namespace plugin_test {
namespace {

using lzx_test::member;
using lzx_test::normal;
using lzx_test::stored;

// Byte i is i * step + 1 kept to a byte, so pattern(600, 7) starts 1, 8, 15.
bytes pattern(size_t length, uint8_t step)
{
    bytes data(length);
    for (size_t i = 0; i < length; i++)
        data[i] = static_cast<uint8_t>(i * step + 1);
    return data;
}

struct sample_member {
    std::string name;
    bytes data;
};

// One of each kind: stored, normal, two members of a merged group, empty.
const std::vector<sample_member> &sample_members()
{
    // Built once; the order is the archive's. Sizes 600, 300, 40, 25 and 0 keep each member's size
    // distinct.
    static const std::vector<sample_member> members = {
        {"a.mod", pattern(600, 7)},
        {"packed.bin", pattern(300, 3)},
        {"group/one", pattern(40, 5)},
        {"group/two", pattern(25, 11)},
        {"empty", {}},
    };
    return members;
}

bytes sample_archive()
{
    const auto &m = sample_members();
    // Stored, normal, the two members of merged_group, then the empty stored member.
    return archive_of(lzx_test::concat(
        {stored(m[0].name, m[0].data), normal(m[1].name, m[1].data)},
        lzx_test::concat(lzx_test::merged_group({{m[2].name, m[2].data}, {m[3].name, m[3].data}}),
                         {stored(m[4].name, m[4].data)})));
}

bool host_was_asked(const recording_host &host, const std::string &call)
{
    // Exact match against the host's recorded calls.
    return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
}

TEST_F(plugin_test, SizeRequestReportsTheSizeAndReadsNoMemberData)
{
    fake_file file(sample_archive());
    for (const sample_member &m : sample_members()) {
        SCOPED_TRACE(m.name);
        // Each unpack moves the fake file, and the plug-in reads from the current position, so it
        // starts again at 0.
        file.position = 0;
        host.calls.clear();
        uint32_t size = 0;
        // A value of 0 is a size request: null comes back and the size is written.
        EXPECT_EQ(plugin->unpack(file.handle(), m.name.c_str(), &size), nullptr);
        EXPECT_EQ(size, m.data.size());
        // No block of the member's size is asked for, and the stored 600 bytes are never read.
        EXPECT_FALSE(host_was_asked(host, "alloc " + std::to_string(m.data.size())));
        EXPECT_FALSE(host_was_asked(host, "read 600")) << "the stored member's data was read";
    }
}

TEST_F(plugin_test, DataRequestUnpacksTheWholeMemberWhateverTheValue)
{
    fake_file file(sample_archive());
    for (const sample_member &m : sample_members()) {
        // Any nonzero value asks for data and never limits it: below, at and above 600, and
        // UINT32_MAX.
        for (uint32_t request : {1u, 5u, 600u, 601u, UINT32_MAX}) {
            SCOPED_TRACE(testing::Message() << m.name << ", value " << request);
            file.position = 0;
            uint32_t size = request;
            uint8_t *block = plugin->unpack(file.handle(), m.name.c_str(), &size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(size, m.data.size());
            // block_bytes gives back the bytes of a block the host handed out.
            EXPECT_EQ(host.block_bytes(block), m.data);
        }
    }
}

TEST_F(plugin_test, NullArgumentLeavesTheValueAndTheHostAlone)
{
    fake_file file(sample_archive());
    // 77 shows that a null name leaves the value unwritten.
    uint32_t size = 77;
    EXPECT_EQ(plugin->unpack(file.handle(), nullptr, &size), nullptr);
    EXPECT_EQ(size, 77u);
    // A null size pointer is refused too; neither call reaches the host.
    EXPECT_EQ(plugin->unpack(file.handle(), "a.mod", nullptr), nullptr);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(plugin_test, RefusedRequestWritesZeroAndLeavesNoBlock)
{
    // Every refusal returns null, writes 0 and leaves the host holding no block, even after a
    // failed alloc.
    struct {
        const char *what;
        bytes content;
        const char *name;
        uint32_t request;
        bool alloc_fails;
    } cases[] = {
        {"not an archive, size request", text_bytes("not an archive"), "a.mod", 0, false},
        {"not an archive, data request", text_bytes("not an archive"), "a.mod", 1, false},
        {"no such member, size request", sample_archive(), "b.mod", 0, false},
        {"no such member, data request", sample_archive(), "b.mod", 1, false},
        {"host cannot give the block", sample_archive(), "a.mod", 1, true},
        {"host cannot give 0 bytes for an empty member", sample_archive(), "empty", 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_file file(c.content);
        host.alloc_fails = c.alloc_fails;
        uint32_t size = c.request;
        EXPECT_EQ(plugin->unpack(file.handle(), c.name, &size), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_TRUE(host.owned.empty()) << "a block was left with the host";
    }
}

TEST_F(plugin_test, SecondExtractionFailureFreesTheBlockBeforeReturning)
{
    member damaged = stored("a.mod", pattern(600, 7));
    damaged.data_crc ^= 1;
    auto group = lzx_test::merged_group({{"g/one", pattern(40, 5)}, {"g/two", pattern(25, 3)}});
    // Corrupts the first member of the group, the one asked for below.
    group.front().data_crc ^= 1;
    for (const auto &[members, name] : {std::pair{std::vector<member>{damaged}, "a.mod"},
                                        std::pair{group, "g/one"}}) {
        SCOPED_TRACE(name);
        fake_file file(archive_of(members));
        host.calls.clear();
        uint32_t size = 1;
        EXPECT_EQ(plugin->unpack(file.handle(), name, &size), nullptr);
        EXPECT_EQ(size, 0u);
        ASSERT_FALSE(host.calls.empty());
        // free must be the last host call, so the block is returned once the failure is found and
        // nothing follows.
        EXPECT_EQ(host.calls.back(), "free") << "the block went back late or not at all";
        EXPECT_TRUE(host.owned.empty());
    }
}

TEST_F(plugin_test, EmptyMemberComesBackAsAnEmptyBlock)
{
    fake_file file(sample_archive());
    // 1 asks for data; the empty member gives a non-null block from an alloc of 0 with size 0.
    uint32_t size = 1;
    uint8_t *block = plugin->unpack(file.handle(), "empty", &size);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(host_was_asked(host, "alloc 0"));
}

// The host asks for members by the names the list gave it; each such name
// must reach its own member, even when another differs only in case or
// holds a backslash where this one holds a slash.
TEST_F(plugin_test, ListedNamesUnpackTheirOwnMember)
{
    // Names differ only in case or in slash against backslash; stored members' packed bytes are
    // their content.
    std::vector<member> members = {stored("DIR/X", "upper"), stored("dir/x", "lower"),
                                   stored("dir\\x", "backslash"),
                                   stored("Music/Song.MOD", "song")};
    fake_file file(archive_of(members));
    char *list = plugin->get_file_list(file.handle());
    ASSERT_NE(list, nullptr);
    size_t index = 0;
    // Walks the list of null-terminated names up to the empty one, the index following archive
    // order.
    for (const char *name = list; *name != '\0'; name += std::strlen(name) + 1, index++) {
        SCOPED_TRACE(name);
        ASSERT_LT(index, members.size());
        file.position = 0;
        uint32_t size = 1;
        uint8_t *block = plugin->unpack(file.handle(), name, &size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(host.block_bytes(block), members[index].packed);
    }
    // The list must name every member once.
    EXPECT_EQ(index, members.size());

    // A name the host writes its own way still finds the member.
    file.position = 0;
    uint32_t size = 0;
    // Differing in case and separator, this name must still reach Music/Song.MOD, whose 4 bytes
    // are "song".
    plugin->unpack(file.handle(), "music\\song.mod", &size);
    EXPECT_EQ(size, 4u);
}

} // namespace
} // namespace plugin_test
