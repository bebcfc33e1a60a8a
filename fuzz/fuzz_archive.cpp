// Fuzzes the whole library path the plug-in takes: an archive in memory
// through lzx_open and lzx_names, then lzx_extract of every member by the
// name the list gives, for its size alone, into a destination, and with an
// info record; and again by names a user might type instead (letter case
// changed, slashes turned into backslashes), which must find a member too,
// and by a name that none has.
// Memory comes from the tests' bookkeeping table, which checks that every
// block comes back once with its size, and which refuses requests above
// 64 MiB the way a small machine would: a header may claim any size, and
// the library must turn a refusal into a status.
//
// Past the header CRC: a mutated header almost never matches its CRC, so
// without help the fuzzer would only ever change packed data. The harness
// therefore rewrites every entry header's CRC along the walk before the
// library sees the bytes. Bit 0 of archive header byte 4 (a byte the
// library does not examine) turns the repair off, so that inputs with a
// wrong CRC keep reaching the check that refuses them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_input.h"
#include "counting_mem.h"
#include "lzx.h"
#include "memory_io.h"

namespace {

constexpr uint32_t LARGEST_BLOCK = 64u << 20;

enum name_change { CASE_CHANGED, BACKSLASHES, BOTH, NAME_CHANGES };

// `name` as a user might type it: ASCII letters in the other case, or
// slashes as backslashes, or both. The lookup must find these all.
std::string changed_name(const char *name, name_change change)
{
    std::string changed(name);
    for (char &c : changed) {
        if (change != BACKSLASHES && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (change != BACKSLASHES && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (change != CASE_CHANGED && c == '/')
            c = '\\';
    }
    return changed;
}

// Unpacks the member `name` finds, whichever it is, and checks the size
// reported against the size asked for.
void extract_into_destination(lzx_archive *archive, const char *name, uint32_t size)
{
    if (size > LARGEST_BLOCK)
        return;
    auto destination = std::make_unique<uint8_t[]>(size != 0 ? size : 1);
    uint32_t written = UINT32_MAX;
    lzx_status status = lzx_extract(archive, name, destination.get(), &written, nullptr);
    if (written > size || (status == LZX_OK && written != size))
        std::abort();
}

// Asks for the member by each changed name, which must find a member
// (the first that matches, not always this one); returns one of them,
// picked by `index`, with the size of the member it finds.
std::string find_by_changed_names(lzx_archive *archive, const char *name, uint32_t index,
                                  uint32_t &size)
{
    std::string picked = name;
    // A stored backslash is never found, whatever is asked for.
    if (std::strchr(name, '\\') != nullptr)
        return picked;
    for (int change = 0; change < NAME_CHANGES; change++) {
        std::string typed = changed_name(name, static_cast<name_change>(change));
        uint32_t found_size = 0;
        if (lzx_extract(archive, typed.c_str(), nullptr, &found_size, nullptr) != LZX_OK)
            std::abort(); // an exact name found must be found as typed
        if (static_cast<uint32_t>(change) == index % NAME_CHANGES) {
            picked = typed;
            size = found_size;
        }
    }
    return picked;
}

// Each member is unpacked twice (a merged one costs its whole group each
// time), while the run's budget lasts: by its own name, and with an info
// record by a changed name.
void extract_every_member(lzx_archive *archive)
{
    const char *names = nullptr;
    uint32_t names_length = 0;
    if (lzx_names(archive, &names, &names_length) != LZX_OK)
        std::abort();
    lzx_test::unpack_budget budget(LARGEST_BLOCK, LARGEST_BLOCK);
    uint32_t index = 0;
    for (const char *name = names; name != nullptr && *name != '\0';
         name += std::strlen(name) + 1, index++) {
        uint32_t size = 0;
        lzx_entry_info info{};
        if (lzx_extract(archive, name, nullptr, &size, &info) != LZX_OK)
            std::abort(); // every listed name must be found
        if (budget.take(info.entry))
            extract_into_destination(archive, name, size);
        std::string typed = find_by_changed_names(archive, name, index, size);
        if (size <= LARGEST_BLOCK && budget.take(info.entry)) {
            auto destination = std::make_unique<uint8_t[]>(size != 0 ? size : 1);
            lzx_extract(archive, typed.c_str(), destination.get(), nullptr, &info);
        }
    }
    // A name no listed member has, unless a member is called just that.
    lzx_status status = lzx_extract(archive, "\x01missing", nullptr, nullptr, nullptr);
    if (status != LZX_OK && status != LZX_NOT_FOUND)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes = lzx_test::archive_input(data, size, LARGEST_BLOCK);
    lzx_test::memory_stream stream(std::move(bytes));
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
