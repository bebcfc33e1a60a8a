// Several threads at once, after one lzx_init, each opening and unpacking
// archives of its own, as a player does when it reads ahead on one thread
// while another plays. The library's only shared state is the pair of
// tables set up front; this test, run in the ThreadSanitizer build, shows
// that nothing else is shared by accident, and checks every byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lzx.h"
#include "lzx_writer.h"
#include "memory_io.h"
#include "test_rng.h"

namespace {

// The C heap: thread-safe, unlike the tests' bookkeeping table.
int32_t heap_init() { return 1; }
void heap_shutdown() {}
void *heap_alloc(uint32_t size) { return std::malloc(size != 0 ? size : 1); }
void *heap_realloc(void *block, uint32_t size) { return std::realloc(block, size != 0 ? size : 1); }
void heap_free(void *block, uint32_t) { std::free(block); }
constexpr lzx_mem heap_mem = {heap_init, heap_shutdown, heap_alloc, heap_realloc, heap_free};

struct member_data {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct built_archive {
    std::vector<uint8_t> bytes;
    std::vector<member_data> members;
};

uint32_t append(void *context, const void *data, uint32_t count)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    auto *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + count);
    return count;
}

// Members of text-like and random bytes, small ones merged into groups.
built_archive build_archive(uint64_t seed)
{
    lzx_test::rng rng(seed);
    built_archive a;
    for (int i = 0; i < 12; i++) {
        member_data m{"dir/member" + std::to_string(i) + ".mod", {}};
        uint32_t size = i % 4 == 0 ? 20000 + rng.below(40000) : rng.below(3000);
        for (uint32_t k = 0; k < size; k++)
            m.bytes.push_back(static_cast<uint8_t>(i % 3 == 0 ? rng() : "tracker "[k % 8] + rng.below(2)));
        a.members.push_back(std::move(m));
    }
    lzx_sink sink{append, &a.bytes};
    lzx_writer_options options{6, 0, 1, 0, 0};
    lzx_writer *writer = nullptr;
    EXPECT_EQ(lzx_writer_open(&sink, &options, &writer), LZX_OK);
    for (const auto &m : a.members) {
        lzx_member member{m.name.c_str(), nullptr, lzx_make_date(2026, 12, 13, 1, 2, 3), 0};
        EXPECT_EQ(lzx_writer_add(writer, &member, m.bytes.data(), static_cast<uint32_t>(m.bytes.size())), LZX_OK);
    }
    EXPECT_EQ(lzx_writer_finish(writer), LZX_OK);
    lzx_writer_close(writer);
    return a;
}

// Opens the archive afresh for every member, as the plug-in does per
// request; returns the number of members that did not come back exactly.
int unpack_every_member(const built_archive &a)
{
    int wrong = 0;
    for (const auto &m : a.members) {
        lzx_test::memory_stream stream(a.bytes);
        lzx_archive *archive = nullptr;
        if (lzx_open(stream.source(), &archive) != LZX_OK) {
            wrong++;
            continue;
        }
        uint32_t size = 0;
        std::vector<uint8_t> out(m.bytes.size());
        if (lzx_extract(archive, m.name.c_str(), nullptr, &size, nullptr) != LZX_OK ||
            size != m.bytes.size() ||
            lzx_extract(archive, m.name.c_str(), out.data(), &size, nullptr) != LZX_OK ||
            out != m.bytes)
            wrong++;
        lzx_close(archive);
    }
    return wrong;
}

TEST(ConcurrentUse, ThreadsUnpackingTheirOwnArchivesShareNothing)
{
    ASSERT_EQ(lzx_init(&lzx_test::memory_io, &heap_mem), LZX_OK);
    constexpr int threads = 4;
    std::vector<built_archive> archives;
    for (int t = 0; t < threads; t++)
        archives.push_back(build_archive(1000 + t));

    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 3; round++)
                wrong += unpack_every_member(archives[t]);
        });
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
