// The real archive made by the original packer: every member listed and
// unpacked by its stored name, CRCs verified, the backslash name included.
#include "archive_test.h"

#include <fstream>
#include <iterator>
#include <string>

namespace lzx_test {
namespace {

// Each test gets a fresh copy of the sample archive in a memory stream, opened once in SetUp and
// closed again in TearDown.
class sample_archive_test : public archive_test {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so it is in place for its own tear-down even when the test
        // is skipped below.
        archive_test::SetUp();
        std::ifstream file(std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx",
                           std::ios::binary);
        // A missing sample file skips every test of this fixture instead of failing it; TearDown
        // still runs, with archive_ empty.
        if (!file)
            GTEST_SKIP() << "sample archives not present";
        // The whole file is copied into memory, and the archive then reads from this stream.
        stream_ = std::make_unique<memory_stream>(
            bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
        // ASSERT_TRUE here ends the test before any body runs against an archive that failed to
        // open.
        archive_ = open_or_fail(*stream_);
        ASSERT_TRUE(archive_);
    }

    void TearDown() override
    {
        // The archive is closed while the base fixture's set-up is still in place.
        archive_.reset();
        archive_test::TearDown();
    }

    // Declared before archive_, so it is destroyed after it and outlives the archive that reads
    // from it.
    std::unique_ptr<memory_stream> stream_;
    open_archive archive_;
};

// A null name skips the name comparison for members whose stored names hold runs of spaces.
struct listed_member {
    const char *name; // the stored name, where it has no runs of spaces
    uint32_t unpacked, packed;
    int32_t method, merged;
};

TEST_F(sample_archive_test, ListsAllEighteenMembers)
{
    // Rows follow catalogue order. Members 0 to 13 form one merged group, and only the last of
    // them, index 13, carries the group's 604 packed bytes. The others show 0. Index 16's name
    // holds runs of spaces, so it is checked by prefix below.
    const listed_member expected[18] = {
        {"LZX_Test/Amiga_List.txt", 1595, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Comment File 1.txt", 79, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Comment_File_2.txt", 50, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Comment_File_3.txt", 55, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/File_With\\Backslash.txt", 34, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Archived_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Deleteable_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Executable_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Hidden_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Readable_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Pure_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Script_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/Writeable_File.txt", 20, 0, LZX_METHOD_NORMAL, 1},
        {nullptr, 77, 604, LZX_METHOD_NORMAL, 1},
        {"LZX_Test/File_With_0_Bytes", 0, 0, LZX_METHOD_STORE, 0},
        {"LZX_Test/mod.BassGuitarModule", 73, 73, LZX_METHOD_STORE, 0},
        {nullptr, 0, 0, LZX_METHOD_STORE, 0},
        {"LZX_Test/EmptyDir_2/", 0, 0, LZX_METHOD_STORE, 0},
    };
    auto entries = entries_of(archive_.get());
    ASSERT_EQ(archive_->entry_count, 18u);
    ASSERT_EQ(entries.size(), 18u);
    for (size_t i = 0; i < 18; i++) {
        const lzx_entry &e = *entries[i];
        if (expected[i].name != nullptr) {
            EXPECT_STREQ(e.name, expected[i].name) << i;
        }
        EXPECT_EQ(e.unpacked_size, expected[i].unpacked) << i;
        EXPECT_EQ(e.packed_size, expected[i].packed) << i;
        EXPECT_EQ(e.method, expected[i].method) << i;
        EXPECT_EQ(e.merged, expected[i].merged) << i;
        EXPECT_EQ(e.host_system, LZX_HOST_AMIGA) << i;
    }
    // Member 13 starts where the thirteen before it end: 1595+79+50+55+34+8×20 = 1973, which is
    // the group's 2050 unpacked bytes less member 13's own 77.
    EXPECT_EQ(entries[13]->group_offset, 2050u - 77);
    // rfind(prefix, 0) == 0 holds only when the name begins with the prefix, so the trailing
    // spaces go unchecked.
    EXPECT_EQ(std::string(entries[16]->name).rfind("LZX_Test/Empty Directory 1", 0), 0u);
}

TEST_F(sample_archive_test, ExtractsEveryMemberByItsStoredName)
{
    // The linked list is walked, so every member, the directories and the empty file included, is
    // looked up by its own stored name.
    for (const lzx_entry *e = archive_->first_entry; e != nullptr; e = e->next) {
        uint32_t size = 0;
        lzx_entry_info info{};
        // With a null buffer the call only reports the size and the entry found. That entry must
        // be this one, so a name that resolved to some other member would fail.
        ASSERT_EQ(lzx_extract(archive_.get(), e->name, nullptr, &size, &info), LZX_OK) << e->name;
        EXPECT_EQ(info.entry, e) << e->name;
        // The second call fills a buffer of exactly the reported size, and its CRC must equal the
        // stored one.
        bytes out(size);
        EXPECT_EQ(lzx_extract(archive_.get(), e->name, out.data(), &size, nullptr), LZX_OK)
            << e->name;
        EXPECT_EQ(size, e->unpacked_size);
        EXPECT_EQ(crc_of(out), e->data_crc);
    }
}

// The host lists member 5 under its stored name, backslash and all, and
// asks for it by that name.
TEST_F(sample_archive_test, BackslashNameIsReachable)
{
    // The C string holds one real backslash, which the lookup must take as an ordinary character
    // of the name.
    const char *name = "LZX_Test/File_With\\Backslash.txt";
    bytes out(34);
    uint32_t size = 0;
    // size starts at 0, yet the call succeeds and writes the member's 34 bytes, so size is not
    // read as a limit here.
    EXPECT_EQ(lzx_extract(archive_.get(), name, out.data(), &size, nullptr), LZX_OK);
    EXPECT_EQ(size, 34u);
}

} // namespace
} // namespace lzx_test
