/*
 * plugin.h - what the plug-in module's own files share
 *
 * Besides the archive library's set-up, the module keeps exactly two
 * values between calls: the host's file table (host_files) and its
 * miscellaneous table (host_misc), both rewritten by every call of the
 * export. Everything else lives in constant records or within one call.
 */
#ifndef TOVRIN_LZX_PLUGIN_H
#define TOVRIN_LZX_PLUGIN_H

#include "lzx.h"
#include "tovrin_plugin.h"

/* The host's file table (face 2) and miscellaneous table (face 0); null
 * until the export has fetched them. */
extern const host_entry *host_files;
extern const host_entry *host_misc;

/* The library's I/O over the host's file functions and its memory over
 * the runtime's heap; handed to lzx_init by the export. */
extern const lzx_io plugin_io;
extern const lzx_mem plugin_mem;

/* True once both host tables are known. An operation called after an
 * export call that failed to get them must fail cleanly instead of
 * calling through a null table. */
inline bool plugin_host_ready()
{
    return host_files != nullptr && host_misc != nullptr;
}

/* The host's allocator, through which every block it receives is made. */
inline void *plugin_host_alloc(uint32_t size)
{
    return reinterpret_cast<host_alloc_fn>(host_misc[HOST_MISC_ALLOC])(size);
}

inline void plugin_host_free(void *block)
{
    reinterpret_cast<host_free_fn>(host_misc[HOST_MISC_FREE])(block);
}

/* The operations of the record, each stdcall as the host calls them. */
BOOL WINAPI plugin_check_file(host_file file);
char *WINAPI plugin_get_file_list(host_file file);
uint8_t *WINAPI plugin_unpack(host_file file, const char *name, uint32_t *size);
void WINAPI plugin_about(HWND owner);

#endif /* TOVRIN_LZX_PLUGIN_H */
