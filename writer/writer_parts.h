/*
 * writer_parts.h - what the writer's files share
 *
 * writer.cpp keeps the writer's record and writes entries; writer_source.cpp
 * adds the members that come from a source, through these.
 */
#ifndef LZX_WRITER_PARTS_H
#define LZX_WRITER_PARTS_H

#include "lzx_writer.h"

namespace lzx_writer_parts {

// Whether the member's name and comment fit an entry header.
bool member_fits(const lzx_member *member);

// Writes the merged group still open, if any; the writer's status after.
lzx_status close_group(lzx_writer *w);

// Writes to the sink, unless it failed before; false once it has.
bool put_bytes(lzx_writer *w, const void *data, uint32_t count);

// The member's entry header, name and comment: stored when packed_size is
// 0, else packed alone into packed_size bytes.
bool put_header(lzx_writer *w, const lzx_member *member, uint32_t size, uint32_t data_crc,
                uint32_t packed_size);

lzx_status failure(const lzx_writer *w);
void fail(lzx_writer *w, lzx_status status);
int32_t level(const lzx_writer *w);
bool store_only(const lzx_writer *w);
uint32_t source_hold(const lzx_writer *w);

} // namespace lzx_writer_parts

#endif
