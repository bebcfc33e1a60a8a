/*
 * unpack.cpp - one member's size, or its bytes in a block for the host
 *
 * The value behind `size` only says which: zero asks for the size alone,
 * anything else for the data; it is no capacity. Each call opens the
 * archive afresh and closes it before writing the size back. Whatever
 * fails, the host sees a null result and a size of 0, and a block it was
 * never given goes back to its allocator first.
 */
#include "plugin.h"

namespace {

/* Closes the archive, then reports `reported` through size. */
uint8_t *finish(lzx_archive *archive, uint32_t *size, uint32_t reported, uint8_t *block)
{
    lzx_close(archive);
    *size = reported;
    return block;
}

} // namespace

uint8_t *WINAPI plugin_unpack(host_file file, const char *name, uint32_t *size)
{
    if (name == nullptr || size == nullptr)
        return nullptr;
    uint32_t request = *size;

    lzx_archive *archive = nullptr;
    if (!plugin_host_ready() || lzx_open(file, &archive) != LZX_OK) {
        *size = 0;
        return nullptr;
    }

    /* The size alone comes from the catalogue; no member data is read. */
    uint32_t member_size = 0;
    if (lzx_extract(archive, name, nullptr, &member_size, nullptr) != LZX_OK)
        return finish(archive, size, 0, nullptr);
    if (request == 0)
        return finish(archive, size, member_size, nullptr);

    uint8_t *block = static_cast<uint8_t *>(plugin_host_alloc(member_size));
    if (block == nullptr)
        return finish(archive, size, 0, nullptr);
    uint32_t unpacked = 0;
    if (lzx_extract(archive, name, block, &unpacked, nullptr) != LZX_OK) {
        plugin_host_free(block);
        return finish(archive, size, 0, nullptr);
    }
    return finish(archive, size, unpacked, block);
}
