/*
 * list_members.c - a program outside this project that uses the installed
 * library: prints each member of the archive named on its command line as
 * "SIZE NAME", reading the file through stdio and taking memory from
 * malloc. Plain C, so it also shows that the public headers are.
 */
#include <stdio.h>
#include <stdlib.h>

#include <lzx.h>

static int32_t io_ready(void) { return 1; }
static void io_done(void) {}
static lzx_handle io_open(lzx_source source) { return fopen((const char *)source, "rb"); }
static void io_close(lzx_handle handle) { fclose((FILE *)handle); }

static uint32_t io_read(lzx_handle handle, void *buffer, uint32_t count)
{
    return (uint32_t)fread(buffer, 1, count, (FILE *)handle);
}

static int32_t io_seek(lzx_handle handle, uint32_t offset)
{
    return fseek((FILE *)handle, (long)offset, SEEK_SET) == 0;
}

static uint32_t io_tell(lzx_handle handle) { return (uint32_t)ftell((FILE *)handle); }

static uint32_t io_size(lzx_handle handle)
{
    FILE *file = (FILE *)handle;
    long here = ftell(file);
    fseek(file, 0, SEEK_END);
    long end = ftell(file);
    fseek(file, here, SEEK_SET);
    return (uint32_t)end;
}

static int32_t io_eof(lzx_handle handle) { return feof((FILE *)handle) != 0; }

static void *mem_alloc(uint32_t size) { return malloc(size); }
static void *mem_realloc(void *block, uint32_t size) { return realloc(block, size); }
static void mem_free(void *block, uint32_t size) { (void)size; free(block); }

static const lzx_io stdio_io = {io_ready, io_done, io_open, io_close, io_read,
                                io_seek, io_tell, io_size, io_eof};
static const lzx_mem heap_mem = {io_ready, io_done, mem_alloc, mem_realloc, mem_free};

int main(int argc, char **argv)
{
    lzx_archive *archive;
    if (argc != 2 || lzx_init(&stdio_io, &heap_mem) != LZX_OK)
        return 2;
    if (lzx_open(argv[1], &archive) != LZX_OK)
        return 1;
    for (const lzx_entry *e = archive->first_entry; e != NULL; e = e->next)
        printf("%u %s\n", (unsigned)e->unpacked_size, e->name);
    lzx_close(archive);
    lzx_shutdown();
    return 0;
}
