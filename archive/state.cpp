/*
 * state.cpp - library set-up, tear-down and the signature check
 *
 * lzx_init stores the tables before running their init slots, so after a
 * failed call the tables in force are the ones just given; only the flag
 * decides whether the other operations run at all.
 */
#include "internal.h"

lzx_library_state lzx_state = {nullptr, nullptr, 0};

extern "C" lzx_status lzx_init(const lzx_io *io, const lzx_mem *mem)
{
    if (io == nullptr || mem == nullptr)
        return LZX_BAD_ARGUMENT;
    lzx_state.io = io;
    lzx_state.mem = mem;
    if (io->init() != 1)
        return LZX_ERROR;
    if (mem->init() != 1) {
        io->shutdown();
        return LZX_ERROR;
    }
    lzx_state.initialized = 1;
    return LZX_OK;
}

/* The flag stays set: nothing uses the library after shutting it down. */
extern "C" void lzx_shutdown(void)
{
    if (!lzx_state.initialized)
        return;
    lzx_state.io->shutdown();
    lzx_state.mem->shutdown();
}

extern "C" lzx_status lzx_check(lzx_source source)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    const lzx_io *io = lzx_state.io;
    lzx_handle handle = io->open(source);
    if (handle == nullptr)
        return LZX_IO_ERROR;
    uint8_t signature[4];
    lzx_status status;
    if (io->read(handle, signature, sizeof signature) != sizeof signature)
        status = LZX_IO_ERROR;
    else
        status = lzx_has_signature(signature) ? LZX_OK : LZX_BAD_FORMAT;
    io->close(handle);
    return status;
}
