/*
 * plugin_io.cpp - the library's stream access over the host's files
 *
 * The host's file handle is the library's source and, unchanged, its
 * stream handle: the plug-in never opens, closes or rewinds a file, since
 * the host owns it and hands it over positioned at its start. Each slot is
 * exactly one host call (two for the end test), with no buffering, and
 * host_files is read afresh each time so that the latest table serves.
 */
#include "plugin.h"

const host_entry *host_files = nullptr;

namespace {

template <typename entry_type>
entry_type host_file_entry_at(host_file_entry index)
{
    return reinterpret_cast<entry_type>(host_files[index]);
}

int32_t plugin_io_init(void) { return 1; }

void plugin_io_shutdown(void) {}

lzx_handle plugin_io_open(lzx_source source) { return source; }

void plugin_io_close(lzx_handle handle) { (void)handle; }

uint32_t plugin_io_read(lzx_handle handle, void *buffer, uint32_t count)
{
    return host_file_entry_at<host_file_read_fn>(HOST_FILE_READ)(handle, buffer, count);
}

/* The host may answer a seek with any value; only exactly 1 is success. */
int32_t plugin_io_seek(lzx_handle handle, uint32_t offset)
{
    return host_file_entry_at<host_file_seek_fn>(HOST_FILE_SEEK)(handle, offset) == 1 ? 1 : 0;
}

uint32_t plugin_io_tell(lzx_handle handle)
{
    return host_file_entry_at<host_file_tell_fn>(HOST_FILE_TELL)(handle);
}

uint32_t plugin_io_size(lzx_handle handle)
{
    return host_file_entry_at<host_file_size_fn>(HOST_FILE_SIZE)(handle);
}

/* At the end only when the position is exactly the length: a position
 * beyond the end is not an end the library may take as a clean stop. */
int32_t plugin_io_eof(lzx_handle handle)
{
    uint32_t position = plugin_io_tell(handle);
    uint32_t length = plugin_io_size(handle);
    return position == length ? 1 : 0;
}

} // namespace

extern const lzx_io plugin_io = {
    plugin_io_init, plugin_io_shutdown, plugin_io_open, plugin_io_close, plugin_io_read,
    plugin_io_seek, plugin_io_tell,     plugin_io_size, plugin_io_eof,
};
