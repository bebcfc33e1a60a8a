/*
 * file_tables.cpp - lzx_io over stdio files, lzx_mem over malloc
 *
 * Sources are UTF-8 paths, opened through the wide API on Windows.
 * Archive offsets are 32-bit, so a file of 4 GiB or more is refused at
 * open rather than read with offsets that wrap. Seeks past the end fail:
 * an entry whose packed data runs past the end of a cut archive then ends
 * the catalogue there, and only that member fails to unpack.
 *
 * The source "-" is the archive read from standard input, held in memory
 * (a pipe cannot seek); each open of it reads from its own position.
 */
#include "file_tables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

namespace lzx_tool {
namespace {

struct open_file {
    std::FILE *file;          // null for the archive from standard input
    uint32_t size;
    uint32_t position;        // in the archive from standard input
};

std::string open_error;
std::vector<uint8_t> standard_input_archive;
bool standard_input_held = false;

open_file &file_of(lzx_handle handle) { return *static_cast<open_file *>(handle); }

int32_t io_init() { return 1; }
void io_shutdown() {}

lzx_handle io_open(lzx_source source)
{
    const char *path = static_cast<const char *>(source);
    open_error.clear();
    if (standard_input_held && std::strcmp(path, "-") == 0) {
        open_file *opened = new (std::nothrow) open_file{
            nullptr, static_cast<uint32_t>(standard_input_archive.size()), 0};
        if (opened == nullptr)
            open_error = "out of memory";
        return opened;
    }
    std::error_code error;
    const std::filesystem::path name = std::filesystem::u8path(path);
    if (std::filesystem::is_directory(name, error)) {
        open_error = "it is a folder";
        return nullptr;
    }
#ifdef _WIN32
    std::FILE *file = _wfopen(name.c_str(), L"rb");
#else
    std::FILE *file = std::fopen(path, "rb");
#endif
    if (file == nullptr) {
        open_error = std::strerror(errno);
        return nullptr;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || static_cast<unsigned long>(length) > UINT32_MAX ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        open_error = length < 0 ? "its length cannot be found" : "it is 4 GiB or larger";
        std::fclose(file);
        return nullptr;
    }
    open_file *opened = new (std::nothrow) open_file{file, static_cast<uint32_t>(length), 0};
    if (opened == nullptr) {
        open_error = "out of memory";
        std::fclose(file);
    }
    return opened;
}

void io_close(lzx_handle handle)
{
    if (file_of(handle).file != nullptr)
        std::fclose(file_of(handle).file);
    delete &file_of(handle);
}

uint32_t io_read(lzx_handle handle, void *buffer, uint32_t count)
{
    open_file &f = file_of(handle);
    if (f.file != nullptr)
        return static_cast<uint32_t>(std::fread(buffer, 1, count, f.file));
    const uint32_t n = std::min(count, f.size - f.position);
    if (n != 0)
        std::memcpy(buffer, standard_input_archive.data() + f.position, n);
    f.position += n;
    return n;
}

int32_t io_seek(lzx_handle handle, uint32_t offset)
{
    open_file &f = file_of(handle);
    if (offset > f.size)
        return 0;
    if (f.file == nullptr) {
        f.position = offset;
        return 1;
    }
    return std::fseek(f.file, static_cast<long>(offset), SEEK_SET) == 0 ? 1 : 0;
}

uint32_t io_tell(lzx_handle handle)
{
    open_file &f = file_of(handle);
    return f.file == nullptr ? f.position : static_cast<uint32_t>(std::ftell(f.file));
}

uint32_t io_size(lzx_handle handle) { return file_of(handle).size; }

int32_t io_eof(lzx_handle handle) { return io_tell(handle) == io_size(handle) ? 1 : 0; }

int32_t mem_init() { return 1; }
void mem_shutdown() {}

// malloc(0) may return null, which the library would take for a failure.
void *mem_alloc(uint32_t size) { return std::malloc(size != 0 ? size : 1); }
void *mem_realloc(void *block, uint32_t size) { return std::realloc(block, size != 0 ? size : 1); }
void mem_free(void *block, uint32_t) { std::free(block); }

} // namespace

const lzx_io file_io = {io_init, io_shutdown, io_open, io_close, io_read,
                        io_seek, io_tell,     io_size, io_eof};
const lzx_mem heap_mem = {mem_init, mem_shutdown, mem_alloc, mem_realloc, mem_free};

std::string last_open_error() { return open_error; }

void hold_standard_input_archive(std::vector<uint8_t> bytes)
{
    standard_input_archive = std::move(bytes);
    standard_input_held = true;
}

} // namespace lzx_tool
