/*
 * host_services.cpp - the stand-in host's file and miscellaneous tables
 *
 * Only the entries the LZX plug-in is known to call do real work. The
 * others are present, as they are in the player, but a call to one means
 * the plug-in strayed outside its contract: this host then says which
 * entry it was and stops at once, since returning from a stdcall function
 * that does not know its caller's arguments would unbalance the stack.
 */
#include "host_services.h"

#include <stdio.h>

namespace {

template <int face, int index>
void WINAPI unserved_entry()
{
    fprintf(stderr, "tovrin-host: the plug-in called entry %d of face %d, which it must not use\n",
            index, face);
    fflush(stderr);
    ExitProcess(3);
}

uint32_t WINAPI host_file_size(host_file file)
{
    return GetFileSize(file, nullptr);
}

uint32_t WINAPI host_file_read(host_file file, void *buffer, uint32_t count)
{
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr))
        return 0;
    return got;
}

int32_t WINAPI host_file_seek(host_file file, uint32_t position)
{
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    return SetFilePointerEx(file, distance, nullptr, FILE_BEGIN) ? 1 : 0;
}

uint32_t WINAPI host_file_tell(host_file file)
{
    LARGE_INTEGER zero, position;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        return 0;
    return static_cast<uint32_t>(position.QuadPart);
}

void *WINAPI host_alloc(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void WINAPI host_free(void *block)
{
    HeapFree(GetProcessHeap(), 0, block);
}

template <typename function>
host_entry entry(function served)
{
    return reinterpret_cast<host_entry>(served);
}

const host_entry host_file_table[] = {
    unserved_entry<2, 0>, unserved_entry<2, 1>,  unserved_entry<2, 2>,
    unserved_entry<2, 3>, entry(host_file_size), unserved_entry<2, 5>,
    unserved_entry<2, 6>, entry(host_file_read), entry(host_file_seek),
    entry(host_file_tell), unserved_entry<2, 10>, unserved_entry<2, 11>,
};

const host_entry host_misc_table[] = {
    unserved_entry<0, 0>, unserved_entry<0, 1>, entry(host_alloc),
    unserved_entry<0, 3>, entry(host_free),     unserved_entry<0, 5>,
};

} // namespace

const host_entry *WINAPI host_serve_face(uint32_t face)
{
    switch (face) {
    case HOST_FACE_FILE: return host_file_table;
    case HOST_FACE_MISC: return host_misc_table;
    default: return nullptr;
    }
}

void host_release(void *block)
{
    if (block != nullptr)
        host_free(block);
}

host_opened_file::host_opened_file(const char *path)
    : handle_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

host_opened_file::~host_opened_file()
{
    if (is_open())
        CloseHandle(handle_);
}
