/*
 * huffman_encode.h - length-limited canonical Huffman codes for the packer
 *
 * The decoder accepts a tree only when its code is complete, so every code
 * built here fills the code space exactly, also when a single symbol is in
 * use (a second symbol then gets the other one-bit code).
 */
#ifndef LZX_HUFFMAN_ENCODE_H
#define LZX_HUFFMAN_ENCODE_H

#include <stdint.h>

namespace lzx {

// The largest alphabet the packer codes: the main tree.
constexpr uint32_t MAX_ALPHABET = 768;

// Code lengths for `count` symbols (at most MAX_ALPHABET) from their
// frequencies, none longer than max_length. With no symbol in use every
// length is 0; otherwise the code is complete.
void build_code_lengths(const uint32_t *frequencies, uint32_t count, uint32_t max_length,
                        uint8_t *lengths);

// Canonical codes for the lengths (shortest first, by symbol within a
// length), each stored bit-reversed so that the writer can send it low bit
// first and the decoder reads it most significant bit first.
void build_codes(const uint8_t *lengths, uint32_t count, uint16_t *codes);

} // namespace lzx

#endif
