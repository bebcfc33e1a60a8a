/*
 * counting_mem.h - an lzx_mem that keeps books, for tests
 *
 * Every block handed out is recorded with its size; free must name a live
 * block with exactly that size, or the mismatch is written to `errors`.
 * Blocks left in `live` after a test are leaks. `fail_at` makes the Nth
 * allocation (alloc and realloc counted together, from 1) return null, so
 * a test can walk N upward and fail every allocation in turn.
 *
 * Blocks come from malloc with exactly the size asked (one byte for 0), so
 * AddressSanitizer sees any access past a block's end, and realloc always
 * moves the block, so a pointer kept across it is caught too.
 */
#ifndef LZX_TEST_COUNTING_MEM_H
#define LZX_TEST_COUNTING_MEM_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lzx.h"

namespace lzx_test {

struct counting_heap {
    int32_t init_result = 1;
    uint32_t fail_at = 0; // 0: never fail
    uint32_t fail_above = UINT32_MAX; // larger requests fail, as on a small machine
    int fill = -1; // 0 to 255: new blocks hold this byte, to show what is handed on unwritten

    int init_calls = 0;
    int shutdown_calls = 0;
    uint32_t allocations = 0;          // alloc and realloc calls so far
    std::vector<uint32_t> alloc_sizes;   // the size of every alloc call
    std::vector<uint32_t> realloc_sizes; // the new size of every realloc call
    std::map<void *, uint32_t> live;
    std::vector<std::string> errors;

    // Forgets the books (releasing any leftover blocks) and the knobs.
    void reset()
    {
        for (auto &block : live)
            std::free(block.first);
        *this = counting_heap();
    }

    bool next_fails(uint32_t size) { return ++allocations == fail_at || size > fail_above; }
};

inline counting_heap heap;

namespace counting_mem_slots {

inline int32_t init() { heap.init_calls++; return heap.init_result; }
inline void shutdown() { heap.shutdown_calls++; }

inline void *alloc(uint32_t size)
{
    heap.alloc_sizes.push_back(size);
    if (heap.next_fails(size))
        return nullptr;
    void *block = std::malloc(size != 0 ? size : 1);
    if (heap.fill >= 0)
        std::memset(block, heap.fill, size);
    heap.live[block] = size;
    return block;
}

inline void *realloc(void *block, uint32_t size)
{
    heap.realloc_sizes.push_back(size);
    if (heap.next_fails(size))
        return nullptr;
    uint32_t old_size = 0;
    if (block != nullptr) {
        auto found = heap.live.find(block);
        if (found == heap.live.end()) {
            heap.errors.push_back("realloc of a block that is not live");
            return nullptr;
        }
        old_size = found->second;
    }
    void *moved = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) {
        std::memcpy(moved, block, old_size < size ? old_size : size);
        heap.live.erase(block);
        std::free(block);
    }
    heap.live[moved] = size;
    return moved;
}

inline void free(void *block, uint32_t size)
{
    if (block == nullptr) {
        heap.errors.push_back("free of null");
        return;
    }
    auto found = heap.live.find(block);
    if (found == heap.live.end()) {
        heap.errors.push_back("free of a block that is not live");
        return;
    }
    if (found->second != size)
        heap.errors.push_back("free with size " + std::to_string(size) + " of a block of " +
                              std::to_string(found->second));
    heap.live.erase(found);
    std::free(block);
}

} // namespace counting_mem_slots

inline constexpr lzx_mem counting_mem = {
    counting_mem_slots::init, counting_mem_slots::shutdown, counting_mem_slots::alloc,
    counting_mem_slots::realloc, counting_mem_slots::free,
};

} // namespace lzx_test

#endif
