// Fuzzes the decode-table builder with all three tree shapes. Byte 0 picks
// the shape, the next bytes are the code lengths (missing ones are 0), and
// any bytes after them fill the table beforehand, since the builder does
// not clear it. The table is an exactly sized heap block. The verdict must
// be exact, and a complete code must read back symbol for symbol; for the
// main tree's shape the decoder's own table (main_table.h) likewise.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decode_table_check.h"
#include "lzx_codec.h"
#include "main_table.h"

namespace {

struct shape {
    uint32_t symbols, table_bits;
};

constexpr shape shapes[] = {
    {LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS},
    {LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS},
    {LZX_MAIN_SYMBOLS, LZX_MAIN_TABLE_BITS},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const shape s = shapes[data[0] % 3];
    data++, size--;

    std::vector<uint8_t> lengths(s.symbols, 0);
    size_t taken = size < s.symbols ? size : s.symbols;
    std::memcpy(lengths.data(), data, taken);
    data += taken, size -= taken;

    const uint32_t capacity = LZX_DECODE_TABLE_ENTRIES(s.symbols, s.table_bits);
    auto table = std::make_unique<uint16_t[]>(capacity);
    for (uint32_t i = 0; i < capacity; i++)
        table[i] = size >= 2 ? static_cast<uint16_t>(data[(2 * i) % size] |
                                                     data[(2 * i + 1) % size] << 8)
                             : 0;

    int result = lzx_make_decode_table(s.symbols, s.table_bits, lengths.data(), table.get());
    if (result != lzx_test::expected_verdict(lengths.data(), s.symbols, s.table_bits))
        std::abort();
    if (result == 1 && lzx_test::first_unreadable_code(table.get(), capacity, s.symbols,
                                                       s.table_bits, lengths.data()) != s.symbols)
        std::abort();

    // The decoder's own main table must agree: same verdict, every code
    // read back, nothing written outside its exactly sized block.
    if (s.symbols == LZX_MAIN_SYMBOLS) {
        // Entries no code reaches stay as filled, alike in both builds.
        auto main = std::make_unique<uint32_t[]>(lzx::MAIN_TABLE_ENTRIES);
        std::memset(main.get(), 0xff, lzx::MAIN_TABLE_ENTRIES * sizeof(uint32_t));
        if (lzx::build_main_table(lengths.data(), main.get()) != result)
            std::abort();
        if (result == 1 && lzx_test::first_unreadable_main_code(main.get(), lzx::MAIN_TABLE_ENTRIES,
                                                                lengths.data()) != s.symbols)
            std::abort();
        // Built with the 64-bit loop's bias: the same entries, each low
        // field short by the bias it reports (subtable pointers as they
        // are).
        if (result == 1) {
            auto biased = std::make_unique<uint32_t[]>(lzx::MAIN_TABLE_ENTRIES);
            std::memset(biased.get(), 0xff, lzx::MAIN_TABLE_ENTRIES * sizeof(uint32_t));
            uint32_t bias = 0;
            if (lzx::build_main_table(lengths.data(), biased.get(), true, &bias) != 1)
                std::abort();
            const bool one_bit_code =
                std::find(lengths.begin(), lengths.end(), 1) != lengths.end();
            if (bias != (one_bit_code ? 0 : lzx::LOOKUP_BIAS))
                std::abort();
            for (uint32_t i = 0; i < lzx::MAIN_TABLE_ENTRIES; i++) {
                const bool pointer = (main[i] & lzx::MAIN_SUBTABLE_FLAG) != 0;
                if (biased[i] != (pointer ? main[i] : main[i] - bias))
                    std::abort();
            }
        }
    }
    return 0;
}
