// Fuzzes salvage: the tolerant walk of lzx_salvage_open and the extraction
// of every member by lzx_salvage_extract, over an archive in memory, with
// the tests' bookkeeping memory (every block back once with its size;
// requests above 64 MiB refused, as on a small machine).
//
// What must hold whatever the bytes: the damaged regions lie inside the
// file, in order and apart; every entry is handed on exactly once; a member
// reported OK or RECOVERED has a verified header and bytes that match its
// data CRC; one member asked for alone gets the outcome it got among all.
// And where plain lzx_open accepts the archive, salvage must agree with it:
// the same entries, no damaged region, and OK exactly for the members
// lzx_extract unpacks, with the same bytes. Within a budget (byte 6 picks
// it), the call spends no more than it, hands each member on at most once
// and as it did without one, and stops only before an unpacking that
// would pass it. A header found inside the data a failed header claims is
// never OK.
//
// As in fuzz_archive, every header CRC is rewritten along the walk unless
// bit 0 of archive header byte 4 is set (byte 5 picks the member asked
// for alone), so that changed fields get past
// the CRC; with the bit set the CRCs stay as the mutation left them, which
// is the damage salvage exists for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "archive_input.h"
#include "counting_mem.h"
#include "lzx.h"
#include "lzx_salvage.h"
#include "memory_io.h"

namespace {

constexpr uint32_t LARGEST_BLOCK = 64u << 20;
// What one unpacking may produce: small, so that a damaged group's buffer,
// which doubles while its stream fills it, stays cheap to fill.
constexpr uint32_t SALVAGE_LIMIT = 1u << 20;

struct handed {
    lzx_salvage_outcome outcome = LZX_SALVAGE_LOST;
    std::vector<uint8_t> bytes;
    int calls = 0;
};

struct sink_state {
    const lzx_salvage_catalogue *catalogue;
    std::vector<handed> members;
};

void receive(void *context, uint32_t index, lzx_salvage_outcome outcome, const uint8_t *bytes,
             uint32_t length)
{
    auto &state = *static_cast<sink_state *>(context);
    if (index >= state.members.size())
        std::abort();
    const lzx_salvage_entry &e = state.catalogue->entries[index];
    if (outcome == LZX_SALVAGE_OK && (e.flags & LZX_SALVAGE_IN_CLAIMED) != 0)
        std::abort(); // perhaps a stored archive's member, passed for this one's
    if (outcome == LZX_SALVAGE_OK || outcome == LZX_SALVAGE_RECOVERED) {
        if (length != e.entry.unpacked_size || lzx_crc32(bytes, length, 0) != e.entry.data_crc)
            std::abort(); // reported intact without proof
        // Only a failed header stepped over by its sizes may give bytes
        // (RECOVERED); one at a damaged region gives none.
        if ((e.flags & LZX_SALVAGE_HEADER_OK) == 0 &&
            (outcome == LZX_SALVAGE_OK || (e.flags & LZX_SALVAGE_IN_DAMAGE) != 0))
            std::abort();
    }
    if (bytes == nullptr && length != 0)
        std::abort();
    handed &h = state.members[index];
    h.outcome = outcome;
    h.bytes.assign(bytes, bytes + length);
    h.calls++;
}

void check_regions(const lzx_salvage_catalogue &c)
{
    uint64_t end = 10;
    for (uint32_t i = 0; i < c.region_count; i++) {
        const lzx_damaged_region &r = c.regions[i];
        if (r.offset < end || r.length == 0 || uint64_t{r.offset} + r.length > c.file_size)
            std::abort();
        end = uint64_t{r.offset} + r.length;
    }
}

// Where lzx_open accepts the bytes, salvage must see the same archive.
void compare_with_plain_open(lzx_test::memory_stream &stream, const lzx_salvage_catalogue &c,
                             const sink_state &all)
{
    lzx_archive *archive = nullptr;
    if (lzx_open(stream.source(), &archive) != LZX_OK)
        return;
    if (c.region_count != 0 || c.entry_count != archive->entry_count)
        std::abort();
    lzx_test::unpack_budget budget(LARGEST_BLOCK, LARGEST_BLOCK);
    uint32_t index = 0;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next, index++) {
        const lzx_salvage_entry &s = c.entries[index];
        if (s.entry.header_offset != e->header_offset || (s.flags & LZX_SALVAGE_HEADER_OK) == 0 ||
            (s.flags & LZX_SALVAGE_RESYNCED) != 0 || std::strcmp(s.entry.name, e->name) != 0)
            std::abort();
        // lzx_extract finds the first entry of an exact name.
        bool first_of_name = true;
        for (const lzx_entry *p = archive->first_entry; p != e; p = p->next)
            first_of_name = first_of_name && std::strcmp(p->name, e->name) != 0;
        const handed &h = all.members[index];
        if (!first_of_name || h.outcome == LZX_SALVAGE_TOO_LARGE ||
            e->unpacked_size > LARGEST_BLOCK || !budget.take(e))
            continue;
        auto out = std::make_unique<uint8_t[]>(e->unpacked_size + 1);
        lzx_status status = lzx_extract(archive, e->name, out.get(), nullptr, nullptr);
        if (status == LZX_OUT_OF_MEMORY)
            continue;
        bool plain_ok = status == LZX_OK;
        bool salvage_ok = h.outcome == LZX_SALVAGE_OK;
        if (plain_ok != salvage_ok ||
            (plain_ok && !std::equal(h.bytes.begin(), h.bytes.end(), out.get())))
            std::abort();
    }
    lzx_close(archive);
}

// Extraction within a budget of `total` bytes: a prefix of the run
// without one, stopped only where the next unpacking would pass it.
void check_budget(lzx_salvage_catalogue *catalogue, const sink_state &all, uint64_t total)
{
    sink_state within{catalogue, std::vector<handed>(catalogue->entry_count)};
    lzx_salvage_budget budget{total, 0, 0};
    if (lzx_salvage_extract_within(catalogue, UINT32_MAX, SALVAGE_LIMIT, &budget, receive,
                                   &within) != LZX_OK)
        return;
    if (budget.spent > total || (budget.refused != 0 && budget.spent + budget.refused <= total))
        std::abort();
    for (uint32_t i = 0; i < catalogue->entry_count; i++) {
        const handed &h = within.members[i];
        if (h.calls > 1 || (h.calls == 0 && budget.refused == 0) ||
            (h.calls == 1 && (h.outcome != all.members[i].outcome ||
                              h.bytes != all.members[i].bytes)))
            std::abort();
    }
}

void salvage(lzx_test::memory_stream &stream, uint8_t pick, uint8_t budget_pick)
{
    lzx_salvage_catalogue *catalogue = nullptr;
    if (lzx_salvage_open(stream.source(), &catalogue) != LZX_OK)
        return;
    check_regions(*catalogue);
    sink_state all{catalogue, std::vector<handed>(catalogue->entry_count)};
    lzx_status status =
        lzx_salvage_extract(catalogue, UINT32_MAX, SALVAGE_LIMIT, receive, &all);
    if (status != LZX_OK && status != LZX_OUT_OF_MEMORY)
        std::abort();
    for (uint32_t i = 0; status == LZX_OK && i < catalogue->entry_count; i++)
        if (all.members[i].calls != 1)
            std::abort();

    if (status == LZX_OK && catalogue->entry_count != 0) {
        uint32_t only = pick % catalogue->entry_count;
        sink_state one{catalogue, std::vector<handed>(catalogue->entry_count)};
        if (lzx_salvage_extract(catalogue, only, SALVAGE_LIMIT, receive, &one) == LZX_OK) {
            for (uint32_t i = 0; i < catalogue->entry_count; i++)
                if (one.members[i].calls != (i == only ? 1 : 0))
                    std::abort();
            if (one.members[only].outcome != all.members[only].outcome ||
                one.members[only].bytes != all.members[only].bytes)
                std::abort();
        }
        compare_with_plain_open(stream, *catalogue, all);
        check_budget(catalogue, all, uint64_t{budget_pick} << 8);
    }
    lzx_salvage_close(catalogue);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes = lzx_test::archive_input(data, size, LARGEST_BLOCK);
    uint8_t pick = size > lzx_test::HARNESS_FLAGS + 1 ? bytes[lzx_test::HARNESS_FLAGS + 1] : 0;
    uint8_t budget = size > lzx_test::HARNESS_FLAGS + 2 ? bytes[lzx_test::HARNESS_FLAGS + 2] : 0;
    lzx_test::memory_stream stream(std::move(bytes));
    salvage(stream, pick, budget);
    if (!lzx_test::heap.live.empty() || !lzx_test::heap.errors.empty() ||
        stream.open_handles != 0)
        std::abort();
    return 0;
}
