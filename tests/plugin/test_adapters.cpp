// The library's stream access over the host's file functions: what a
// host's answers mean to it, and that its reads reach the host as they are.
#include <algorithm>

#include "plugin_test.h"

namespace plugin_test {
namespace {

using strings = std::vector<std::string>;

bytes one_member_archive()
{
    lzx_test::member m = lzx_test::stored("a.mod", "module");
    m.comment = "hi";
    return archive_of({m});
}

TEST_F(plugin_test, OnlyASeekAnswerOfExactlyOneIsSuccess)
{
    struct {
        int32_t answer;
        bool listed;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}, {INT32_MIN, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "seek answers " << c.answer);
        fake_file file(one_member_archive());
        file.seek_answer = c.answer;
        EXPECT_EQ(plugin->get_file_list(file.handle()) != nullptr, c.listed);
    }
}

// The catalogue ends cleanly only where a read of 0 bytes meets a position
// equal to the host's length; the end test asks for the position, then the length.
TEST_F(plugin_test, EndOfStreamOnlyWhenPositionEqualsLength)
{
    const bytes archive = one_member_archive();
    const uint32_t length = static_cast<uint32_t>(archive.size());
    struct {
        const char *what;
        uint32_t reported_length;
        bool listed;
    } cases[] = {
        {"length as it is", length, true},
        {"position beyond the length", length - 1, false},
        {"position short of the length", length + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_file file(archive);
        file.size_answer = c.reported_length;
        host.calls.clear();
        EXPECT_EQ(plugin->get_file_list(file.handle()) != nullptr, c.listed);
        auto last_read = std::find(host.calls.rbegin(), host.calls.rend(), "read 31").base();
        EXPECT_EQ(strings(last_read, std::min(last_read + 2, host.calls.end())),
                  (strings{"tell", "size"}));
    }
}

TEST_F(plugin_test, EveryLibraryReadIsOneHostRead)
{
    fake_file file(one_member_archive());
    ASSERT_NE(plugin->get_file_list(file.handle()), nullptr);
    strings reads;
    for (const std::string &call : host.calls) {
        if (call.rfind("read ", 0) == 0)
            reads.push_back(call);
    }
    // Archive header, entry header, name, comment, then the read at the end.
    EXPECT_EQ(reads, (strings{"read 10", "read 31", "read 5", "read 2", "read 31"}));
}

} // namespace
} // namespace plugin_test
