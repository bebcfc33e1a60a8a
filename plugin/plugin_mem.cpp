/*
 * plugin_mem.cpp - the library's memory from the runtime's heap
 *
 * The library's own blocks (catalogue, name list, working buffers) never
 * reach the host, so they come from msvcrt's heap rather than the host's
 * allocator. free needs no size there; the library's size is dropped.
 */
#include <stdlib.h>

#include "plugin.h"

namespace {

int32_t plugin_mem_init(void) { return 1; }

void plugin_mem_shutdown(void) {}

/* malloc gives a block for 0 bytes too, which the library relies on for
 * members without packed data. */
void *plugin_mem_alloc(uint32_t size) { return malloc(size); }

void *plugin_mem_realloc(void *block, uint32_t size) { return realloc(block, size); }

void plugin_mem_free(void *block, uint32_t size)
{
    (void)size;
    free(block);
}

} // namespace

extern const lzx_mem plugin_mem = {
    plugin_mem_init, plugin_mem_shutdown, plugin_mem_alloc, plugin_mem_realloc, plugin_mem_free,
};
