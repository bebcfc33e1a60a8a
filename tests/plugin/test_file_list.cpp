// The member list the host receives: an exact copy of the archive's names
// in a block from the host's allocator, or null when there is none.
#include "plugin_test.h"

namespace plugin_test {
namespace {

using lzx_test::member;
using lzx_test::stored;

// Built from the byte range, so embedded zero bytes are kept.
std::string as_text(const bytes &block) { return std::string(block.begin(), block.end()); }

// The block holds each name followed by a zero byte, then one more zero. For "x" and "dir/y" that
// is 2 + 6 + 1 = 9 bytes. Each std::string is given its length because the literals contain zeros.
TEST_F(plugin_test, ListBlockHoldsTheStoredNamesExactly)
{
    struct {
        const char *what;
        std::vector<member> members;
        std::string block;
    } cases[] = {
        {"one member", {stored("a.mod", "module")}, std::string("a.mod\0\0", 7)},
        {"two members in archive order", {stored("x", "1"), stored("dir/y", "2")},
         std::string("x\0dir/y\0\0", 9)},
        {"names unchanged: backslash, case, spaces",
         {stored("Dir\\Song.MOD", "1"), stored(" a  b /", "")},
         std::string("Dir\\Song.MOD\0 a  b /\0\0", 22)},
        // Still a closed list: null would tell the host the file is unreadable.
        {"no members", {}, std::string("\0", 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_file file(archive_of(c.members));
        // Cleared per case so that back() refers only to this case's calls.
        host.calls.clear();
        char *list = plugin->get_file_list(file.handle());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(as_text(host.block_bytes(list)), c.block);
        // The alloc size must equal the block length exactly, and nothing may reach the host after
        // it.
        EXPECT_EQ(host.calls.back(), "alloc " + std::to_string(c.block.size()))
            << "the block is not the last thing asked of the host";
    }
}

TEST_F(plugin_test, UnreadableArchiveAsksForNoBlock)
{
    member broken = stored("a.mod", "module");
    broken.bad_header_crc = true;
    struct {
        const char *what;
        bytes content;
    } cases[] = {
        {"not an archive", text_bytes("PK\3\4 not LZX at all")},
        {"header only, cut short", text_bytes(std::string("LZX\0\0", 5))},
        {"entry header CRC wrong", archive_of({broken})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_file file(c.content);
        host.calls.clear();
        EXPECT_EQ(plugin->get_file_list(file.handle()), nullptr);
        // rfind with position 0 is a prefix test, so any "alloc N" call fails here.
        for (const std::string &call : host.calls)
            EXPECT_NE(call.rfind("alloc", 0), 0u) << call;
    }
}

TEST_F(plugin_test, FailedHostAllocGivesNull)
{
    host.alloc_fails = true;
    for (const auto &members : {std::vector<member>{stored("a.mod", "module")},
                                std::vector<member>{}}) {
        fake_file file(archive_of(members));
        EXPECT_EQ(plugin->get_file_list(file.handle()), nullptr);
    }
    // Nothing is booked, so the plug-in left no block behind after its allocation failed.
    EXPECT_TRUE(host.owned.empty());
}

TEST_F(plugin_test, EveryCallGivesTheHostANewBlock)
{
    fake_file file(archive_of({stored("x", "1"), stored("dir/y", "2")}));
    char *first = plugin->get_file_list(file.handle());
    // Rewound so the second call finds the file as the first call did.
    file.position = 0;
    char *second = plugin->get_file_list(file.handle());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(host.block_bytes(first), host.block_bytes(second));
    // Both blocks are still booked, so the plug-in did not hand the first block back to the host's
    // free.
    EXPECT_EQ(host.owned.size(), 2u) << "a block the host owns was freed";
}

} // namespace
} // namespace plugin_test
