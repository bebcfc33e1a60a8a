// A small archive from the project's writer, holding each way it lays
// members out, for the tests of damaged archives.
#ifndef LZX_TEST_WRITER_ARCHIVE_H
#define LZX_TEST_WRITER_ARCHIVE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lzx_writer.h"
#include "test_data.h"

namespace lzx_test {

inline uint32_t append_to_bytes(void *context, const void *data, uint32_t count)
{
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *p = static_cast<const uint8_t *>(data);
    out->insert(out->end(), p, p + count);
    return count;
}

// Through the writer, with groups of at most 1024 bytes so that one small
// archive holds each way it lays members out: an empty folder entry, a
// merged group with an empty member held behind it, a group that would not
// pack and went out stored member by member, and a member packed alone.
inline std::vector<uint8_t> writer_archive()
{
    struct input {
        const char *name;
        std::vector<uint8_t> data;
        const char *comment;
    };
    const input inputs[] = {
        {"docs/", {}, "a folder"},
        {"docs/readme.txt", text_of(400, 1), "read me first"},
        {"docs/notes.txt", text_of(300, 2), nullptr},
        {"docs/empty", {}, nullptr},
        {"noise.bin", noise_of(400, 3), nullptr},
        {"tiny", std::vector<uint8_t>(1, 't'), "one byte"},
        {"song.txt", text_of(700, 4), nullptr},
    };
    std::vector<uint8_t> image;
    lzx_sink sink{append_to_bytes, &image};
    lzx_writer_options options{6, 0, 1, 1024, 0};
    lzx_writer *writer = nullptr;
    EXPECT_EQ(lzx_writer_open(&sink, &options, &writer), LZX_OK);
    for (const input &in : inputs) {
        lzx_member member{in.name, in.comment, lzx_make_date(2026, 1, 2, 3, 4, 5), 0x0f};
        const auto size = static_cast<uint32_t>(in.data.size());
        EXPECT_EQ(lzx_writer_add(writer, &member, in.data.data(), size), LZX_OK);
    }
    EXPECT_EQ(lzx_writer_finish(writer), LZX_OK);
    lzx_writer_close(writer);
    return image;
}

} // namespace lzx_test

#endif
