// The lookup's name copy comes from the C runtime, not from the lzx_mem
// table, so its failure has its own program: this file stands in for the
// library's copy at link time and can be told to fail.
#include "archive_test.h"

#include <cstring>

// The library's own declarations (archive/platform.h), repeated here so
// that this program replaces them.
char *lzx_strdup(const char *text);
void lzx_strfree(char *copy);

namespace {
bool copy_fails = false;
int copies_made = 0;
int copies_freed = 0;
} // namespace

char *lzx_strdup(const char *text)
{
    if (copy_fails)
        return nullptr;
    copies_made++;
    char *copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

void lzx_strfree(char *copy)
{
    copies_freed++;
    delete[] copy;
}

namespace lzx_test {
namespace {

class name_copy_test : public archive_test {
protected:
    void TearDown() override
    {
        copy_fails = false;
        archive_test::TearDown();
    }
};

TEST_F(name_copy_test, FailedNameCopyIsOutOfMemory)
{
    memory_stream stream(build_archive({stored("dir/a.mod", "tune")}).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    copy_fails = true;
    uint32_t size = 77;
    lzx_entry_info info{};
    int reads = stream.calls.read;
    EXPECT_EQ(lzx_extract(archive.get(), "DIR\\A.MOD", nullptr, &size, &info), LZX_OUT_OF_MEMORY);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(info.entry, nullptr);
    EXPECT_EQ(stream.calls.read, reads);

    // A name that is stored exactly as asked needs no copy.
    EXPECT_EQ(lzx_extract(archive.get(), "dir/a.mod", nullptr, &size, nullptr), LZX_OK);
    EXPECT_EQ(size, 4u);
}

TEST_F(name_copy_test, CopyIsGivenBackWhetherFoundOrNot)
{
    memory_stream stream(build_archive({stored("dir/a.mod", "tune")}).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    copies_made = copies_freed = 0;
    uint8_t out[4];
    EXPECT_EQ(lzx_extract(archive.get(), "Dir\\A.mod", out, nullptr, nullptr), LZX_OK);
    EXPECT_EQ(lzx_extract(archive.get(), "missing", nullptr, nullptr, nullptr), LZX_NOT_FOUND);
    EXPECT_EQ(copies_made, 2);
    EXPECT_EQ(copies_freed, 2);
}

} // namespace
} // namespace lzx_test
