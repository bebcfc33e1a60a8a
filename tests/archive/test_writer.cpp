// The archive writer against the library's own reader: every archive it
// writes must open, list its members with the fields given, and give every
// member back verified, whether packed alone, merged, stored, or empty.
// The writer's memory goes through the same counting heap as the reader's.
#include "archive_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lzx_writer.h"
#include "test_data.h"
#include "test_rng.h"

namespace lzx_test {
namespace {

using bytes = std::vector<uint8_t>;

struct vector_sink {
    bytes written;
    size_t fail_after = SIZE_MAX; // bytes taken before every write fails

    static uint32_t write(void *context, const void *data, uint32_t count)
    {
        auto &self = *static_cast<vector_sink *>(context);
        if (self.written.size() + count > self.fail_after)
            return 0;
        const auto *p = static_cast<const uint8_t *>(data);
        self.written.insert(self.written.end(), p, p + count);
        return count;
    }

    lzx_sink sink() { return {write, this}; }
};

struct input_member {
    std::string name;
    bytes data;
    std::string comment;
    uint32_t date = 0;
    uint8_t attributes = 0x07;
};

lzx_writer_options options(int32_t level = 6, bool merge = true, bool store = false,
                           uint32_t group_limit = 0)
{
    return {level, store ? 1 : 0, merge ? 1 : 0, group_limit, 0};
}

class writer_test : public archive_test {
protected:
    // Writes the members and finishes; fails the test on any status.
    bytes write(const std::vector<input_member> &members, const lzx_writer_options &o)
    {
        vector_sink out;
        lzx_sink sink = out.sink();
        lzx_writer *writer = nullptr;
        EXPECT_EQ(lzx_writer_open(&sink, &o, &writer), LZX_OK);
        if (writer == nullptr)
            return {};
        for (const auto &m : members) {
            lzx_member member{m.name.c_str(), m.comment.c_str(), m.date, m.attributes};
            EXPECT_EQ(lzx_writer_add(writer, &member, m.data.data(),
                                     static_cast<uint32_t>(m.data.size())),
                      LZX_OK)
                << m.name;
        }
        EXPECT_EQ(lzx_writer_finish(writer), LZX_OK);
        lzx_writer_close(writer);
        return out.written;
    }

    // Opens the archive and checks every member: found by name, unpacked,
    // verified, with the fields it was given.
    void expect_members(const bytes &archive_bytes, const std::vector<input_member> &members)
    {
        memory_stream stream(archive_bytes);
        open_archive archive = open_or_fail(stream);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->entry_count, members.size());
        for (const auto &m : members) {
            SCOPED_TRACE(m.name);
            bytes out(m.data.size() + 1);
            uint32_t size = 0;
            lzx_entry_info info{};
            ASSERT_EQ(lzx_extract(archive.get(), m.name.c_str(), out.data(), &size, &info), LZX_OK);
            ASSERT_EQ(size, m.data.size());
            out.resize(size);
            EXPECT_TRUE(out == m.data);
            EXPECT_EQ(std::string(info.comment), m.comment.substr(0, 128));
            EXPECT_EQ(info.entry->date, m.date);
            EXPECT_EQ(info.attributes, m.attributes);
            EXPECT_EQ(info.host_system, LZX_HOST_UNIX);
            EXPECT_EQ(info.entry->version, 10);
        }
    }

    // The entries stay valid until the next call; the archive before is
    // closed first, while its stream still exists.
    std::vector<const lzx_entry *> entries(const bytes &archive_bytes)
    {
        archive_.reset();
        stream_ = std::make_unique<memory_stream>(archive_bytes);
        archive_ = open_or_fail(*stream_);
        return archive_ ? entries_of(archive_.get()) : std::vector<const lzx_entry *>{};
    }

    void TearDown() override
    {
        archive_.reset();
        stream_.reset();
        archive_test::TearDown();
    }

    std::unique_ptr<memory_stream> stream_;
    open_archive archive_;
};

std::vector<input_member> mixed_tree()
{
    return {
        {"docs/", {}, "a folder", lzx_make_date(2021, 3, 4, 5, 6, 7), 0x07},
        {"docs/readme.txt", text_of(3000, 1), "read me first", lzx_make_date(2023, 12, 31, 23, 59, 58)},
        {"docs/notes.txt", text_of(700, 2), std::string(200, 'c'), 0, 0x0f},
        {"docs/empty", {}, "", lzx_make_date(1999, 1, 1, 0, 0, 0)},
        {"docs/random.bin", noise_of(900, 3), "", 0, 0x01},
        {"song.mod", text_of(150000, 4), "", lzx_make_date(2024, 6, 1, 12, 0, 0), 0x80},
        {"noise.raw", noise_of(40000, 5), "", 0},
        {"last.txt", text_of(10, 6), "", 0},
    };
}

TEST_F(writer_test, MixedMembersReadBackVerified)
{
    const auto members = mixed_tree();
    for (int32_t level : {1, 6, 9})
        for (bool merge : {true, false})
            for (bool store : {false, true}) {
                SCOPED_TRACE("level " + std::to_string(level) + (merge ? " merged" : "") +
                             (store ? " stored" : ""));
                expect_members(write(members, options(level, merge, store)), members);
            }
}

// Small members are packed as one stream: all but the last with packed
// size 0, all flagged; members without data wait until the group is out,
// and an incompressible member gets the stored method only when alone.
// Members larger than the group limit (32 KiB here) go out alone.
TEST_F(writer_test, SmallMembersShareOneGroup)
{
    const auto members = mixed_tree();
    const auto list = entries(write(members, options(6, true, false, 32768)));
    ASSERT_EQ(list.size(), members.size());
    // docs/ goes out at once, docs/empty waits for the group before it.
    const char *const order[] = {"docs/", "docs/readme.txt", "docs/notes.txt", "docs/random.bin",
                                 "docs/empty", "song.mod", "noise.raw", "last.txt"};
    for (size_t i = 0; i < list.size(); i++)
        EXPECT_STREQ(list[i]->name, order[i]);
    for (size_t i = 1; i <= 3; i++) {
        EXPECT_EQ(list[i]->merged, 1) << list[i]->name;
        EXPECT_EQ(list[i]->method, LZX_METHOD_NORMAL) << list[i]->name;
        EXPECT_EQ(list[i]->packed_size == 0, i < 3) << list[i]->name;
    }
    EXPECT_LT(list[3]->packed_size, 3000u + 700 + 900);
    for (size_t i : {0, 4, 5, 6, 7})
        EXPECT_EQ(list[i]->merged, 0) << list[i]->name;
    for (size_t i : {0, 4}) {
        EXPECT_EQ(list[i]->method, LZX_METHOD_STORE);
        EXPECT_EQ(list[i]->packed_size, 0u);
    }
    EXPECT_EQ(list[5]->method, LZX_METHOD_NORMAL); // too large to merge
    EXPECT_EQ(list[6]->method, LZX_METHOD_STORE);  // does not pack smaller
    EXPECT_EQ(list[6]->packed_size, 40000u);
    EXPECT_EQ(list[7]->method, LZX_METHOD_STORE);  // a group of one, and 10 bytes
}

TEST_F(writer_test, GroupsCloseAtTheirLimit)
{
    std::vector<input_member> members;
    for (int i = 0; i < 12; i++)
        members.push_back({"part" + std::to_string(i), text_of(400, 10 + i), "", 0});
    const bytes archive = write(members, options(6, true, false, 1000));
    expect_members(archive, members);
    uint32_t carriers = 0;
    for (const lzx_entry *e : entries(archive)) {
        EXPECT_EQ(e->merged, 1);
        EXPECT_LE(e->group_offset + e->unpacked_size, 1000u);
        carriers += e->packed_size != 0;
    }
    EXPECT_EQ(carriers, 6u); // two 400-byte members per 1000-byte group
}

// The held headers have room for twice the group's bytes: members with
// names far longer than their bytes close a group before its headers would
// overrun that room, and a group of many tiny members is not cut short by
// their number.
TEST_F(writer_test, GroupsCloseBeforeTheirHeldHeadersOverflow)
{
    const struct {
        size_t name_length, size, count;
        uint32_t group_limit, most_members;
    } cases[] = {
        {255, 40, 40, 1000, 7},   // 272-byte records, 2000 bytes of room
        {20, 19, 300, 0, 300},    // the default limit: one group
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("names of " + std::to_string(c.name_length) + " bytes");
        std::vector<input_member> members;
        for (size_t i = 0; i < c.count; i++) {
            std::string name = std::to_string(i);
            name += std::string(c.name_length - name.size(), 'n');
            members.push_back({name, text_of(c.size, 30 + i), "", 0});
        }
        const bytes archive = write(members, options(6, true, false, c.group_limit));
        expect_members(archive, members);
        uint32_t in_group = 0, most = 0;
        for (const lzx_entry *e : entries(archive)) {
            EXPECT_EQ(e->merged, 1) << e->name;
            in_group++;
            if (e->packed_size != 0) {
                most = std::max(most, in_group);
                in_group = 0;
            }
        }
        EXPECT_EQ(most, c.most_members);
    }
}

TEST_F(writer_test, GroupThatDoesNotPackIsStoredMemberByMember)
{
    std::vector<input_member> members;
    for (int i = 0; i < 4; i++)
        members.push_back({"noise" + std::to_string(i), noise_of(500, 20 + i), "", 0});
    const bytes archive = write(members, options());
    expect_members(archive, members);
    for (const lzx_entry *e : entries(archive)) {
        EXPECT_EQ(e->merged, 0);
        EXPECT_EQ(e->method, LZX_METHOD_STORE);
        EXPECT_EQ(e->packed_size, 500u);
    }
}

TEST_F(writer_test, NamesAndCommentsThatDoNotFitAreRefused)
{
    vector_sink out;
    lzx_sink sink = out.sink();
    lzx_writer *writer = nullptr;
    const lzx_writer_options o = options();
    ASSERT_EQ(lzx_writer_open(&sink, &o, &writer), LZX_OK);
    const std::string longest(255, 'n'), too_long(256, 'n');
    const std::string longest_comment(255, 'c'), comment_too_long(256, 'c');
    const uint8_t data[3] = {1, 2, 3};
    const lzx_member refused[] = {{"", nullptr, 0, 0},
                                  {too_long.c_str(), nullptr, 0, 0},
                                  {"ok", comment_too_long.c_str(), 0, 0}};
    for (const auto &member : refused)
        EXPECT_EQ(lzx_writer_add(writer, &member, data, 3), LZX_BAD_FORMAT);
    const lzx_member fits{longest.c_str(), longest_comment.c_str(), 0, 0};
    EXPECT_EQ(lzx_writer_add(writer, &fits, data, 3), LZX_OK);
    EXPECT_EQ(lzx_writer_add(writer, nullptr, data, 3), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_writer_add(writer, &fits, nullptr, 3), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_writer_finish(writer), LZX_OK);
    lzx_writer_close(writer);

    const auto list = entries(out.written);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0]->name), longest);
}

TEST_F(writer_test, BadOptionsAreRefused)
{
    vector_sink out;
    lzx_sink sink = out.sink();
    lzx_writer *writer = nullptr;
    for (const auto &o : {options(0), options(10), options(6, true, false, LZX_MERGE_GROUP_LIMIT + 1)})
        EXPECT_EQ(lzx_writer_open(&sink, &o, &writer), LZX_BAD_ARGUMENT);
    const lzx_writer_options o = options();
    EXPECT_EQ(lzx_writer_open(nullptr, &o, &writer), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_writer_open(&sink, nullptr, &writer), LZX_BAD_ARGUMENT);
    EXPECT_EQ(writer, nullptr);
    EXPECT_TRUE(out.written.empty());
}

// A sink that stops taking bytes at any point fails the call that hit it
// and every call after it, and the writer still gives back its memory.
TEST_F(writer_test, SinkFailureIsReportedAndSticks)
{
    const auto members = mixed_tree();
    const size_t full_size = write(members, options()).size();
    for (size_t cut : {size_t{0}, size_t{5}, size_t{40}, full_size / 2, full_size - 1}) {
        SCOPED_TRACE("sink fails after " + std::to_string(cut) + " bytes");
        vector_sink out;
        out.fail_after = cut;
        lzx_sink sink = out.sink();
        lzx_writer *writer = nullptr;
        const lzx_writer_options o = options();
        lzx_status status = lzx_writer_open(&sink, &o, &writer);
        if (cut < 10) {
            EXPECT_EQ(status, LZX_IO_ERROR);
            EXPECT_EQ(writer, nullptr);
            continue;
        }
        ASSERT_EQ(status, LZX_OK);
        bool failed = false;
        for (const auto &m : members) {
            lzx_member member{m.name.c_str(), m.comment.c_str(), m.date, m.attributes};
            status = lzx_writer_add(writer, &member, m.data.data(),
                                    static_cast<uint32_t>(m.data.size()));
            EXPECT_TRUE(status == LZX_OK || status == LZX_IO_ERROR);
            if (failed) {
                EXPECT_EQ(status, LZX_IO_ERROR);
            }
            failed = failed || status != LZX_OK;
        }
        EXPECT_EQ(lzx_writer_finish(writer), LZX_IO_ERROR);
        lzx_writer_close(writer);
    }
}

// Every allocation the writer makes, failed in turn: the call reports
// LZX_OUT_OF_MEMORY and the books still balance.
TEST_F(writer_test, EveryFailedAllocationIsReported)
{
    const std::vector<input_member> members = {{"big", text_of(50000, 7), "", 0},
                                               {"small", text_of(100, 8), "", 0}};
    for (uint32_t fail_at = 1;; fail_at++) {
        heap.reset();
        heap.fail_at = fail_at;
        vector_sink out;
        lzx_sink sink = out.sink();
        lzx_writer *writer = nullptr;
        const lzx_writer_options o = options();
        lzx_status status = lzx_writer_open(&sink, &o, &writer);
        for (size_t i = 0; status == LZX_OK && i < members.size(); i++) {
            lzx_member member{members[i].name.c_str(), nullptr, 0, 0};
            status = lzx_writer_add(writer, &member, members[i].data.data(),
                                    static_cast<uint32_t>(members[i].data.size()));
        }
        if (status == LZX_OK)
            status = lzx_writer_finish(writer);
        lzx_writer_close(writer);
        EXPECT_EQ(heap.live.size(), 0u) << "allocation " << fail_at;
        if (heap.allocations < fail_at) {
            EXPECT_EQ(status, LZX_OK);
            break;
        }
        EXPECT_EQ(status, LZX_OUT_OF_MEMORY) << "allocation " << fail_at;
    }
}

TEST_F(writer_test, DatesKeepTheirFieldsAndClampToTheNearestSecond)
{
    const struct {
        uint32_t year, month, day, hour, minute, second;
        uint16_t read_year; // lzx_entry_info.year: 1970 + the stored field
        uint32_t read_month, read_day, read_hour, read_minute, read_second;
    } cases[] = {{2024, 2, 29, 23, 59, 58, 2024, 2, 29, 23, 59, 58},
                 {1978, 1, 1, 0, 0, 0, 1978, 1, 1, 0, 0, 0},
                 {2027, 12, 31, 1, 2, 3, 2027, 12, 31, 1, 2, 3},
                 {2050, 6, 15, 12, 30, 0, 2027, 12, 31, 23, 59, 59},
                 {1960, 6, 15, 12, 30, 0, 1978, 1, 1, 0, 0, 0}};
    std::vector<input_member> members;
    for (const auto &c : cases)
        members.push_back({"f" + std::to_string(members.size()), {1},  "",
                           lzx_make_date(c.year, c.month, c.day, c.hour, c.minute, c.second)});
    memory_stream stream(write(members, options()));
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    for (size_t i = 0; i < members.size(); i++) {
        lzx_entry_info info{};
        ASSERT_EQ(lzx_extract(archive.get(), members[i].name.c_str(), nullptr, nullptr, &info),
                  LZX_OK);
        EXPECT_EQ(info.year, cases[i].read_year);
        EXPECT_EQ(info.month, cases[i].read_month);
        EXPECT_EQ(info.day, cases[i].read_day);
        EXPECT_EQ(info.hour, cases[i].read_hour);
        EXPECT_EQ(info.minute, cases[i].read_minute);
        EXPECT_EQ(info.second, cases[i].read_second);
    }
}

// The sample's members, taken out and packed again, come back the same,
// with their names (the backslash one too), comments, dates and
// attributes.
TEST_F(writer_test, SampleMembersPackedAgainComeBack)
{
    bytes sample;
    if (FILE *f = std::fopen(LZX_SAMPLES_DIR "/lzx_test_attrib_cmt.lzx", "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            sample.insert(sample.end(), buffer, buffer + n);
        std::fclose(f);
    }
    if (sample.empty())
        GTEST_SKIP() << "sample archives not present";

    std::vector<input_member> members;
    {
        memory_stream stream(sample);
        open_archive archive = open_or_fail(stream);
        ASSERT_TRUE(archive);
        for (const lzx_entry *e : entries_of(archive.get())) {
            input_member m{e->name, bytes(e->unpacked_size), e->comment, e->date, e->attributes};
            uint32_t size = 0;
            ASSERT_EQ(lzx_extract(archive.get(), e->name, m.data.data(), &size, nullptr), LZX_OK);
            members.push_back(m);
        }
    }
    ASSERT_EQ(members.size(), 18u);
    for (int32_t level : {1, 9})
        expect_members(write(members, options(level)), members);
}

} // namespace
} // namespace lzx_test

namespace lzx_test {
namespace {

// A member's bytes read in pieces of at most `piece`, as a file would give
// them; it can fail after some bytes, or change a byte on rewinding (a
// file written to while it is packed).
struct piece_source {
    bytes data;
    uint32_t piece = 7000;
    size_t fail_after = SIZE_MAX;
    bool change_on_rewind = false;
    size_t at = 0;
    int readings = 1;

    static uint32_t read(void *context, uint8_t *buffer, uint32_t count)
    {
        auto &self = *static_cast<piece_source *>(context);
        if (self.at >= self.fail_after)
            return LZX_SOURCE_FAILED;
        const size_t n = std::min({size_t{count}, size_t{self.piece}, self.data.size() - self.at});
        if (n != 0) // an empty source has no data pointer to copy from
            std::memcpy(buffer, self.data.data() + self.at, n);
        self.at += n;
        return static_cast<uint32_t>(n);
    }

    static int32_t rewind(void *context)
    {
        auto &self = *static_cast<piece_source *>(context);
        self.at = 0;
        self.readings++;
        if (self.change_on_rewind && !self.data.empty())
            self.data[self.data.size() / 2] ^= 1;
        return 1;
    }

    lzx_member_source source() { return {read, rewind, this}; }
};

// Writes `before`, the source's member, then `after`; returns the status
// of lzx_writer_add_source and of lzx_writer_finish.
std::pair<lzx_status, lzx_status> write_with_source(vector_sink &out, const lzx_writer_options &o,
                                                    const input_member &before,
                                                    piece_source &source, const std::string &name,
                                                    const input_member &after)
{
    lzx_sink sink = out.sink();
    lzx_writer *writer = nullptr;
    EXPECT_EQ(lzx_writer_open(&sink, &o, &writer), LZX_OK);
    lzx_member first{before.name.c_str(), nullptr, 0, before.attributes};
    EXPECT_EQ(lzx_writer_add(writer, &first, before.data.data(),
                             static_cast<uint32_t>(before.data.size())),
              LZX_OK);
    lzx_member member{name.c_str(), nullptr, 0, 0x07};
    lzx_member_source s = source.source();
    const lzx_status added = lzx_writer_add_source(writer, &member, &s);
    lzx_member last{after.name.c_str(), nullptr, 0, after.attributes};
    lzx_writer_add(writer, &last, after.data.data(), static_cast<uint32_t>(after.data.size()));
    const lzx_status finished = lzx_writer_finish(writer);
    lzx_writer_close(writer);
    return {added, finished};
}

// A member from a source goes out alone, packed from the held stream
// (read once), packed again from a second reading when its stream
// outgrows the hold, or stored from a second reading when packing does
// not make it smaller; a small group open before it is written first.
TEST_F(writer_test, SourceMemberComesBackWhicheverWayItWentOut)
{
    const struct {
        const char *what;
        bytes data;
        uint32_t hold;
        bool store;
        int readings;
        uint8_t method;
    } cases[] = {
        {"held", text_of(300000, 40), 0, false, 1, LZX_METHOD_NORMAL},
        {"outgrows the hold", text_of(300000, 41), 4096, false, 2, LZX_METHOD_NORMAL},
        {"does not pack", noise_of(200000, 42), 0, false, 2, LZX_METHOD_STORE},
        {"store only", text_of(5000, 43), 0, true, 2, LZX_METHOD_STORE},
        {"one byte", text_of(1, 44), 0, false, 2, LZX_METHOD_STORE},
        {"empty", {}, 0, false, 1, LZX_METHOD_STORE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const input_member before{"before.txt", text_of(900, 45), "", 0, 0x07};
        const input_member after{"after.txt", text_of(800, 46), "", 0, 0x07};
        piece_source source;
        source.data = c.data;
        lzx_writer_options o = options(6, true, c.store);
        o.source_hold = c.hold;
        vector_sink out;
        const auto status = write_with_source(out, o, before, source, "big.bin", after);
        EXPECT_EQ(status.first, LZX_OK);
        EXPECT_EQ(status.second, LZX_OK);
        EXPECT_EQ(source.readings, c.readings);
        expect_members(out.written, {before, {"big.bin", c.data, "", 0, 0x07}, after});
        const auto list = entries(out.written);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1]->merged, 0);
        EXPECT_EQ(list[1]->method, c.method);
    }
}

// A source that fails before anything of its member went out costs that
// member only; one that fails or changes on its second reading, after the
// header went out, loses the archive, and the writer says so to the end.
TEST_F(writer_test, SourceFailureLosesTheMemberOrTheArchive)
{
    const input_member before{"before.txt", text_of(900, 50), "", 0, 0x07};
    const input_member after{"after.txt", text_of(800, 51), "", 0, 0x07};
    {
        piece_source source;
        source.data = text_of(100000, 52);
        source.fail_after = 50000;
        vector_sink out;
        const auto status = write_with_source(out, options(), before, source, "big.bin", after);
        EXPECT_EQ(status.first, LZX_DATA_ERROR);
        EXPECT_EQ(status.second, LZX_OK);
        expect_members(out.written, {before, after});
    }
    for (const bytes &data : {text_of(100000, 53), noise_of(100000, 54)}) {
        piece_source source;
        source.data = data;
        source.change_on_rewind = true;
        lzx_writer_options o = options();
        o.source_hold = 1024; // packed data is read again too
        vector_sink out;
        const auto status = write_with_source(out, o, before, source, "big.bin", after);
        EXPECT_EQ(status.first, LZX_DATA_ERROR);
        EXPECT_EQ(status.second, LZX_DATA_ERROR);
    }
}

} // namespace
} // namespace lzx_test
