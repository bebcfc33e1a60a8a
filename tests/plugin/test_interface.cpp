// The export and the record: which faces are fetched and when, what the
// record holds, and the signature check through the host's file functions.
#include "plugin_test.h"

namespace plugin_test {
namespace {

using strings = std::vector<std::string>;

TEST_F(plugin_test, FaceOtherThanZeroTouchesNothing)
{
    // A face number other than 0 gives null without calling the face procedure.
    EXPECT_EQ(get_interface(1, host_entries::face_proc), nullptr);
    EXPECT_TRUE(host.calls.empty()) << "the face procedure was called";

    // The tables of the earlier call still serve.
    fake_file file(text_bytes(std::string("LZX\0", 4)));
    EXPECT_EQ(plugin->check_file(file.handle()), 1);
}

TEST_F(plugin_test, BothFacesAskedFileFirstEvenWhenOneIsMissing)
{
    // Which faces the host serves, and whether a record comes back: only when both are served.
    struct {
        bool file_face, misc_face, gives_record;
    } cases[] = {
        {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "file face " << c.file_face << ", misc face "
                                        << c.misc_face);
        host.serve_file_face = c.file_face;
        host.serve_misc_face = c.misc_face;
        host.calls.clear();
        const tovrin_archive_plugin *record = get_interface(0, host_entries::face_proc);
        EXPECT_EQ(record != nullptr, c.gives_record);
        // Face 2 is asked before face 0 in every case, and a missing face 2 does not stop the ask
        // for face 0.
        EXPECT_EQ(host.calls, (strings{"face 2", "face 0"}));
    }
}

TEST_F(plugin_test, RepeatedSetUpGivesTheSameConstantRecord)
{
    // A second set-up returns the same pointer the fixture got.
    EXPECT_EQ(get_interface(0, host_entries::face_proc), plugin);

    EXPECT_EQ(plugin->flags, 1u);
    // A list of null-terminated strings, description then extension, ended by an empty one; 18
    // bytes are compared so the embedded zeros count.
    EXPECT_EQ(std::string(plugin->type_names, 18), std::string("LZX archives\0lzx\0\0", 18));
    EXPECT_NE(plugin->check_file, nullptr);
    EXPECT_NE(plugin->get_file_list, nullptr);
    EXPECT_NE(plugin->unpack, nullptr);
    EXPECT_NE(plugin->about, nullptr);

    // The host only reads the record; a writable one could be changed
    // under every other caller of the module.
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(plugin, &region, sizeof region), 0u);
    // Any writable protection, with or without execute, fails.
    EXPECT_EQ(region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                                PAGE_EXECUTE_WRITECOPY),
              0u)
        << "protection " << region.Protect;
}

TEST_F(plugin_test, OperationsAfterAFailedSetUpCallNoNullTable)
{
    fake_file file(archive_of({lzx_test::stored("a.mod", "module")}));
    host.serve_file_face = false;
    // With face 2 refused, set-up fails and the operations below must fail without the host.
    ASSERT_EQ(get_interface(0, host_entries::face_proc), nullptr);
    host.calls.clear();

    EXPECT_EQ(plugin->check_file(file.handle()), 0);
    EXPECT_EQ(plugin->get_file_list(file.handle()), nullptr);
    // Starts at 1 to show that unpack writes 0.
    uint32_t size = 1;
    EXPECT_EQ(plugin->unpack(file.handle(), "a.mod", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(host.calls.empty());
}

// Exactly four bytes are read from wherever the host left the position, with no seek; short or
// empty files still ask for four.
TEST_F(plugin_test, CheckFileTestsFourBytesAtTheCurrentPosition)
{
    struct {
        const char *what;
        std::string content;
        uint32_t position;
        BOOL expected;
    } cases[] = {
        {"signature", std::string("LZX\0", 4), 0, 1},
        {"signature and more", std::string("LZX\0\1\2\3\4\5\6junk", 14), 0, 1},
        {"three bytes LZX", "LZX", 0, 0},
        {"no zero after LZX", std::string("LZX\1\0\0\0\0\0\0", 10), 0, 0},
        {"lower case", std::string("lzx\0", 4), 0, 0},
        {"empty file", "", 0, 0},
        {"signature where the host left the position", std::string("..LZX\0", 6), 2, 1},
        {"signature behind the position", std::string("LZX\0....", 8), 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake_file file(text_bytes(c.content));
        file.position = c.position;
        host.calls.clear();
        EXPECT_EQ(plugin->check_file(file.handle()), c.expected);
        // One four-byte read and no other host call, in each case.
        EXPECT_EQ(host.calls, (strings{"read 4"}));
    }
}

TEST_F(plugin_test, NullFileNeverReachesTheHost)
{
    // A null file fails each operation before any host call.
    EXPECT_EQ(plugin->check_file(nullptr), 0);
    EXPECT_EQ(plugin->get_file_list(nullptr), nullptr);
    uint32_t size = 1;
    EXPECT_EQ(plugin->unpack(nullptr, "a.mod", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
} // namespace plugin_test
