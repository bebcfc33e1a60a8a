// Set-up, tear-down, the signature check and the CRC-32 they rely on.
#include "archive_test.h"
#include "internal.h"

#include <string>
#include <vector>

namespace lzx_test {
namespace {

// The heap and I/O table counters are shared globals that every lzx_init updates, so each test
// starts them from zero.
class state_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap.reset();
        io_table = io_table_state();
    }
};

// Either null table is refused before any init slot is called, so neither counter moves.
TEST_F(state_test, InitRejectsNullTablesWithoutCallingSlots)
{
    EXPECT_EQ(lzx_init(nullptr, &counting_mem), LZX_BAD_ARGUMENT);
    EXPECT_EQ(lzx_init(&memory_io, nullptr), LZX_BAD_ARGUMENT);
    EXPECT_EQ(io_table.init_calls, 0);
    EXPECT_EQ(heap.init_calls, 0);
}

TEST_F(state_test, FailedIoInitSkipsMemoryInit)
{
    // I/O init results 0, 2 and -1 each count as failure. lzx_init then stops before the memory
    // init and shuts nothing down.
    for (int32_t result : {0, 2, -1}) {
        // Reset inside the loop, so each result is counted from zero.
        io_table = io_table_state();
        heap.reset();
        io_table.init_result = result;
        EXPECT_EQ(lzx_init(&memory_io, &counting_mem), LZX_ERROR) << result;
        EXPECT_EQ(io_table.init_calls, 1);
        EXPECT_EQ(heap.init_calls, 0);
        EXPECT_EQ(io_table.shutdown_calls, 0);
    }
}

TEST_F(state_test, FailedMemoryInitShutsIoDownOnce)
{
    // When the memory init fails, the I/O side that already started is shut down exactly once, and
    // the memory side, never started, is not shut down.
    heap.init_result = 0;
    EXPECT_EQ(lzx_init(&memory_io, &counting_mem), LZX_ERROR);
    EXPECT_EQ(io_table.shutdown_calls, 1);
    EXPECT_EQ(heap.shutdown_calls, 0);
}

TEST_F(state_test, RepeatedInitRunsBothInitsAgainAndShutsNothingDown)
{
    // A second lzx_init while already set up calls both init slots again without shutting anything
    // down first. A single lzx_shutdown afterwards shuts each side down once.
    EXPECT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    EXPECT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    EXPECT_EQ(io_table.init_calls, 2);
    EXPECT_EQ(heap.init_calls, 2);
    EXPECT_EQ(io_table.shutdown_calls + heap.shutdown_calls, 0);

    lzx_shutdown();
    EXPECT_EQ(io_table.shutdown_calls, 1);
    EXPECT_EQ(heap.shutdown_calls, 1);
}

struct signature_case {
    std::string content;
    lzx_status expected;
};

class signature_test : public archive_test,
                       public ::testing::WithParamInterface<signature_case> {};

// lzx_check opens the source, reads one 4-byte block without seeking, and closes it whatever the
// result, leaving no handle open.
TEST_P(signature_test, ReadsFourBytesAndAlwaysCloses)
{
    const signature_case &c = GetParam();
    memory_stream stream(to_bytes(c.content));
    EXPECT_EQ(lzx_check(stream.source()), c.expected);
    EXPECT_EQ(stream.calls.open, 1);
    EXPECT_EQ(stream.calls.close, 1);
    EXPECT_EQ(stream.open_handles, 0);
    EXPECT_EQ(stream.calls.seek, 0);
    EXPECT_EQ(stream.read_counts, std::vector<uint32_t>{4});
}

// The signature is "LZX" followed by a zero byte, and later bytes are ignored. A source shorter
// than four bytes is an I/O error, not a format error, and case matters. The two-argument string
// constructor keeps the embedded zero that a plain literal would end at.
INSTANTIATE_TEST_SUITE_P(
    Signatures, signature_test,
    ::testing::Values(signature_case{std::string("LZX\0", 4), LZX_OK},
                      signature_case{std::string("LZX\0garbage", 11), LZX_OK},
                      signature_case{"", LZX_IO_ERROR},
                      signature_case{"LZX", LZX_IO_ERROR},
                      signature_case{"LZX\x01", LZX_BAD_FORMAT},
                      signature_case{"LZX ", LZX_BAD_FORMAT},
                      signature_case{std::string("lzx\0", 4), LZX_BAD_FORMAT},
                      signature_case{std::string("LZH\0", 4), LZX_BAD_FORMAT}));

// A source that fails to open is never closed, and a null source gives the same I/O error.
TEST_F(archive_test, CheckOfUnopenableSourceClosesNothing)
{
    memory_stream stream(to_bytes(std::string("LZX\0", 4)));
    stream.open_fails = true;
    EXPECT_EQ(lzx_check(stream.source()), LZX_IO_ERROR);
    EXPECT_EQ(stream.calls.close, 0);
    EXPECT_EQ(lzx_check(nullptr), LZX_IO_ERROR);
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789"; a third argument of 0 starts a
// fresh CRC.
TEST(crc32, MatchesTheStandardCheckValue)
{
    const std::string digits = "123456789";
    EXPECT_EQ(lzx_crc32(digits.data(), 9, 0), 0xCBF43926u);
    EXPECT_EQ(lzx_crc32("a", 1, 0), 0xE8B7BE43u);
}

TEST(crc32, ContinuesOverFurtherBytes)
{
    const std::string digits = "123456789";
    // The third argument carries the CRC of earlier bytes. Feeding the 4-byte result into the
    // remaining 5 bytes must give the one-pass value.
    uint32_t first = lzx_crc32(digits.data(), 4, 0);
    EXPECT_EQ(lzx_crc32(digits.data() + 4, 5, first), 0xCBF43926u);
}

// Every way the CRC can take (slice-by-8, and carry-less-multiply folding
// where the processor has it) against the plain bit-by-bit definition, at
// every start alignment and every length around the eight-byte steps, the
// 64-byte folding minimum and its 16- and 64-byte steps, so a slip in one
// of the slice tables, a folding constant or the head/tail split shows.
TEST(crc32, EveryWayAgreesWithBitByBitAtEveryAlignmentAndLength)
{
    // The reference processes one bit per round with the reflected polynomial 0xEDB88320 and
    // inverts before and after, the convention that lets a result be passed back in as the
    // starting value.
    auto bitwise = [](const uint8_t *p, size_t n, uint32_t crc) {
        uint32_t value = ~crc;
        for (size_t i = 0; i < n; i++) {
            value ^= p[i];
            for (int round = 0; round < 8; round++)
                value = (value >> 1) ^ ((value & 1u) != 0 ? 0xEDB88320u : 0u);
        }
        return ~value;
    };
    struct way {
        const char *name;
        uint32_t (*crc)(const void *, uint32_t, uint32_t);
    };
    std::vector<way> ways = {{"lzx_crc32", lzx_crc32}, {"slice-by-8", lzx_crc32_slice_by_8}};
    // Folding is tested only where the processor reports carry-less multiply; otherwise a note is
    // printed and the other ways still run.
    if (lzx_crc32_can_fold())
        ways.push_back({"folding", lzx_crc32_folding});
    else
        std::printf("this processor has no carry-less multiply: folding not tested\n");

    std::vector<uint8_t> bytes(70000);
    uint32_t seed = 12345;
    for (auto &b : bytes)
        b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (const auto &w : ways) {
        // Starts 0 to 15 cover every alignment modulo 16, and lengths 0 to 300 cross the 8-, 16-
        // and 64-byte steps many times. The nonzero seed exercises the inversion.
        for (uint32_t start = 0; start < 16; start++)
            for (uint32_t length = 0; length <= 300; length++)
                ASSERT_EQ(w.crc(&bytes[start], length, 0x5A5A5A5Au),
                          bitwise(&bytes[start], length, 0x5A5A5A5Au))
                    << w.name << ", start " << start << ", length " << length;
        // Long runs from an unaligned start take many folding steps, around 4096 and beyond 65536.
        for (uint32_t length : {4095u, 4096u, 65536u + 13, 69999u})
            ASSERT_EQ(w.crc(&bytes[1], length, 0), bitwise(&bytes[1], length, 0))
                << w.name << ", length " << length;
    }
}

TEST(crc32, EmptyInputReturnsTheGivenValue)
{
    // With zero length the pointer may be null, and the given value comes back unchanged.
    EXPECT_EQ(lzx_crc32(nullptr, 0, 0), 0u);
    EXPECT_EQ(lzx_crc32(nullptr, 0, 0x12345678u), 0x12345678u);
}

} // namespace
} // namespace lzx_test
