// Opening archives: the catalogue's fields, merged-group offsets, the name
// list, and every way an archive can be refused without leaving anything
// behind.
#include "archive_test.h"

#include <cstring>
#include <string>

namespace lzx_test {
namespace {

using catalogue_test = archive_test;

// Opens `image`, expecting `expected`; a failed open must close the stream
// again and leave the result pointer alone.
lzx_status open_expecting(const bytes &image, lzx_status expected)
{
    // Opens `image` from memory, checks the status, and checks that the stream was left with no
    // open handle and no bad close.
    memory_stream stream(image);
    // A non-null sentinel, the stream's own address, that no archive the library allocates can
    // share: a failed open that writes anything into the result, null included, shows up as a
    // change.
    lzx_archive *untouched = reinterpret_cast<lzx_archive *>(&stream);
    lzx_archive *archive = untouched;
    lzx_status status = lzx_open(stream.source(), &archive);
    EXPECT_EQ(status, expected);
    // Only a successful open hands over an archive; closing it is what brings open_handles back to
    // 0 for the check below.
    if (status == LZX_OK) {
        lzx_close(archive);
    } else {
        EXPECT_EQ(archive, untouched);
    }
    // Checked on both paths: whatever the outcome, every handle the library opened has been closed
    // again.
    EXPECT_EQ(stream.open_handles, 0);
    EXPECT_EQ(stream.bad_closes, 0);
    return status;
}

TEST_F(catalogue_test, ArchiveWithoutMembersHasNoNameList)
{
    memory_stream stream(build_archive({}).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entry_count, 0u);
    EXPECT_EQ(archive->first_entry, nullptr);
    EXPECT_EQ(archive->names, nullptr);
    EXPECT_EQ(archive->names_length, 0u);
    EXPECT_EQ(archive->handle, stream.source());

    // Non-null, non-zero starting values, so the test only passes if lzx_names overwrites both
    // outputs with null and 0.
    const char *names = "sentinel";
    uint32_t length = 99;
    EXPECT_EQ(lzx_names(archive.get(), &names, &length), LZX_OK);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(length, 0u);
    // With no members, no name list was grown or trimmed, so realloc was never called.
    EXPECT_EQ(heap.realloc_sizes.size(), 0u);
}

TEST_F(catalogue_test, EntriesCarryEveryHeaderField)
{
    member first = stored("docs/readme.txt", "hello");
    first.comment = "a comment";
    first.attributes = 0x81;
    first.version = 12;
    first.host_system = 20;
    first.date = 0x89ABCDEFu;
    first.spare = {1, 2, 3, 4};
    member second = normal("b", to_bytes("xyzzy"));
    second.host_system = 0;
    archive_image image = build_archive({first, second});
    memory_stream stream(image.data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entry_count, 2u);
    auto entries = entries_of(archive.get());
    ASSERT_EQ(entries.size(), 2u);

    const lzx_entry &a = *entries[0];
    EXPECT_STREQ(a.name, "docs/readme.txt");
    EXPECT_STREQ(a.comment, "a comment");
    EXPECT_EQ(a.handle, stream.source());
    EXPECT_EQ(a.packed_size, 5u);
    EXPECT_EQ(a.unpacked_size, 5u);
    EXPECT_EQ(a.data_crc, crc_of(to_bytes("hello")));
    EXPECT_EQ(a.date, 0x89ABCDEFu);
    EXPECT_EQ(a.header_offset, image.header_offsets[0]);
    // 31 bytes of fixed header, then the 15 bytes of "docs/readme.txt", then the 9 bytes of "a
    // comment".
    EXPECT_EQ(a.data_offset, image.header_offsets[0] + 31 + 15 + 9);
    // Host byte 20 maps to LZX_HOST_UNIX, following the table in HostSystemByteMapsToHostCodes
    // below.
    EXPECT_EQ(a.host_system, LZX_HOST_UNIX);
    EXPECT_EQ(a.method, LZX_METHOD_STORE);
    EXPECT_EQ(a.merged, 0);
    EXPECT_EQ(a.attributes, 0x81);
    EXPECT_EQ(a.version, 12);
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_EQ(a.next, entries[1]);

    const lzx_entry &b = *entries[1];
    EXPECT_EQ(b.header_offset, image.header_offsets[1]);
    EXPECT_EQ(b.method, LZX_METHOD_NORMAL);
    EXPECT_EQ(b.host_system, LZX_HOST_MSDOS);
    // A member without a comment gets an empty string, not null.
    EXPECT_STREQ(b.comment, "");
    EXPECT_EQ(b.prev, entries[0]);
    EXPECT_EQ(b.next, nullptr);
}

TEST_F(catalogue_test, NameListHoldsEachNameAndOneMoreNul)
{
    memory_stream stream(build_archive({stored("a", ""), stored("bc", "")}).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    const char *names = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(lzx_names(archive.get(), &names, &length), LZX_OK);
    // 6 = "a" and its NUL (2), plus "bc" and its NUL (3), plus the closing NUL (1).
    ASSERT_EQ(length, 6u);
    EXPECT_EQ(std::string(names, length), std::string("a\0bc\0\0", 6));
    // Room for a longest name first, then the list trimmed to its length.
    EXPECT_EQ(heap.realloc_sizes, (std::vector<uint32_t>{256, 6}));
    // The length output may be null when only the list is wanted.
    EXPECT_EQ(lzx_names(archive.get(), &names, nullptr), LZX_OK);
}

TEST_F(catalogue_test, NamesRequireArchiveAndDestination)
{
    memory_stream stream(build_archive({stored("a", "")}).data);
    open_archive archive = open_or_fail(stream);
    const char *names = nullptr;
    EXPECT_EQ(lzx_names(nullptr, &names, nullptr), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_names(archive.get(), nullptr, nullptr), LZX_BAD_ARGUMENT);
    // Closing a null archive is exercised here; the test only passes if the call returns.
    lzx_close(nullptr);
}

TEST_F(catalogue_test, LongNameAndCommentKeepTheirLimits)
{
    member m = stored(std::string(255, 'n'), "data");
    // A 200-byte comment, of which only the first 128 bytes are expected to be kept.
    m.comment = std::string(128, 'k') + std::string(72, 'z');
    memory_stream stream(build_archive({m}).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    const lzx_entry &e = *archive->first_entry;
    EXPECT_EQ(std::string(e.name), std::string(255, 'n'));
    EXPECT_EQ(std::string(e.comment), std::string(128, 'k'));
    // The on-disk layout still spans the whole 200-byte comment: 31 + 255 + 200 bytes, even though
    // the entry keeps only 128 of them.
    EXPECT_EQ(e.data_offset - e.header_offset, 31u + 255 + 200);
    // 257 = the 255-byte name, its NUL and the closing NUL.
    EXPECT_EQ(archive->names_length, 257u);
}

TEST_F(catalogue_test, NameWithNulIsCutThereInTheList)
{
    memory_stream stream(build_archive({stored(std::string("ab\0c", 4), "x")}).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    EXPECT_STREQ(archive->first_entry->name, "ab");
    // The name is cut at its embedded NUL, so "c" appears neither in the entry's name nor in the
    // list.
    EXPECT_EQ(std::string(archive->names, archive->names_length), std::string("ab\0\0", 4));
}

TEST_F(catalogue_test, GroupOffsetsFollowPackedSizesNotFlags)
{
    auto group = merged_group({{"a", bytes(3, 'a')}, {"b", bytes(5, 'b')}, {"c", bytes(7, 'c')}});
    member unflagged = stored("d", bytes(11, 'd'));
    unflagged.packed.clear();
    unflagged.packed_size = 0; // no data, no flag: still adds to the sum
    auto members = concat(group, {stored("after", "z"), unflagged, stored("e", "ee")});
    memory_stream stream(build_archive(members).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    std::vector<uint32_t> offsets, merged;
    for (const lzx_entry *e : entries_of(archive.get())) {
        offsets.push_back(e->group_offset);
        merged.push_back(static_cast<uint32_t>(e->merged));
    }
    // a, b and c get 0, 3 and 3 + 5 = 8. Then e gets 11, because d, flagged as not merged and with
    // no packed data, still adds its 11 bytes.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 3, 8, 0, 0, 11}));
    EXPECT_EQ(merged, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0}));
}

TEST_F(catalogue_test, HostSystemByteMapsToHostCodes)
{
    for (int byte = 0; byte < 256; byte++) {
        member m = stored("h", "");
        m.host_system = static_cast<uint8_t>(byte);
        memory_stream stream(build_archive({m}).data);
        open_archive archive = open_or_fail(stream);
        ASSERT_TRUE(archive);
        // Only bytes 0, 1, 2, 10 and 20 have their own codes; every other byte value maps to
        // LZX_HOST_UNKNOWN.
        int32_t expected = byte == 0    ? LZX_HOST_MSDOS
                           : byte == 1  ? LZX_HOST_WINDOWS
                           : byte == 2  ? LZX_HOST_OS2
                           : byte == 10 ? LZX_HOST_AMIGA
                           : byte == 20 ? LZX_HOST_UNIX
                                        : LZX_HOST_UNKNOWN;
        EXPECT_EQ(archive->first_entry->host_system, expected) << byte;
    }
}

TEST_F(catalogue_test, UnsupportedPackModeFailsTheWholeOpen)
{
    for (int mode = 0; mode < 256; mode++) {
        member bad = stored("bad", "x");
        bad.pack_mode = static_cast<uint8_t>(mode);
        // Only pack modes 0 and 2 are accepted. Any other mode in the second member fails the
        // open, even though the first member is well formed.
        lzx_status expected = mode == 0 || mode == 2 ? LZX_OK : LZX_BAD_FORMAT;
        open_expecting(build_archive({stored("good", "y"), bad}).data, expected);
    }
}

TEST_F(catalogue_test, BadHeaderCrcOnAnyChangedByte)
{
    member a = stored("first", "one");
    member b = stored("second", "two");
    b.comment = "note";
    archive_image image = build_archive({a, b});
    // Every byte of the second header, name and comment but the two
    // lengths that move the rest: the bytes not examined and the pack
    // mode are covered as well.
    uint32_t start = image.header_offsets[1];
    // Spans the 31-byte fixed header, the 6 bytes of "second" and the 4 bytes of "note".
    for (uint32_t i = start; i < start + 31 + 6 + 4; i++) {
        if (i == start + 14 || i == start + 30)
            continue;
        bytes changed = image.data;
        // Flipping one bit in any of these bytes must be caught by the header CRC check.
        changed[i] ^= 0x40;
        open_expecting(changed, LZX_DATA_ERROR);
    }
    member flagged = a;
    flagged.bad_header_crc = true;
    open_expecting(build_archive({flagged}).data, LZX_DATA_ERROR);
}

TEST_F(catalogue_test, EmptyNameIsRefusedBeforeItIsRead)
{
    member nameless = stored("", "x");
    memory_stream stream(build_archive({nameless}).data);
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(stream.source(), &archive), LZX_BAD_FORMAT);
    // Only the 10-byte archive header and the first 31-byte entry header are read. A name length
    // of 0 is refused before any name bytes are requested.
    EXPECT_EQ(stream.read_counts, (std::vector<uint32_t>{10, 31}));
    EXPECT_EQ(stream.open_handles, 0);
}

// Cutting an archive at any byte: cuts inside an entry's header, name or
// comment are read errors; cuts at or after the end of an entry's packed
// data leave a catalogue of the entries before the cut (the seek to the
// next header fails or the header read finds the end).
TEST_F(catalogue_test, TruncatedArchiveAtEveryLength)
{
    member commented = normal("dir/two", to_bytes("second member"));
    commented.comment = "c";
    std::vector<member> members = {stored("one", "first"), commented, stored("three", "")};
    archive_image image = build_archive(members);
    // An entry's data starts 31 bytes after its header, plus the lengths of its name and comment.
    std::vector<uint32_t> data_offsets;
    for (size_t k = 0; k < members.size(); k++)
        data_offsets.push_back(image.header_offsets[k] + 31 +
                               static_cast<uint32_t>(members[k].name.size() +
                                                     members[k].comment.size()));

    for (uint32_t length = 0; length <= image.data.size(); length++) {
        // Below 10 bytes even the archive header is incomplete.
        lzx_status expected = length < 10 ? LZX_IO_ERROR : LZX_OK;
        uint32_t complete = 0;
        for (size_t k = 0; k < members.size() && expected == LZX_OK; k++) {
            // An entry counts once the cut reaches its data offset, whether or not its data is
            // there. For example, "one" has its header at 10 and its data at 10 + 31 + 3 = 44, so
            // a cut at 44 gives a catalogue of one entry. A cut strictly inside a header, name or
            // comment is a read error.
            if (length >= data_offsets[k])
                complete++;
            else if (length > image.header_offsets[k])
                expected = LZX_IO_ERROR;
        }
        memory_stream stream(bytes(image.data.begin(), image.data.begin() + length));
        lzx_archive *archive = nullptr;
        ASSERT_EQ(lzx_open(stream.source(), &archive), expected) << "cut at " << length;
        if (expected == LZX_OK) {
            EXPECT_EQ(archive->entry_count, complete) << "cut at " << length;
            lzx_close(archive);
        }
        EXPECT_EQ(stream.open_handles, 0);
    }
}

TEST_F(catalogue_test, TrailingBytesAreReadAsAnotherHeader)
{
    bytes image = build_archive({stored("a", "x")}).data;
    for (uint32_t extra = 1; extra <= 30; extra++) {
        bytes longer = image;
        // 1 to 30 extra bytes make a header shorter than 31 bytes, so reading it fails.
        longer.insert(longer.end(), extra, 0x55);
        open_expecting(longer, LZX_IO_ERROR);
    }
    bytes zeros = image;
    zeros.insert(zeros.end(), 31, 0); // a header with a name length of 0
    // Refused for the same reason as in EmptyNameIsRefusedBeforeItIsRead.
    open_expecting(zeros, LZX_BAD_FORMAT);
}

// A stream that stops giving bytes before its end (eof says so) is a read
// error wherever it stops: at a header, inside one, inside a name.
TEST_F(catalogue_test, ShortReadBeforeTheEndIsAnIoError)
{
    archive_image image = build_archive({stored("a", "x"), stored("bb", "y")});
    uint32_t second = image.header_offsets[1];
    // The stops fall at the second header, 5 bytes into it, and 32 bytes in, one byte into the
    // name "bb".
    for (uint32_t stop : {second, second + 5, second + 32}) {
        memory_stream stream(image.data);
        stream.readable_to = stop;
        lzx_archive *archive = nullptr;
        EXPECT_EQ(lzx_open(stream.source(), &archive), LZX_IO_ERROR) << stop;
        EXPECT_EQ(stream.open_handles, 0);
    }

    memory_stream lying(build_archive({stored("a", "x")}).data);
    // The stream claims it is not at its end after the last entry. The read that comes up short
    // must then be treated as an error, and eof is asked exactly once.
    lying.eof_answer = 0;
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(lying.source(), &archive), LZX_IO_ERROR);
    EXPECT_EQ(lying.calls.eof, 1);
}

TEST_F(catalogue_test, FailedSeekEndsTheCatalogueAfterTheFirstEntry)
{
    bytes image = build_archive({stored("a", "x"), stored("b", "y")}).data;
    memory_stream first(image);
    // Failing the very first seek refuses the whole open with LZX_ERROR.
    first.seeks_fail_from = 1;
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(first.source(), &archive), LZX_ERROR);
    EXPECT_EQ(first.open_handles, 0);

    memory_stream second(image);
    // Failing only the second seek keeps the first entry and ends the catalogue there.
    second.seeks_fail_from = 2;
    open_archive opened = open_or_fail(second);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->entry_count, 1u);
    EXPECT_EQ(std::string(opened->names, opened->names_length), std::string("a\0\0", 3));
}

TEST_F(catalogue_test, PackedSizeWrappingTheOffsetIsRefused)
{
    // Without the check the next header position wraps back to the first
    // header and the walk never ends.
    member looping = stored("a", "");
    // The first header sits at 10; 31 bytes of header and the 1-byte name "a" put the data at 42.
    uint32_t data_offset = 10 + 31 + 1;
    // 42 + (2^32 - 42 + 10) wraps to 10, the offset of the first header.
    looping.packed_size = 0u - data_offset + 10;
    open_expecting(build_archive({looping}).data, LZX_BAD_FORMAT);
}

TEST_F(catalogue_test, FailureAtALaterEntryLeavesNothingBehind)
{
    member third = stored("c", "z");
    third.bad_header_crc = true;
    open_expecting(build_archive({stored("a", "x"), stored("b", "y"), third}).data,
                           LZX_DATA_ERROR);
    // Confirms the failure came after the open had already taken memory, so there was something to
    // give back.
    EXPECT_GT(heap.allocations, 0u);
}

TEST_F(catalogue_test, OpenRefusesBadArgumentsAndUnreadableStreams)
{
    memory_stream stream(build_archive({}).data);
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(nullptr, &archive), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_open(stream.source(), nullptr), LZX_BAD_ARGUMENT);
    // Bad arguments are refused before the stream is ever opened.
    EXPECT_EQ(stream.calls.open, 0);

    stream.open_fails = true;
    EXPECT_EQ(lzx_open(stream.source(), &archive), LZX_IO_ERROR);
    // When the open itself fails, there is no handle to close.
    EXPECT_EQ(stream.calls.close, 0);

    // 9 bytes: one short of the 10-byte archive header.
    open_expecting(bytes{'L', 'Z', 'X', 0, 0, 0, 0, 0, 0}, LZX_IO_ERROR);
    open_expecting(bytes{'L', 'Z', 'X', 1, 0, 0, 0, 0, 0, 0}, LZX_BAD_FORMAT);
    // The magic bytes are matched case-sensitively.
    open_expecting(bytes{'l', 'z', 'x', 0, 0, 0, 0, 0, 0, 0}, LZX_BAD_FORMAT);
    // None of these refusals allocates anything.
    EXPECT_EQ(heap.allocations, 0u);
}

// Fails every allocation of an open in turn: each must give
// LZX_OUT_OF_MEMORY, close the stream and give back what was taken.
TEST_F(catalogue_test, LeakOnFailedAlloc)
{
    bytes image = build_archive(concat(merged_group({{"a", bytes(4, 1)}, {"b", bytes(2, 2)}}),
                                       {stored("c", "three")}))
                      .data;
    uint32_t failures = 0;
    // Fails the first allocation, then the second, and so on, until an open gets through with
    // nothing failed.
    for (uint32_t n = 1; n < 100; n++) {
        heap.reset();
        heap.fail_at = n;
        memory_stream stream(image);
        lzx_archive *archive = nullptr;
        lzx_status status = lzx_open(stream.source(), &archive);
        // A failed open holds no handle; a successful one holds exactly one until it is closed.
        EXPECT_EQ(stream.open_handles, 0 + (status == LZX_OK ? 1 : 0));
        if (status == LZX_OK) {
            lzx_close(archive);
            EXPECT_EQ(stream.open_handles, 0);
            break;
        }
        EXPECT_EQ(status, LZX_OUT_OF_MEMORY) << "allocation " << n;
        EXPECT_TRUE(heap.live.empty()) << "allocation " << n;
        EXPECT_TRUE(heap.errors.empty()) << "allocation " << n;
        failures++;
    }
    // The record, then per entry its block, the name list's one growth
    // (at the first entry), and its trim at the end.
    EXPECT_EQ(failures, 1u + 3 + 1 + 1);
}

} // namespace
} // namespace lzx_test
