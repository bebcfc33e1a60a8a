// The plain LZX decoder that the codec's fast decoder is checked against.
#ifndef LZX_REFERENCE_DECOMPRESS_H
#define LZX_REFERENCE_DECOMPRESS_H

#include <cstdint>

namespace lzx_reference {

// Same arguments and result as lzx_decompress.
uint32_t reference_decompress(const uint8_t *source, uint8_t *destination,
                              uint32_t source_length, uint32_t destination_length);

} // namespace lzx_reference

#endif
