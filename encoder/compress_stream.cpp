/*
 * compress_stream.cpp - packing an input that arrives in pieces
 *
 * The input gathers in a window. Once the window is full, every chunk with
 * LOOKAHEAD bytes behind it is parsed and every block that ends is sent,
 * exactly as lzx_compress would, and the window slides down: it keeps the
 * block being gathered, the 64 KiB its matches may reach back to, and the
 * bytes not parsed yet. It slides by whole multiples of 64 KiB, so that
 * the match finders' links, kept by position modulo 64 KiB, stay where
 * they are while the positions in them move down by the same amount.
 *
 * Packed bytes go out after each block, as whole 16-bit words; the bits of
 * a word not yet full wait for the next block or for the end.
 */
#include <new>
#include <string.h>

#include "encoder.h"
#include "lzx_encoder.h"

using namespace lzx;

struct lzx_stream {
    encoder e;
    block_loop loop;
    bit_writer out;
    uint8_t *window;
    uint64_t taken; // input bytes so far
    uint64_t sent;  // packed bytes so far
    lzx_stream_output output;
    void *context;
};

namespace {

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// The packed bytes of one block, at most: a block is at most
// MAX_BLOCK_BYTES of input.
uint32_t packed_room() { return lzx_compress_bound(MAX_BLOCK_BYTES, 0); }

struct stream_layout {
    size_t encoder, window, packed, total;
};

stream_layout stream_layout_for(int32_t level)
{
    stream_layout l{};
    l.encoder = align8(sizeof(lzx_stream));
    l.window = align8(l.encoder + workspace_bytes(level));
    l.packed = align8(l.window + LZX_STREAM_WINDOW);
    l.total = align8(l.packed + packed_room());
    return l;
}

void drain(void *context)
{
    lzx_stream &s = *static_cast<lzx_stream *>(context);
    const uint32_t n = s.out.take();
    if (n != 0)
        s.output(s.context, s.out.data(), n);
    s.sent += n;
}

// Packs what the window allows, then slides it down to make room.
void advance(lzx_stream &s)
{
    encoder &e = s.e;
    block_loop &b = s.loop;
    run_blocks(e, s.out, b, false, drain, &s);
    // The window holds at most a block of MAX_BLOCK_BYTES, a chunk and
    // LOOKAHEAD beyond the 64 KiB the matches look back, so this frees
    // over a third of it.
    const uint32_t needed_from = b.block_start;
    const uint32_t by = needed_from > WINDOW_SIZE ? (needed_from - WINDOW_SIZE) & ~WINDOW_MASK : 0;
    if (by == 0)
        return;
    memmove(s.window, s.window + by, e.in_size - by);
    e.in_size -= by;
    b.pos -= by;
    b.block_start -= by;
    if (e.params.parser == parser_kind::optimal)
        e.tree.slide(by);
    else
        e.chain.slide(by, e.in_size);
}

} // namespace

extern "C" uint32_t lzx_stream_workspace_size(int32_t level)
{
    return static_cast<uint32_t>(stream_layout_for(valid_level(level)).total);
}

extern "C" lzx_stream *lzx_stream_begin(void *workspace, int32_t level,
                                        lzx_stream_output output, void *context)
{
    if (workspace == nullptr || output == nullptr)
        return nullptr;
    level = valid_level(level);
    const stream_layout l = stream_layout_for(level);
    auto *base = static_cast<uint8_t *>(workspace);
    auto *s = new (workspace) lzx_stream{encoder{}, block_loop{},
                                         bit_writer(base + l.packed, packed_room()),
                                         base + l.window, 0, 0, output, context};
    set_up(s->e, base + l.encoder, level, s->window, 0, 0, LZX_BLOCK_CHOOSE);
    return s;
}

extern "C" void lzx_stream_write(lzx_stream *s, const uint8_t *data, uint32_t count)
{
    encoder &e = s->e;
    while (count != 0) {
        if (e.in_size == LZX_STREAM_WINDOW)
            advance(*s);
        const uint32_t room = LZX_STREAM_WINDOW - e.in_size;
        const uint32_t n = count < room ? count : room;
        memcpy(s->window + e.in_size, data, n);
        e.in_size += n;
        e.chain.extend(e.in_size);
        s->taken += n;
        data += n;
        count -= n;
    }
}

extern "C" uint64_t lzx_stream_finish(lzx_stream *s)
{
    if (s->taken == 0)
        return 0;
    run_blocks(s->e, s->out, s->loop, true, drain, s);
    if (s->loop.held_count != 0)
        send_held(s->e, s->out, s->loop);
    s->out.finish();
    drain(s);
    return s->sent;
}
