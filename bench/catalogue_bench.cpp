// catalogue-bench: how long opening an archive takes as its member count
// grows.
//
// A hostile archive can be small and still hold a great many entries: a
// member with a one-byte name and no data costs 32 bytes, so 32 MB hold a
// million of them. Opening one must take time in proportion to the count,
// or the player stalls on a file its user merely downloaded. The archives
// here hold 10,000, 100,000 and 1,000,000 such members, opened from memory
// and closed again; the time of the best of a few runs is printed per
// count, with the time per entry, which stays flat when the walk is linear.
//
// The memory table moves every block that realloc grows (a fresh block, a
// copy, the old one freed), as an allocator must once a block cannot grow
// in place: the case in which growing the name list a little at a time
// costs a copy of the whole list per entry.
//
// A plain program rather than a Google Benchmark: one figure per count is
// the point, and the largest count runs once.
//
// Usage: catalogue-bench [COUNT...]   (default 10000 100000 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lzx.h"
#include "lzx_format.h"
#include "memory_io.h"

namespace {

using bytes = std::vector<uint8_t>;

// Each block carries its size in front, so that realloc knows how much to
// copy when it moves the block.
constexpr size_t PREFIX = 16;

int32_t mem_init() { return 1; }
void mem_shutdown() {}

void *mem_alloc(uint32_t size)
{
    auto *block = static_cast<uint8_t *>(std::malloc(PREFIX + size));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + PREFIX;
}

void mem_free(void *block, uint32_t)
{
    if (block != nullptr)
        std::free(static_cast<uint8_t *>(block) - PREFIX);
}

void *mem_realloc(void *block, uint32_t size)
{
    void *moved = mem_alloc(size);
    if (moved == nullptr || block == nullptr)
        return moved;
    uint32_t old_size;
    std::memcpy(&old_size, static_cast<uint8_t *>(block) - PREFIX, sizeof old_size);
    std::memcpy(moved, block, old_size < size ? old_size : size);
    mem_free(block, old_size);
    return moved;
}

constexpr lzx_mem moving_mem = {mem_init, mem_shutdown, mem_alloc, mem_realloc, mem_free};

void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// `count` empty stored members named by their number in hex: names of up
// to five bytes, so the archive stays near 36 bytes per member.
bytes archive_of(uint32_t count)
{
    bytes image = {'L', 'Z', 'X', 0, 0, 0, 0, 0, 0, 0};
    image.reserve(10 + static_cast<size_t>(count) * 36);
    for (uint32_t i = 0; i < count; i++) {
        char name[16];
        int name_length = std::snprintf(name, sizeof name, "%x", i);
        uint8_t header[31] = {};
        header[10] = LZX_HOST_BYTE_UNIX; // the host-system byte
        header[15] = 10;
        header[30] = static_cast<uint8_t>(name_length);
        uint32_t crc = lzx_crc32(header, sizeof header, 0);
        crc = lzx_crc32(name, static_cast<uint32_t>(name_length), crc);
        put_le32(header + 26, crc);
        image.insert(image.end(), header, header + sizeof header);
        image.insert(image.end(), name, name + name_length);
    }
    return image;
}

// Seconds for one open and close; exits when the open fails.
double time_open(const bytes &image, uint32_t count)
{
    lzx_test::memory_stream stream(image);
    auto start = std::chrono::steady_clock::now();
    lzx_archive *archive = nullptr;
    lzx_status status = lzx_open(stream.source(), &archive);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != LZX_OK || archive->entry_count != count) {
        std::fprintf(stderr, "opening %u entries failed with status %d\n", count, status);
        std::exit(1);
    }
    lzx_close(archive);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<uint32_t> counts;
    for (int i = 1; i < argc; i++)
        counts.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    if (counts.empty())
        counts = {10000, 100000, 1000000};
    if (lzx_init(&lzx_test::memory_io, &moving_mem) != LZX_OK) {
        std::fprintf(stderr, "the library could not be set up\n");
        return 1;
    }

    std::printf("%10s %12s %12s %14s\n", "entries", "archive MB", "open s", "ns per entry");
    for (uint32_t count : counts) {
        bytes image = archive_of(count);
        // Small counts are timed a few times, the best run kept: the
        // machine is shared, and noise only ever adds time.
        int runs = count <= 100000 ? 3 : 1;
        double best = 0;
        for (int run = 0; run < runs; run++) {
            double seconds = time_open(image, count);
            best = run == 0 || seconds < best ? seconds : best;
        }
        std::printf("%10u %12.1f %12.4f %14.1f\n", count, static_cast<double>(image.size()) / 1e6,
                    best, best * 1e9 / count);
        std::fflush(stdout);
    }
    return 0;
}
