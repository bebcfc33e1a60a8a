// What programs get beside lzx.h: the member hidden behind an earlier one
// of the same name, which lzx_extract never finds, reached by its entry;
// and the stdio tables, which must read a real file and refuse one whose
// offsets would wrap at 32 bits.
#include "archive_test.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "lzx_ready.h"
#include "lzx_unpack.h"

namespace lzx_test {
namespace {

class same_name_test : public archive_test {};

TEST_F(same_name_test, SecondOfTwoSameNamedMembersIsReachedByItsEntry)
{
    // The second "song.mod" sits in a merged group, so reaching it also
    // needs its group's carrier after it; the third is damaged.
    member damaged = stored("song.mod", "third!");
    damaged.data_crc ^= 1;
    auto members = concat(concat({stored("song.mod", "first")},
                                 merged_group({{"song.mod", to_bytes("second one")},
                                               {"tail", to_bytes("carrier")}})),
                          {damaged});
    memory_stream stream(build_archive(members).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_NE(archive, nullptr);
    auto entries = entries_of(archive.get());
    ASSERT_EQ(entries.size(), 4u);

    struct reach_case {
        size_t index;
        lzx_status status;
        std::string bytes;
    } const cases[] = {{0, LZX_OK, "first"}, {1, LZX_OK, "second one"},
                       {2, LZX_OK, "carrier"}, {3, LZX_DATA_ERROR, "third!"}};
    for (const reach_case &c : cases) {
        std::string out(entries[c.index]->unpacked_size, '\0');
        EXPECT_EQ(lzx_unpack_entry(entries[c.index], reinterpret_cast<uint8_t *>(&out[0]), nullptr),
                  c.status)
            << c.index;
        EXPECT_EQ(out, c.bytes) << c.index;
    }
    // By name, the first stays the one found.
    lzx_entry_info info{};
    EXPECT_EQ(lzx_extract(archive.get(), "song.mod", nullptr, nullptr, &info), LZX_OK);
    EXPECT_EQ(info.entry, entries[0]);
}

class ready_tables_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lzx_init_ready(), LZX_OK); }
    void TearDown() override
    {
        lzx_shutdown();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    // A file of `content`, `extra` zero bytes further on (sparse).
    const char *file_of(const bytes &content, uint64_t extra = 0)
    {
        std::FILE *file = std::fopen(path_.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        if (extra != 0)
            std::filesystem::resize_file(path_, content.size() + extra);
        return path_.c_str();
    }

private:
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("lzx-ready-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                            .string();
};

TEST_F(ready_tables_test, ArchiveFileOpensListsAndExtracts)
{
    bytes image = build_archive({stored("a.txt", "alpha"), normal("b.bin", bytes(300, 7))}).data;
    lzx_archive *archive = nullptr;
    ASSERT_EQ(lzx_open(const_cast<char *>(file_of(image)), &archive), LZX_OK);
    ASSERT_EQ(archive->entry_count, 2u);
    uint8_t out[300];
    uint32_t size = 0;
    EXPECT_EQ(lzx_extract(archive, "b.bin", out, &size, nullptr), LZX_OK);
    EXPECT_EQ(bytes(out, out + size), bytes(300, 7));
    lzx_close(archive);
}

// Offsets are 32-bit: past 4 GiB they would wrap and read other bytes.
TEST_F(ready_tables_test, FileBeyondThirtyTwoBitOffsetsIsRefused)
{
    bytes image = build_archive({stored("a.txt", "alpha")}).data;
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(const_cast<char *>(file_of(image, uint64_t{1} << 32)), &archive),
              LZX_IO_ERROR);
    EXPECT_EQ(archive, nullptr);
    EXPECT_EQ(lzx_check(const_cast<char *>("/nonexistent/lzx-ready.lzx")), LZX_IO_ERROR);
}

} // namespace
} // namespace lzx_test
