/*
 * memory_io.h - an lzx_io over bytes in memory, for tests
 *
 * A memory_stream is both the source handed to the library and the handle
 * its open slot returns, so every slot call lands on the stream it
 * concerns and is counted there. Knobs make the stream fail the way real
 * files and hosts do: no handle, a read that stops short at a given byte,
 * seeks that fail from a given call on, and an end-of-stream answer that
 * disagrees with the position. Seeks beyond the last byte fail, as they do
 * on a host that cannot position past a file's end.
 *
 * The init and shutdown slots have no handle; their results and counters
 * are in io_table, which a test resets.
 */
#ifndef LZX_TEST_MEMORY_IO_H
#define LZX_TEST_MEMORY_IO_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lzx.h"

namespace lzx_test {

struct io_calls {
    int open = 0, close = 0, read = 0, seek = 0, tell = 0, size = 0, eof = 0;

    int total() const { return open + close + read + seek + tell + size + eof; }
};

struct io_table_state {
    int32_t init_result = 1;
    int init_calls = 0;
    int shutdown_calls = 0;
};

inline io_table_state io_table;

class memory_stream {
public:
    explicit memory_stream(std::vector<uint8_t> content = {}) : bytes(std::move(content)) {}
    memory_stream(const memory_stream &) = delete;
    memory_stream &operator=(const memory_stream &) = delete;

    lzx_source source() { return this; }

    // Failure knobs.
    bool open_fails = false;
    uint32_t readable_to = UINT32_MAX; // reads stop short at this byte
    int seeks_fail_from = 0;           // this seek call (1 = first) and later ones fail; 0 never
    int eof_answer = -1;               // -1: the truth

    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    io_calls calls;
    int open_handles = 0;   // opens not yet closed
    int bad_closes = 0;     // closes of a handle that was not open
    std::vector<uint32_t> read_counts; // the count asked by each read

    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

namespace memory_io_slots {

inline memory_stream &stream(lzx_handle handle) { return *static_cast<memory_stream *>(handle); }

inline int32_t init() { io_table.init_calls++; return io_table.init_result; }
inline void shutdown() { io_table.shutdown_calls++; }

inline lzx_handle open(lzx_source source)
{
    if (source == nullptr)
        return nullptr;
    memory_stream &s = stream(source);
    s.calls.open++;
    if (s.open_fails)
        return nullptr;
    s.open_handles++;
    s.position = 0;
    return source;
}

inline void close(lzx_handle handle)
{
    memory_stream &s = stream(handle);
    s.calls.close++;
    if (s.open_handles == 0)
        s.bad_closes++;
    else
        s.open_handles--;
}

inline uint32_t read(lzx_handle handle, void *buffer, uint32_t count)
{
    memory_stream &s = stream(handle);
    s.calls.read++;
    s.read_counts.push_back(count);
    uint32_t end = std::min(s.size(), s.readable_to);
    uint32_t available = s.position < end ? end - s.position : 0;
    uint32_t got = std::min(count, available);
    if (got != 0)
        std::memcpy(buffer, s.bytes.data() + s.position, got);
    s.position += got;
    return got;
}

inline int32_t seek(lzx_handle handle, uint32_t offset)
{
    memory_stream &s = stream(handle);
    s.calls.seek++;
    if (s.seeks_fail_from != 0 && s.calls.seek >= s.seeks_fail_from)
        return 0;
    if (offset > s.size())
        return 0;
    s.position = offset;
    return 1;
}

inline uint32_t tell(lzx_handle handle)
{
    memory_stream &s = stream(handle);
    s.calls.tell++;
    return s.position;
}

inline uint32_t size(lzx_handle handle)
{
    memory_stream &s = stream(handle);
    s.calls.size++;
    return s.size();
}

inline int32_t eof(lzx_handle handle)
{
    memory_stream &s = stream(handle);
    s.calls.eof++;
    if (s.eof_answer >= 0)
        return s.eof_answer;
    return s.position == s.size() ? 1 : 0;
}

} // namespace memory_io_slots

inline constexpr lzx_io memory_io = {
    memory_io_slots::init, memory_io_slots::shutdown, memory_io_slots::open,
    memory_io_slots::close, memory_io_slots::read, memory_io_slots::seek,
    memory_io_slots::tell, memory_io_slots::size, memory_io_slots::eof,
};

} // namespace lzx_test

#endif
