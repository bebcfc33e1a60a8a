/*
 * salvage_extract.cpp - taking every provable member out of a tolerantly
 * walked archive (lzx_salvage_extract)
 *
 * A member on its own is unpacked from the packed bytes the file holds
 * for it and verified by length and data CRC, as lzx_extract does; only a
 * member whose header verified can come out OK. One whose header failed
 * but was stepped over by its sizes (the header they lead to verified)
 * comes out RECOVERED when its bytes, read with those sizes, match the
 * data CRC it gives: one changed byte in a name no longer costs the
 * member. Its name and attributes stay unproved, and the flags say so.
 *
 * A merged group is unpacked once for all its members. When its stream
 * fails, the decoder has still produced a prefix: it never writes past
 * what it decoded and stops at the end of its destination, so every byte
 * before the first damaged packed byte is right. A member whose slice lies
 * wholly inside that prefix and matches its data CRC is recovered; a wrong
 * byte inside a slice is caught by the CRC.
 *
 * Placing a slice needs the sizes of the members before it in the group.
 * While every header from the group's start verified and no damaged region
 * lies between, the running sum the walk computed is exact. After damage
 * inside a group the members behind it are placed from the group's end
 * instead: the carrier's verified size and the sizes between fix a
 * member's distance from the end, and the end is where the stream stops
 * when its buffer has room to spare. That buffer is sized from verified
 * sizes only, so an unverified size never decides an allocation; only
 * when some member can be placed from the end does it double (up to the
 * caller's limit) while the stream fills it. A group without damage gets
 * exactly its total, and then its members come out OK or DAMAGED just as
 * lzx_extract would have them.
 *
 * Bounded work. Every unpacking (a member, a group's buffer, each time it
 * doubles) is counted against the caller's budget before it runs, and the
 * call stops at the first that would pass it. A group is found, judged
 * and its members placed in passes over it, never a pass per member, so a
 * call costs time in proportion to the entries and the bytes unpacked.
 */
#include <string.h>

#include "internal.h"
#include "lzx_salvage.h"
#include "lzx_unpack.h"

namespace {

bool verified(const lzx_salvage_entry &e) { return (e.flags & LZX_SALVAGE_HEADER_OK) != 0; }
bool in_damage(const lzx_salvage_entry &e) { return (e.flags & LZX_SALVAGE_IN_DAMAGE) != 0; }
bool resynced(const lzx_salvage_entry &e) { return (e.flags & LZX_SALVAGE_RESYNCED) != 0; }
/* Found by the search, or reached from such a header inside the packed
 * data a failed header claims: at best recovered, never plainly OK. */
bool searched(const lzx_salvage_entry &e)
{
    return (e.flags & (LZX_SALVAGE_RESYNCED | LZX_SALVAGE_IN_CLAIMED)) != 0;
}

/* One call's context. */
struct salvage_call {
    lzx_salvage_catalogue *catalogue;
    uint32_t only;     /* the one member to hand on, or UINT32_MAX for all */
    uint32_t limit;
    lzx_salvage_budget *budget; /* null: none */
    lzx_salvage_sink sink;
    void *context;
    bool stopped;      /* the budget refused an unpacking: hand on nothing more */

    /* Counts `bytes` about to be unpacked against the budget; false (and
     * stopped) when they would pass it. */
    bool spend(uint64_t bytes)
    {
        if (budget == nullptr)
            return true;
        if (bytes > budget->total - budget->spent) {
            budget->refused = bytes;
            stopped = true;
            return false;
        }
        budget->spent += bytes;
        return true;
    }
};

void hand_on(const salvage_call &call, uint32_t index, lzx_salvage_outcome outcome,
             const uint8_t *bytes, uint32_t length)
{
    if (call.only != UINT32_MAX && call.only != index)
        return;
    if (outcome == LZX_SALVAGE_LOST || outcome == LZX_SALVAGE_TOO_LARGE) {
        bytes = nullptr;
        length = 0;
    }
    call.sink(call.context, index, outcome, bytes, length);
}

/* A block from lzx_mem, given back when it goes out of scope. */
struct held_block {
    uint8_t *bytes = nullptr;
    uint32_t size = 0;

    bool take(uint32_t wanted)
    {
        release();
        bytes = static_cast<uint8_t *>(lzx_state.mem->alloc(wanted));
        size = bytes != nullptr ? wanted : 0;
        return bytes != nullptr;
    }
    void release()
    {
        if (bytes != nullptr)
            lzx_state.mem->free(bytes, size);
        bytes = nullptr;
        size = 0;
    }
    ~held_block() { release(); }
};

/* The packed bytes the file holds for `source`; false when the buffer
 * could not be had. A short read leaves the rest zero. */
bool read_packed(const lzx_salvage_catalogue &c, const lzx_salvage_entry &source,
                 held_block &packed)
{
    if (!packed.take(source.available))
        return false;
    memset(packed.bytes, 0, packed.size);
    lzx_state.io->seek(c.handle, source.entry.data_offset);
    lzx_state.io->read(c.handle, packed.bytes, source.available);
    return true;
}

/* Unpacks `packed` by `method` into output (room for `room` bytes) and
 * returns the bytes the data yields. Room the data does not fill reads as
 * zero (the decoder clears it itself), so that damaged bytes handed on
 * never include what the buffer held before. */
uint32_t unpack(int32_t method, const held_block &packed, uint8_t *output, uint32_t room)
{
    if (method == LZX_METHOD_STORE) {
        uint32_t kept = packed.size < room ? packed.size : room;
        memset(output + kept, 0, room - kept);
    } else if (packed.size == 0) {
        memset(output, 0, room); /* the decoder takes no empty stream */
        return 0;
    }
    return lzx_unpack_bytes(method, packed.bytes, packed.size, output, room);
}

lzx_status salvage_alone(salvage_call &call, uint32_t index)
{
    const lzx_salvage_entry &member = call.catalogue->entries[index];
    const lzx_salvage_fields &entry = member.entry;
    if (in_damage(member) || entry.method < 0) {
        hand_on(call, index, LZX_SALVAGE_LOST, nullptr, 0);
        return LZX_OK;
    }
    if (entry.unpacked_size > call.limit || member.available > call.limit) {
        hand_on(call, index, LZX_SALVAGE_TOO_LARGE, nullptr, 0);
        return LZX_OK;
    }
    if (!call.spend(entry.unpacked_size))
        return LZX_OK;

    held_block packed, output;
    if (!read_packed(*call.catalogue, member, packed) || !output.take(entry.unpacked_size))
        return LZX_OUT_OF_MEMORY;
    uint32_t produced = unpack(entry.method, packed, output.bytes, output.size);
    bool sound = produced == entry.unpacked_size && member.available == entry.packed_size &&
                 lzx_crc32(output.bytes, output.size, 0) == entry.data_crc;
    lzx_salvage_outcome outcome = LZX_SALVAGE_DAMAGED;
    if (sound)
        outcome = verified(member) && !searched(member) ? LZX_SALVAGE_OK : LZX_SALVAGE_RECOVERED;
    hand_on(call, index, outcome, output.bytes, output.size);
    return LZX_OK;
}

/* A merged group: the entries from `start` (just after the previous
 * carrier) to its carrier, and what is known of them. */
struct group_span {
    uint32_t start;
    uint32_t carrier;
    bool intact;       /* every header verified, no damaged region inside */
    bool needs_end;    /* some member behind damage can be placed from the end */
    /* The members from `tail` on can be placed from the group's end: every
     * header from there to the carrier verified, none found by a search
     * behind `tail`. UINT32_MAX when there are none; `tail_size` holds
     * their bytes. */
    uint32_t tail;
    uint64_t tail_size;
};

/* The group around the merged member at `index`; false when no entry
 * after it carries packed data. One pass over the group, so that a group
 * of n members costs n steps whatever its damage. */
bool find_group(const lzx_salvage_catalogue &c, uint32_t index, group_span &span)
{
    span.carrier = UINT32_MAX;
    for (uint32_t i = index; i < c.entry_count; i++) {
        if (!in_damage(c.entries[i]) && c.entries[i].entry.packed_size != 0) {
            span.carrier = i;
            break;
        }
    }
    if (span.carrier == UINT32_MAX)
        return false;
    span.start = index;
    while (span.start > 0 && (in_damage(c.entries[span.start - 1]) ||
                              c.entries[span.start - 1].entry.packed_size == 0))
        span.start--;

    /* The first break in the chain of verified headers from the start. */
    uint32_t first_break = UINT32_MAX;
    for (uint32_t i = span.start; i <= span.carrier && first_break == UINT32_MAX; i++) {
        const lzx_salvage_entry &e = c.entries[i];
        if (!verified(e) || (i > span.start && resynced(e)))
            first_break = i;
    }
    span.intact = first_break == UINT32_MAX;

    span.tail = UINT32_MAX;
    span.tail_size = 0;
    if (verified(c.entries[span.carrier])) {
        span.tail = span.carrier;
        span.tail_size = c.entries[span.carrier].entry.unpacked_size;
        while (span.tail > span.start && !resynced(c.entries[span.tail]) &&
               verified(c.entries[span.tail - 1])) {
            span.tail--;
            span.tail_size += c.entries[span.tail].entry.unpacked_size;
        }
    }
    /* A member behind the break that the end can place. */
    span.needs_end = false;
    if (!span.intact && span.tail != UINT32_MAX) {
        uint32_t from = first_break + 1 > span.tail ? first_break + 1 : span.tail;
        for (uint32_t i = from; i <= span.carrier && !span.needs_end; i++)
            span.needs_end = c.entries[i].entry.merged == 1;
    }
    return true;
}

/* Bytes from the member at `index` to the group's end, for the members in
 * ascending order: each call takes the previous member's bytes off. */
struct distance_to_end {
    const group_span &span;
    uint64_t before = 0; /* bytes of the tail's members before `index` */

    /* False when the member cannot be placed from the end. */
    bool of(const lzx_salvage_catalogue &c, uint32_t index, uint32_t &distance)
    {
        if (span.tail == UINT32_MAX || index < span.tail)
            return false;
        uint64_t left = span.tail_size - before;
        before += c.entries[index].entry.unpacked_size;
        if (left > UINT32_MAX)
            return false;
        distance = static_cast<uint32_t>(left);
        return true;
    }
};

/* The group's stream unpacked into a buffer, and how far it is usable. */
struct unpacked_group {
    held_block buffer;
    uint32_t produced = 0; /* what the stream yielded (may pass the buffer's end) */
    uint32_t usable = 0;   /* bytes the decoder produced, at most the buffer's size */
    bool ended = false;    /* the stream stopped with room to spare: usable is its end */
};

/* The bytes a group surely holds: the carrier's verified size and those of
 * the verified members before it. */
uint64_t verified_group_size(const lzx_salvage_catalogue &c, const group_span &span)
{
    uint64_t sum = 0;
    for (uint32_t i = span.start; i <= span.carrier; i++) {
        const lzx_salvage_entry &e = c.entries[i];
        if (verified(e) && (e.entry.packed_size == 0 || i == span.carrier))
            sum += e.entry.unpacked_size;
    }
    return sum;
}

/*
 * Unpacks the group. An intact group gets exactly its total. A damaged
 * one gets the sizes it surely holds, which covers every member before
 * the damage; when members behind the damage need the group's end, the
 * buffer doubles while the stream fills it, up to the limit. Each buffer
 * counts against the budget. false: no buffer, or the budget refused one
 * (the call is stopped).
 */
bool unpack_group(salvage_call &call, const group_span &span, const held_block &packed,
                  unpacked_group &group)
{
    const lzx_salvage_catalogue &c = *call.catalogue;
    const lzx_salvage_fields &carrier = c.entries[span.carrier].entry;
    uint64_t room = span.intact ? static_cast<uint64_t>(carrier.group_offset) +
                                      carrier.unpacked_size
                                : verified_group_size(c, span);
    if (room > call.limit)
        room = call.limit;
    if (room == 0 && !span.intact)
        room = 1; /* something to double */
    for (;;) {
        if (!call.spend(room) || !group.buffer.take(static_cast<uint32_t>(room)))
            return false;
        uint32_t produced = unpack(carrier.method, packed, group.buffer.bytes, group.buffer.size);
        group.produced = produced;
        group.usable = produced < group.buffer.size ? produced : group.buffer.size;
        group.ended = produced < group.buffer.size;
        if (span.intact || !span.needs_end || group.ended || room >= call.limit)
            return true;
        room = room * 2 < call.limit ? room * 2 : call.limit;
    }
}

/* The outcome of one merged member from its group's buffer; `from_end`
 * is its distance to the group's end, or null when the end cannot place
 * it. */
void hand_on_merged(const salvage_call &call, const group_span &span, const unpacked_group &group,
                    bool group_sound, uint32_t index, const uint32_t *from_end)
{
    const lzx_salvage_catalogue &c = *call.catalogue;
    const lzx_salvage_entry &member = c.entries[index];
    const lzx_salvage_fields &entry = member.entry;
    uint32_t size = entry.unpacked_size;

    /* Where the slice may start: by the running sum, and from the end. */
    uint32_t starts[2];
    uint32_t start_count = 0;
    starts[start_count++] = entry.group_offset;
    if (!span.intact && group.ended && from_end != nullptr && *from_end <= group.usable &&
        group.usable - *from_end != entry.group_offset)
        starts[start_count++] = group.usable - *from_end;

    /* A failed header's sizes may place its slice as well; its CRC decides. */
    for (uint32_t i = 0; i < start_count; i++) {
        if (!lzx_slice_inside(starts[i], size, group.usable))
            continue;
        const uint8_t *slice = group.buffer.bytes + starts[i];
        if (lzx_crc32(slice, size, 0) != entry.data_crc)
            continue;
        bool plain = group_sound && verified(member) && !searched(member) && i == 0;
        hand_on(call, index, plain ? LZX_SALVAGE_OK : LZX_SALVAGE_RECOVERED, slice, size);
        return;
    }
    if (lzx_slice_inside(entry.group_offset, size, group.buffer.size))
        hand_on(call, index, LZX_SALVAGE_DAMAGED, group.buffer.bytes + entry.group_offset, size);
    else
        hand_on(call, index, LZX_SALVAGE_LOST, nullptr, 0);
}

/* Hands on every entry from `index` to the group's carrier; returns the
 * index after the carrier through `next`. */
lzx_status salvage_group(salvage_call &call, uint32_t index, uint32_t &next)
{
    const lzx_salvage_catalogue &c = *call.catalogue;
    group_span span;
    if (!find_group(c, index, span)) {
        for (next = index; next < c.entry_count && !call.stopped; next++) {
            if (c.entries[next].entry.merged == 1 || in_damage(c.entries[next]))
                hand_on(call, next, LZX_SALVAGE_LOST, nullptr, 0);
            else if (salvage_alone(call, next) != LZX_OK)
                return LZX_OUT_OF_MEMORY;
        }
        return LZX_OK;
    }
    next = span.carrier + 1;
    if (call.only != UINT32_MAX && (call.only < index || call.only > span.carrier))
        return LZX_OK; /* not the group asked for: nothing to unpack */

    const lzx_salvage_entry &carrier = c.entries[span.carrier];
    bool too_large = (span.intact && static_cast<uint64_t>(carrier.entry.group_offset) +
                                             carrier.entry.unpacked_size >
                                         call.limit) ||
                     carrier.available > call.limit;
    bool unpackable = carrier.entry.method >= 0 && !too_large;
    unpacked_group group;
    if (unpackable) {
        held_block packed;
        if (!read_packed(c, carrier, packed) || !unpack_group(call, span, packed, group))
            return call.stopped ? LZX_OK : LZX_OUT_OF_MEMORY;
    }
    /* Sound as lzx_extract sees a group: every byte of its total, no more
     * (an intact group's buffer is exactly its total). */
    bool group_sound = unpackable && span.intact &&
                       carrier.available == carrier.entry.packed_size &&
                       group.produced == group.buffer.size;
    /* Entries in the span that are not merged are members on their own. */
    distance_to_end to_end{span};
    uint32_t distance = 0;
    for (uint32_t i = span.start; i < index; i++)
        to_end.of(c, i, distance); /* counts them off */
    for (uint32_t i = index; i <= span.carrier && !call.stopped; i++) {
        const lzx_salvage_entry &e = c.entries[i];
        const bool from_end = to_end.of(c, i, distance);
        if (call.only != UINT32_MAX && call.only != i)
            continue;
        if (in_damage(e)) {
            hand_on(call, i, LZX_SALVAGE_LOST, nullptr, 0);
        } else if (e.entry.merged != 1) {
            if (salvage_alone(call, i) != LZX_OK)
                return LZX_OUT_OF_MEMORY;
        } else if (too_large) {
            hand_on(call, i, LZX_SALVAGE_TOO_LARGE, nullptr, 0);
        } else if (!unpackable) {
            hand_on(call, i, LZX_SALVAGE_LOST, nullptr, 0);
        } else {
            hand_on_merged(call, span, group, group_sound, i, from_end ? &distance : nullptr);
        }
    }
    return LZX_OK;
}

} // namespace

extern "C" lzx_status lzx_salvage_extract_within(lzx_salvage_catalogue *catalogue, uint32_t only,
                                                 uint32_t limit, lzx_salvage_budget *budget,
                                                 lzx_salvage_sink sink, void *context)
{
    if (!lzx_state.initialized)
        return LZX_NOT_INITIALIZED;
    if (catalogue == nullptr || sink == nullptr ||
        (only != UINT32_MAX && only >= catalogue->entry_count))
        return LZX_BAD_ARGUMENT;
    salvage_call call = {catalogue, only, limit, budget, sink, context, false};
    /* One member starts at itself: its group is found around it, and the
     * members handed on are filtered by hand_on. */
    uint32_t index = only == UINT32_MAX ? 0 : only;
    while (index < catalogue->entry_count && (only == UINT32_MAX || index <= only) &&
           !call.stopped) {
        const lzx_salvage_entry &e = catalogue->entries[index];
        if (e.entry.merged == 1 && !in_damage(e)) {
            uint32_t next = index;
            if (salvage_group(call, index, next) != LZX_OK)
                return LZX_OUT_OF_MEMORY;
            index = next;
        } else {
            if ((only == UINT32_MAX || index == only) && salvage_alone(call, index) != LZX_OK)
                return LZX_OUT_OF_MEMORY;
            index++;
        }
    }
    return LZX_OK;
}

extern "C" lzx_status lzx_salvage_extract(lzx_salvage_catalogue *catalogue, uint32_t only,
                                          uint32_t limit, lzx_salvage_sink sink, void *context)
{
    return lzx_salvage_extract_within(catalogue, only, limit, nullptr, sink, context);
}
