/*
 * recording_host.h - a Tovrin host that keeps a log, for the plug-in tests
 *
 * Plays the player's part behind the plug-in's face procedure: files are
 * fake_file objects over bytes in memory, blocks come from malloc and are
 * booked until the plug-in frees them or the test ends. Every call the
 * plug-in makes is written to `calls` in order ("face 2", "read 31",
 * "seek 10", "tell", "size", "alloc 7", "free"), so a test can check what
 * reached the host and in what order.
 *
 * Knobs make the host behave the way real ones can: a seek answer other
 * than 1, a size that disagrees with the bytes, an allocator that fails,
 * a face left unserved. Entries outside the plug-in's contract abort the
 * test program: a stdcall function cannot return without knowing how many
 * argument bytes its caller pushed.
 */
#ifndef TOVRIN_TEST_RECORDING_HOST_H
#define TOVRIN_TEST_RECORDING_HOST_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tovrin_plugin.h"

namespace plugin_test {

using bytes = std::vector<uint8_t>;

struct fake_file {
    explicit fake_file(bytes content = {}) : data(std::move(content)) {}
    fake_file(const fake_file &) = delete;
    fake_file &operator=(const fake_file &) = delete;

    host_file handle() { return this; }

    bytes data;
    uint32_t position = 0;
    std::optional<int32_t> seek_answer;  // every seek moves, then answers this, not 1
    std::optional<uint32_t> size_answer; // returned by size instead of the length
};

struct recording_host {
    recording_host() = default;
    recording_host(const recording_host &) = delete;
    recording_host &operator=(const recording_host &) = delete;
    ~recording_host()
    {
        for (auto &block : owned)
            std::free(block.first);
    }

    bool serve_file_face = true;
    bool serve_misc_face = true;
    bool alloc_fails = false;

    std::vector<std::string> calls;
    std::map<void *, uint32_t> owned;    // blocks handed out and not given back
    std::vector<std::string> errors;     // frees of blocks this host never gave

    // The block's bytes, as many as were asked of host_alloc for it.
    bytes block_bytes(const void *block) const
    {
        auto found = owned.find(const_cast<void *>(block));
        if (found == owned.end())
            return {};
        const uint8_t *start = static_cast<const uint8_t *>(block);
        return bytes(start, start + found->second);
    }
};

// The host the stdcall entries below report to; set by the fixture.
inline recording_host *current_host = nullptr;

namespace host_entries {

inline void log(const std::string &call) { current_host->calls.push_back(call); }

inline fake_file &file_of(host_file file) { return *static_cast<fake_file *>(file); }

template <int face, int index>
void WINAPI unserved()
{
    std::fprintf(stderr, "the plug-in called entry %d of face %d, outside its contract\n", index,
                 face);
    std::fflush(stderr);
    std::abort();
}

inline uint32_t WINAPI file_size(host_file file)
{
    log("size");
    fake_file &f = file_of(file);
    return f.size_answer ? *f.size_answer : static_cast<uint32_t>(f.data.size());
}

inline uint32_t WINAPI file_read(host_file file, void *buffer, uint32_t count)
{
    log("read " + std::to_string(count));
    fake_file &f = file_of(file);
    uint32_t length = static_cast<uint32_t>(f.data.size());
    uint32_t available = f.position < length ? length - f.position : 0;
    uint32_t got = count < available ? count : available;
    if (got != 0)
        std::memcpy(buffer, f.data.data() + f.position, got);
    f.position += got;
    return got;
}

inline int32_t WINAPI file_seek(host_file file, uint32_t position)
{
    log("seek " + std::to_string(position));
    fake_file &f = file_of(file);
    f.position = position;
    return f.seek_answer ? *f.seek_answer : 1;
}

inline uint32_t WINAPI file_tell(host_file file)
{
    log("tell");
    return file_of(file).position;
}

inline void *WINAPI alloc(uint32_t size)
{
    log("alloc " + std::to_string(size));
    if (current_host->alloc_fails)
        return nullptr;
    void *block = std::malloc(size != 0 ? size : 1);
    current_host->owned[block] = size;
    return block;
}

inline void WINAPI free(void *block)
{
    log("free");
    if (current_host->owned.erase(block) == 0) {
        current_host->errors.push_back("host_free of a block the host never gave");
        return;
    }
    std::free(block);
}

template <typename function>
host_entry entry(function served)
{
    return reinterpret_cast<host_entry>(served);
}

inline const host_entry file_table[] = {
    unserved<2, 0>,   unserved<2, 1>,    unserved<2, 2>,    unserved<2, 3>,
    entry(file_size), unserved<2, 5>,    unserved<2, 6>,    entry(file_read),
    entry(file_seek), entry(file_tell), unserved<2, 10>, unserved<2, 11>,
};

inline const host_entry misc_table[] = {
    unserved<0, 0>, unserved<0, 1>, entry(alloc), unserved<0, 3>, entry(free), unserved<0, 5>,
};

inline const host_entry *WINAPI face_proc(uint32_t face)
{
    log("face " + std::to_string(face));
    if (face == HOST_FACE_FILE && current_host->serve_file_face)
        return file_table;
    if (face == HOST_FACE_MISC && current_host->serve_misc_face)
        return misc_table;
    return nullptr;
}

} // namespace host_entries

} // namespace plugin_test

#endif
