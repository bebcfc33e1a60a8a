/*
 * writer_source.cpp - members read from a source in pieces
 *
 * An entry header comes before its data and holds the data's CRC and its
 * packed size, and the sink takes every byte once, in order. So a member
 * that comes in pieces is read first to learn them: its pieces go through
 * the stream packer, whose output is held up to the hold's size
 * and counted beyond. Then the header goes out, and after it either the
 * held stream, or (when it did not fit) the stream made again from a
 * second reading, or (when packing did not make the member smaller) the
 * bytes of a second reading as they are. The packer is deterministic, so
 * the second stream is the first one again, unless the source changed in
 * between: the second reading is checked against the first's CRC, size
 * and packed size.
 */
#include <string.h>

#include "internal.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "writer_parts.h"

namespace {

using namespace lzx_writer_parts;

constexpr uint32_t PIECE = 1u << 16;

// The memory of one call, from the library's table.
struct source_buffers {
    uint8_t *piece = nullptr;
    uint8_t *held = nullptr; // the first reading's packed bytes
    void *workspace = nullptr;
    uint32_t workspace_size = 0;
    uint32_t held_size = 0;
    uint32_t hold = 0;

    bool take(bool packing, int32_t level, uint32_t hold_size)
    {
        piece = static_cast<uint8_t *>(lzx_state.mem->alloc(PIECE));
        if (!packing)
            return piece != nullptr;
        workspace_size = lzx_stream_workspace_size(level);
        workspace = lzx_state.mem->alloc(workspace_size);
        hold = hold_size;
        held = static_cast<uint8_t *>(lzx_state.mem->alloc(hold));
        return piece != nullptr && workspace != nullptr && held != nullptr;
    }

    ~source_buffers()
    {
        if (piece != nullptr)
            lzx_state.mem->free(piece, PIECE);
        if (held != nullptr)
            lzx_state.mem->free(held, hold);
        if (workspace != nullptr)
            lzx_state.mem->free(workspace, workspace_size);
    }
};

// What one reading found.
struct reading {
    uint64_t size = 0;
    uint32_t crc = 0;
    uint64_t packed = 0; // when packing
    bool failed = false;
};

// Where the packed bytes go: held (first reading) or to the sink.
struct packed_out {
    lzx_writer *w;
    source_buffers *buffers; // null: straight to the sink
    uint64_t count;
};

void take_packed(void *context, const uint8_t *data, uint32_t n)
{
    packed_out &out = *static_cast<packed_out *>(context);
    if (out.buffers == nullptr) {
        put_bytes(out.w, data, n);
    } else if (out.count + n <= out.buffers->hold) {
        memcpy(out.buffers->held + out.count, data, n);
        out.buffers->held_size = static_cast<uint32_t>(out.count + n);
    }
    out.count += n;
}

// Reads the source to its end: CRC and size, and through `stream` (may be
// null) or straight to the sink (`copy`).
reading read_all(lzx_writer *w, const lzx_member_source *source, source_buffers &b, lzx_stream *stream,
                 bool copy)
{
    reading r;
    for (;;) {
        const uint32_t n = source->read(source->context, b.piece, PIECE);
        if (n == 0)
            break;
        if (n == LZX_SOURCE_FAILED || n > PIECE || r.size + n >= UINT32_MAX) {
            r.failed = n == LZX_SOURCE_FAILED || n > PIECE;
            r.size += n == LZX_SOURCE_FAILED ? 0 : n;
            break;
        }
        r.crc = lzx_crc32(b.piece, n, r.crc);
        r.size += n;
        if (stream != nullptr)
            lzx_stream_write(stream, b.piece, n);
        if (copy && !put_bytes(w, b.piece, n))
            break;
    }
    if (stream != nullptr && !r.failed && r.size < UINT32_MAX)
        r.packed = lzx_stream_finish(stream);
    return r;
}

reading pack_reading(lzx_writer *w, const lzx_member_source *source, source_buffers &b,
                     bool hold)
{
    packed_out out{w, hold ? &b : nullptr, 0};
    lzx_stream *stream = lzx_stream_begin(b.workspace, level(w), take_packed, &out);
    return read_all(w, source, b, stream, false);
}

bool same(const reading &a, const reading &b)
{
    return !b.failed && a.size == b.size && a.crc == b.crc && a.packed == b.packed;
}

} // namespace

extern "C" lzx_status lzx_writer_add_source(lzx_writer *w, const lzx_member *member,
                                            const lzx_member_source *source)
{
    if (w == nullptr || member == nullptr || member->name == nullptr || source == nullptr ||
        source->read == nullptr || source->rewind == nullptr)
        return LZX_BAD_ARGUMENT;
    if (failure(w) != LZX_OK)
        return failure(w);
    if (!member_fits(member))
        return LZX_BAD_FORMAT;
    lzx_status status = close_group(w);
    if (status != LZX_OK)
        return status;

    const bool packing = !store_only(w);
    source_buffers b;
    if (!b.take(packing, level(w), source_hold(w)))
        return LZX_OUT_OF_MEMORY;
    const reading first = packing ? pack_reading(w, source, b, true)
                                  : read_all(w, source, b, nullptr, false);
    if (first.failed)
        return LZX_DATA_ERROR;
    if (first.size >= UINT32_MAX)
        return LZX_BAD_FORMAT;
    const uint32_t size = static_cast<uint32_t>(first.size);

    const bool packed = first.packed != 0 && first.packed < size;
    const bool held = packed && first.packed <= b.hold;
    if (!held && size != 0 && !source->rewind(source->context))
        return LZX_DATA_ERROR;
    if (!put_header(w, member, size, first.crc, packed ? static_cast<uint32_t>(first.packed) : 0))
        return failure(w);
    if (held) {
        put_bytes(w, b.held, b.held_size);
        return failure(w);
    }
    if (size == 0)
        return failure(w);
    reading again = packed ? pack_reading(w, source, b, false)
                           : read_all(w, source, b, nullptr, true);
    if (!packed)
        again.packed = first.packed;
    if (failure(w) != LZX_OK)
        return failure(w);
    if (!same(first, again)) {
        fail(w, LZX_DATA_ERROR);
        return LZX_DATA_ERROR;
    }
    return LZX_OK;
}
