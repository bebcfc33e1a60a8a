/*
 * entry_header.h - the 31-byte entry header: its fields, its CRC, and
 * what an lzx_entry takes from it
 *
 * Shared by the catalogue (lzx_open, which refuses a bad header) and the
 * tolerant walk (which searches for good ones), so that both read a header
 * the same way. Inline, so that the catalogue compiles as it did when
 * these lived inside it.
 */
#ifndef LZX_ENTRY_HEADER_H
#define LZX_ENTRY_HEADER_H

#include <string.h>

#include "internal.h"
#include "lzx_format.h"

/* Entry header, 31 bytes. Little-endian fields except the date, which is
 * big-endian. Bytes 1, 13, 16 and 17 are not examined but are covered by
 * the header CRC like all the others. */
enum entry_header_field : uint32_t {
    FIELD_ATTRIBUTES = 0,
    FIELD_UNPACKED_SIZE = 2,  /* 4 bytes */
    FIELD_PACKED_SIZE = 6,    /* 4 bytes */
    FIELD_HOST_SYSTEM = 10,
    FIELD_PACK_MODE = 11,     /* 0 stored, 2 normal */
    FIELD_FLAGS = 12,         /* bit 0: member of a merged group */
    FIELD_COMMENT_LENGTH = 14,
    FIELD_VERSION = 15,
    FIELD_DATE = 18,          /* 4 bytes, big-endian */
    FIELD_DATA_CRC = 22,      /* 4 bytes */
    FIELD_HEADER_CRC = 26,    /* 4 bytes, zero while the CRC is computed */
    FIELD_NAME_LENGTH = 30,
};

/* The CRC the header must carry: over the header with its CRC field
 * zeroed, then the name, then the whole comment. */
inline uint32_t lzx_entry_header_crc(const uint8_t *header, const void *name,
                                     uint32_t name_length, const void *comment,
                                     uint32_t comment_length)
{
    uint8_t crc_header[LZX_ENTRY_HEADER_SIZE];
    memcpy(crc_header, header, sizeof crc_header);
    memset(crc_header + FIELD_HEADER_CRC, 0, 4);
    uint32_t crc = lzx_crc32(crc_header, sizeof crc_header, 0);
    crc = lzx_crc32(name, name_length, crc);
    return lzx_crc32(comment, comment_length, crc);
}

inline int32_t lzx_host_system_code(uint8_t byte)
{
    switch (byte) {
    case LZX_HOST_BYTE_MSDOS: return LZX_HOST_MSDOS;
    case LZX_HOST_BYTE_WINDOWS: return LZX_HOST_WINDOWS;
    case LZX_HOST_BYTE_OS2: return LZX_HOST_OS2;
    case LZX_HOST_BYTE_AMIGA: return LZX_HOST_AMIGA;
    case LZX_HOST_BYTE_UNIX: return LZX_HOST_UNIX;
    default: return LZX_HOST_UNKNOWN;
    }
}

/* The fields an entry takes from its header as they stand; the method is
 * left to lzx_pack_method, which may refuse. An lzx_entry, or the tolerant
 * walk's record of the same fields. */
template <typename Entry> inline void lzx_fill_entry_fields(const uint8_t *header, Entry &entry)
{
    entry.packed_size = lzx_read_le32(header + FIELD_PACKED_SIZE);
    entry.unpacked_size = lzx_read_le32(header + FIELD_UNPACKED_SIZE);
    entry.data_crc = lzx_read_le32(header + FIELD_DATA_CRC);
    entry.attributes = header[FIELD_ATTRIBUTES];
    entry.date = lzx_read_be32(header + FIELD_DATE);
    entry.version = header[FIELD_VERSION];
    entry.merged = (header[FIELD_FLAGS] & 1u) != 0 ? 1 : 0;
    entry.host_system = lzx_host_system_code(header[FIELD_HOST_SYSTEM]);
}

/* Pack mode 0 is stored, 2 normal; every other mode is refused. */
inline bool lzx_pack_method(const uint8_t *header, int32_t &method)
{
    switch (header[FIELD_PACK_MODE]) {
    case 0: method = LZX_METHOD_STORE; return true;
    case 2: method = LZX_METHOD_NORMAL; return true;
    default: return false;
    }
}

#endif /* LZX_ENTRY_HEADER_H */
