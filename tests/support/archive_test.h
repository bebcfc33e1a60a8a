/*
 * archive_test.h - the fixture shared by the archive library's tests
 *
 * Each test starts from fresh books: the library set up over the memory
 * stream and the counting heap. When it ends, every block must have come
 * back exactly once with its size; streams check their own opens and
 * closes where a test makes one.
 */
#ifndef LZX_ARCHIVE_TEST_H
#define LZX_ARCHIVE_TEST_H

#include <gtest/gtest.h>

#include <memory>

#include "archive_builder.h"
#include "counting_mem.h"
#include "lzx.h"
#include "memory_io.h"

namespace lzx_test {

class archive_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap.reset();
        io_table = io_table_state();
        ASSERT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    }

    void TearDown() override
    {
        EXPECT_EQ(heap.live.size(), 0u) << "blocks not given back";
        for (const std::string &error : heap.errors)
            ADD_FAILURE() << error;
    }
};

struct archive_closer {
    void operator()(lzx_archive *archive) const { lzx_close(archive); }
};
using open_archive = std::unique_ptr<lzx_archive, archive_closer>;

// Opens the stream's archive, failing the test when that does not work.
inline open_archive open_or_fail(memory_stream &stream)
{
    lzx_archive *archive = nullptr;
    lzx_status status = lzx_open(stream.source(), &archive);
    EXPECT_EQ(status, LZX_OK);
    return open_archive(status == LZX_OK ? archive : nullptr);
}

// An archive of members opened over a memory stream, kept for the test's
// length; table-driven tests start over for each round.
class open_archive_test : public archive_test {
protected:
    lzx_archive *open_members(const std::vector<member> &members)
    {
        archive_.reset();
        stream_ = std::make_unique<memory_stream>(build_archive(members).data);
        archive_ = open_or_fail(*stream_);
        return archive_.get();
    }

    memory_stream &stream() { return *stream_; }
    lzx_archive *archive() { return archive_.get(); }

    // Closes what an earlier round opened and starts the heap's books
    // afresh.
    void start_over()
    {
        archive_.reset();
        stream_.reset();
        ASSERT_EQ(heap.live.size(), 0u);
        ASSERT_TRUE(heap.errors.empty());
        heap.reset();
    }

    void TearDown() override
    {
        archive_.reset();
        if (stream_) {
            EXPECT_EQ(stream_->open_handles, 0);
        }
        archive_test::TearDown();
    }

private:
    std::unique_ptr<memory_stream> stream_;
    open_archive archive_;
};

inline std::vector<const lzx_entry *> entries_of(const lzx_archive *archive)
{
    std::vector<const lzx_entry *> entries;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next)
        entries.push_back(e);
    return entries;
}

} // namespace lzx_test

#endif
