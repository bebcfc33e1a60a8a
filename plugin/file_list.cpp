/*
 * file_list.cpp - the names of an archive's members, for the host
 *
 * The host receives a copy of the library's name list in a block of its
 * own: each name as stored, in archive order, with its NUL, and one more
 * NUL after the last. The library's list dies with lzx_close, so the copy
 * is made while the archive is open, and the archive is closed on every
 * path once it was opened.
 */
#include <string.h>

#include "plugin.h"

namespace {

/* An archive without members has no list at all. The host still gets a
 * closed, empty list (a single NUL): null would tell it the file is not a
 * readable archive. */
char *copy_for_host(const char *names, uint32_t names_length)
{
    if (names == nullptr || names_length == 0) {
        char *empty = static_cast<char *>(plugin_host_alloc(1));
        if (empty != nullptr)
            empty[0] = '\0';
        return empty;
    }
    char *block = static_cast<char *>(plugin_host_alloc(names_length));
    if (block != nullptr)
        memcpy(block, names, names_length);
    return block;
}

} // namespace

char *WINAPI plugin_get_file_list(host_file file)
{
    if (!plugin_host_ready())
        return nullptr;
    lzx_archive *archive = nullptr;
    if (lzx_open(file, &archive) != LZX_OK)
        return nullptr;

    const char *names = nullptr;
    uint32_t names_length = 0;
    char *block = nullptr;
    if (lzx_names(archive, &names, &names_length) == LZX_OK)
        block = copy_for_host(names, names_length);
    lzx_close(archive);
    return block;
}
