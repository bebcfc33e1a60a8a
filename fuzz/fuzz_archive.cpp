// Fuzzes the whole library path the plug-in takes: an archive in memory
// through lzx_open and lzx_names, then lzx_extract of every member by the
// name the list gives, for its size alone, into a destination, and with an
// info record. Memory comes from the tests' bookkeeping table, which checks
// that every block comes back once with its size, and which refuses
// requests above 64 MiB the way a small machine would: a header may claim
// any size, and the library must turn a refusal into a status.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "counting_mem.h"
#include "lzx.h"
#include "memory_io.h"

namespace {

constexpr uint32_t LARGEST_BLOCK = 64u << 20;

void extract_every_member(lzx_archive *archive)
{
    const char *names = nullptr;
    uint32_t names_length = 0;
    if (lzx_names(archive, &names, &names_length) != LZX_OK)
        std::abort();
    for (const char *name = names; name != nullptr && *name != '\0';
         name += std::strlen(name) + 1) {
        uint32_t size = 0;
        lzx_entry_info info{};
        if (lzx_extract(archive, name, nullptr, &size, &info) != LZX_OK)
            std::abort(); // every listed name must be found
        if (size > LARGEST_BLOCK)
            continue;
        auto destination = std::make_unique<uint8_t[]>(size != 0 ? size : 1);
        uint32_t written = UINT32_MAX;
        lzx_status status = lzx_extract(archive, name, destination.get(), &written, nullptr);
        if (written > size || (status == LZX_OK && written != size))
            std::abort();
        lzx_extract(archive, name, destination.get(), nullptr, &info);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool initialized =
        lzx_init(&lzx_test::memory_io, &lzx_test::counting_mem) == LZX_OK;
    if (!initialized)
        std::abort();
    lzx_test::heap.reset();
    lzx_test::heap.fail_above = LARGEST_BLOCK;

    lzx_test::memory_stream stream(std::vector<uint8_t>(data, data + size));
    lzx_archive *archive = nullptr;
    if (lzx_open(stream.source(), &archive) == LZX_OK) {
        extract_every_member(archive);
        lzx_close(archive);
    }
    if (!lzx_test::heap.live.empty() || !lzx_test::heap.errors.empty() ||
        stream.open_handles != 0)
        std::abort();
    return 0;
}
