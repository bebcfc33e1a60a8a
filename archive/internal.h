/*
 * internal.h - what the library's own files share and its users never see
 *
 * The process-wide state is three values written only by lzx_init: the
 * two tables are kept by pointer (the caller keeps them valid), and every
 * other operation tests the flag before it touches either.
 */
#ifndef LZX_INTERNAL_H
#define LZX_INTERNAL_H

#include "lzx.h"

struct lzx_library_state {
    const lzx_io *io;
    const lzx_mem *mem;
    int32_t initialized;
};

extern lzx_library_state lzx_state;

/* Archive layout sizes. */
constexpr uint32_t LZX_ARCHIVE_HEADER_SIZE = 10;
constexpr uint32_t LZX_ENTRY_HEADER_SIZE = 31;
constexpr uint32_t LZX_COMMENT_KEPT = 128; /* bytes of a comment the entry keeps */

/* Fills archive->entry_count, names, names_length and first_entry from the
 * entry headers behind the archive header; on failure releases what it
 * built and leaves the archive untouched. */
lzx_status lzx_read_catalogue(lzx_archive *archive);

inline uint32_t lzx_read_le32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline uint32_t lzx_read_be32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

/* The two ways lzx_crc32 takes, for the tests: slice-by-8 everywhere,
 * and carry-less-multiply folding, to be called only where
 * lzx_crc32_can_fold() says the processor has it (without it compiled in,
 * the folding way is slice-by-8). */
uint32_t lzx_crc32_slice_by_8(const void *data, uint32_t length, uint32_t crc);
uint32_t lzx_crc32_folding(const void *data, uint32_t length, uint32_t crc);
int lzx_crc32_can_fold();

/* Unpacks `packed_size` bytes of packed data by `method` into output,
 * writing at most `room` bytes, and returns the bytes the data yields:
 * a stored member's packed size, or what the decoder produced. */
uint32_t lzx_unpack_bytes(int32_t method, const uint8_t *packed, uint32_t packed_size,
                          uint8_t *output, uint32_t room);

/* "LZX" and a zero byte, tested the same way by lzx_check and lzx_open. */
inline bool lzx_has_signature(const uint8_t *bytes)
{
    return bytes[0] == 0x4C && bytes[1] == 0x5A && bytes[2] == 0x58 && bytes[3] == 0x00;
}

/* The archive header is read where open left the stream: at its start. */
inline lzx_status lzx_check_archive_header(lzx_handle handle)
{
    uint8_t header[LZX_ARCHIVE_HEADER_SIZE];
    if (lzx_state.io->read(handle, header, sizeof header) != sizeof header)
        return LZX_IO_ERROR;
    return lzx_has_signature(header) ? LZX_OK : LZX_BAD_FORMAT;
}

#endif /* LZX_INTERNAL_H */
