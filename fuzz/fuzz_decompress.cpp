// Fuzzes the decoder, differentially. The input's first three bytes give
// the expected size (up to 128 KiB: two windows), the rest is the packed
// stream. Source
// and destination are exactly sized heap blocks, so any access outside
// them is a sanitizer finding. The fast decoder, in both copies of its
// fast loop (generic and BMI2), must give the plain reference decoder's
// count and bytes, and no count may lie more than one match past the
// destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "lzx_codec.h"
#include "lzx_decode.h"
#include "reference_decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > UINT32_MAX)
        return 0;
    uint32_t expected = (data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16) & 0x1FFFF;
    if (expected == 0)
        expected = 1;
    auto source_length = static_cast<uint32_t>(size - 3);
    auto source = std::make_unique<uint8_t[]>(source_length);
    std::memcpy(source.get(), data + 3, source_length);
    // Not cleared: both decoders must write every byte of the destination.
    std::unique_ptr<uint8_t[]> fast(new uint8_t[expected]);
    std::unique_ptr<uint8_t[]> plain(new uint8_t[expected]);

    uint32_t reference =
        lzx_reference::reference_decompress(source.get(), plain.get(), source_length, expected);
    // Both copies of the fast loop: generic, and BMI2 where the processor
    // has it.
    for (int generic : {1, 0}) {
        lzx_decode_force_generic(generic);
        uint32_t count = lzx_decompress(source.get(), fast.get(), source_length, expected);
        if (count != reference || std::memcmp(fast.get(), plain.get(), expected) != 0)
            std::abort();
        if (count > expected + 258)
            std::abort();
    }
    return 0;
}
