/*
 * ready_tables.cpp - lzx_io over stdio files and lzx_mem over malloc, for
 * programs that read archives from files (lzx_ready.h)
 *
 * The stream handle is the FILE * itself, so nothing is allocated beside
 * what stdio allocates. The length is measured at open to refuse files
 * whose offsets would not fit the library's 32 bits; size measures again,
 * as a file may grow while it is open.
 */
#include "lzx_ready.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

namespace {

/* Offsets as wide as the system's file offsets, so that the length of a
 * file past the 32 bits (or past a 32-bit long) is seen as it is instead
 * of wrapped. */
#ifdef _WIN32
using file_offset = long long;
int seek_to(std::FILE *file, file_offset offset, int whence) { return _fseeki64(file, offset, whence); }
file_offset position_of(std::FILE *file) { return _ftelli64(file); }
#else
using file_offset = off_t;
int seek_to(std::FILE *file, file_offset offset, int whence) { return fseeko(file, offset, whence); }
file_offset position_of(std::FILE *file) { return ftello(file); }
#endif

std::FILE *file_of(lzx_handle handle) { return static_cast<std::FILE *>(handle); }

/* The file's length from its current position, which is kept; -1 when
 * it cannot be found. */
file_offset length_of(std::FILE *file)
{
    const file_offset here = position_of(file);
    if (here < 0 || seek_to(file, 0, SEEK_END) != 0)
        return -1;
    const file_offset end = position_of(file);
    if (seek_to(file, here, SEEK_SET) != 0)
        return -1;
    return end;
}

int32_t ready() { return 1; }
void nothing_to_release() {}

lzx_handle io_open(lzx_source source)
{
    if (source == nullptr)
        return nullptr;
    std::FILE *file = std::fopen(static_cast<const char *>(source), "rb");
    if (file == nullptr)
        return nullptr;
    const file_offset length = length_of(file);
    if (length < 0 || static_cast<unsigned long long>(length) > UINT32_MAX) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

void io_close(lzx_handle handle) { std::fclose(file_of(handle)); }

uint32_t io_read(lzx_handle handle, void *buffer, uint32_t count)
{
    return static_cast<uint32_t>(std::fread(buffer, 1, count, file_of(handle)));
}

int32_t io_seek(lzx_handle handle, uint32_t offset)
{
    return seek_to(file_of(handle), offset, SEEK_SET) == 0 ? 1 : 0;
}

uint32_t io_tell(lzx_handle handle) { return static_cast<uint32_t>(position_of(file_of(handle))); }

uint32_t io_size(lzx_handle handle)
{
    const file_offset length = length_of(file_of(handle));
    return length < 0 ? 0 : static_cast<uint32_t>(length);
}

int32_t io_eof(lzx_handle handle)
{
    const file_offset here = position_of(file_of(handle));
    return here < 0 || here >= length_of(file_of(handle)) ? 1 : 0;
}

void *mem_alloc(uint32_t size) { return std::malloc(size != 0 ? size : 1); }
void *mem_realloc(void *block, uint32_t size) { return std::realloc(block, size != 0 ? size : 1); }
void mem_free(void *block, uint32_t) { std::free(block); }

} // namespace

extern "C" {

const lzx_io lzx_stdio_io = {ready,   nothing_to_release, io_open, io_close, io_read,
                             io_seek, io_tell,            io_size, io_eof};
const lzx_mem lzx_malloc_mem = {ready, nothing_to_release, mem_alloc, mem_realloc, mem_free};

lzx_status lzx_init_ready(void) { return lzx_init(&lzx_stdio_io, &lzx_malloc_mem); }

} // extern "C"
