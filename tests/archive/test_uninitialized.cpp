// Before any successful set-up the library must refuse everything without
// touching a table. Its own program: nothing here may ever set it up.
#include <gtest/gtest.h>

#include "counting_mem.h"
#include "lzx.h"
#include "memory_io.h"

namespace lzx_test {
namespace {

// Even lzx_open(nullptr, nullptr) gives LZX_NOT_INITIALIZED, so the set-up check comes before any
// argument check.
TEST(uninitialized, EveryOperationRefusesBeforeItsArguments)
{
    memory_stream stream({0x4C, 0x5A, 0x58, 0});
    lzx_archive *archive = nullptr;
    const char *names = nullptr;
    EXPECT_EQ(lzx_check(stream.source()), LZX_NOT_INITIALIZED);
    EXPECT_EQ(lzx_open(stream.source(), &archive), LZX_NOT_INITIALIZED);
    EXPECT_EQ(lzx_open(nullptr, nullptr), LZX_NOT_INITIALIZED);
    EXPECT_EQ(lzx_names(nullptr, nullptr, nullptr), LZX_NOT_INITIALIZED);
    EXPECT_EQ(lzx_names(archive, &names, nullptr), LZX_NOT_INITIALIZED);
    EXPECT_EQ(lzx_extract(nullptr, nullptr, nullptr, nullptr, nullptr), LZX_NOT_INITIALIZED);

    // A hand-built archive passed to lzx_close, and lzx_shutdown itself, must touch neither the
    // stream nor either table.
    lzx_archive fake = {stream.source(), 0, nullptr, 0, nullptr};
    lzx_close(&fake);
    lzx_shutdown();

    // No stream call, init, shutdown or allocation may have happened.
    EXPECT_EQ(stream.calls.total(), 0);
    EXPECT_EQ(io_table.init_calls + io_table.shutdown_calls, 0);
    EXPECT_EQ(heap.init_calls + heap.shutdown_calls + static_cast<int>(heap.allocations), 0);
}

// After each kind of failed init, lzx_check must still refuse as uninitialized.
TEST(uninitialized, FailedInitLeavesTheLibraryUninitialized)
{
    memory_stream stream;
    EXPECT_EQ(lzx_init(nullptr, &counting_mem), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_check(stream.source()), LZX_NOT_INITIALIZED);

    io_table.init_result = 0;
    EXPECT_EQ(lzx_init(&memory_io, &counting_mem), LZX_ERROR);
    EXPECT_EQ(lzx_check(stream.source()), LZX_NOT_INITIALIZED);

    io_table.init_result = 1;
    heap.init_result = 2;
    EXPECT_EQ(lzx_init(&memory_io, &counting_mem), LZX_ERROR);
    EXPECT_EQ(lzx_check(stream.source()), LZX_NOT_INITIALIZED);

    // Shutdown after only failed inits calls no shutdown slot of its own.
    lzx_shutdown();
    EXPECT_EQ(io_table.shutdown_calls, 1); // from the failed memory init only
    EXPECT_EQ(heap.shutdown_calls, 0);
    EXPECT_EQ(stream.calls.total(), 0);
}

} // namespace
} // namespace lzx_test
