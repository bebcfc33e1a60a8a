/*
 * comment.cpp - a member's whole comment, read again from its entry header
 *
 * The catalogue keeps the first 128 bytes of each comment, as lzx_entry
 * has room for; the header says how long the comment is and where, behind
 * the name, it stands.
 */
#include "entry_header.h"
#include "internal.h"
#include "lzx_unpack.h"

extern "C" lzx_status lzx_read_comment(const lzx_entry *member, char comment[256],
                                       uint32_t *length)
{
    static_assert(LZX_MAX_COMMENT < 256, "a comment and its NUL fit the caller's room");
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (member == nullptr || comment == nullptr || length == nullptr)
        return LZX_BAD_ARGUMENT;
    const lzx_io &io = *lzx_state.io;
    uint8_t header[LZX_ENTRY_HEADER_SIZE];
    if (io.seek(member->handle, member->header_offset) != 1 ||
        io.read(member->handle, header, sizeof header) != sizeof header)
        return LZX_IO_ERROR;
    const uint32_t comment_length = header[FIELD_COMMENT_LENGTH];
    const uint64_t comment_at =
        uint64_t{member->header_offset} + LZX_ENTRY_HEADER_SIZE + header[FIELD_NAME_LENGTH];
    if (comment_at + comment_length != member->data_offset)
        return LZX_DATA_ERROR;
    if (io.seek(member->handle, static_cast<uint32_t>(comment_at)) != 1 ||
        io.read(member->handle, comment, comment_length) != comment_length)
        return LZX_IO_ERROR;
    comment[comment_length] = '\0';
    *length = comment_length;
    return LZX_OK;
}
