// The plain LZX decoder that the codec's fast decoder is checked against.
#ifndef LZX_REFERENCE_DECOMPRESS_H
#define LZX_REFERENCE_DECOMPRESS_H

#include <cstdint>

namespace lzx_reference {

// What a stream is made of, for the benchmarks' description of their files.
struct symbol_counts {
    uint64_t literals = 0, matches = 0, blocks = 0, aligned_blocks = 0;
    uint64_t long_codes = 0;        // main-tree codes past the decoder's direct table
    uint64_t aligned_positions = 0; // match positions read through the aligned tree
    // Literals that come in pairs whose two codes together fit the
    // decoder's direct table, taking pairs from the front of each run.
    uint64_t paired_literals = 0;
    uint32_t unpaired_bits = 0; // the code bits of a literal still alone, else 0
};

// Same arguments and result as lzx_decompress.
uint32_t reference_decompress(const uint8_t *source, uint8_t *destination,
                              uint32_t source_length, uint32_t destination_length);

// The same, adding the symbols and blocks it decodes to *counts.
uint32_t reference_decompress_counting(const uint8_t *source, uint8_t *destination,
                                       uint32_t source_length, uint32_t destination_length,
                                       symbol_counts *counts);

} // namespace lzx_reference

#endif
