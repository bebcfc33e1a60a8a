// Damaged copies of sound archives, and which of their members a salvage
// must still give, for the tests of the salvage library and of the lzx
// tool's --salvage.
//
// A sound archive is described member by member (offsets, sizes, the
// entry whose packed data carries it, its bytes). A damage table cuts it
// at many lengths and changes single bytes in every entry header, name
// and comment and across the packed data. For each damaged copy the rule
// says which members are recoverable: those whose own header, name and
// comment are untouched and whose bytes the file still holds whole; for a
// merged member, whose group's carrier header is untouched and whose
// slice lies inside the part of the group the damaged stream still
// decodes right (worked out with the plain reference decoder).
#ifndef LZX_TEST_DAMAGED_ARCHIVES_H
#define LZX_TEST_DAMAGED_ARCHIVES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "memory_io.h"
#include "reference_decompress.h"
#include "test_data.h"

namespace lzx_test {

inline uint32_t size_of(const bytes &b) { return static_cast<uint32_t>(b.size()); }

// ---- the sound archives and their layout ----

struct original_member {
    std::string name;
    uint32_t header_offset, data_offset, packed_size, unpacked_size, group_offset;
    bool merged;
    int32_t method;
    size_t carrier;       // the entry whose packed data it comes from
    bytes content;
};

struct sound_archive {
    std::string what;
    bytes image;
    std::vector<original_member> members;
};

// Reads through the library, which must be set up with memory_io.
inline sound_archive describe(std::string what, bytes image)
{
    sound_archive a{std::move(what), std::move(image), {}};
    memory_stream stream(a.image);
    lzx_archive *archive = nullptr;
    EXPECT_EQ(lzx_open(stream.source(), &archive), LZX_OK) << a.what;
    if (archive == nullptr)
        return a;
    std::vector<const lzx_entry *> list;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next)
        list.push_back(e);
    for (size_t i = 0; i < list.size(); i++) {
        const lzx_entry &e = *list[i];
        size_t carrier = i;
        while (e.merged == 1 && carrier < list.size() && list[carrier]->packed_size == 0)
            carrier++;
        bytes content(e.unpacked_size);
        EXPECT_EQ(lzx_extract(archive, e.name, content.data(), nullptr, nullptr), LZX_OK)
            << a.what << ": " << e.name;
        a.members.push_back({e.name, e.header_offset, e.data_offset, e.packed_size,
                             e.unpacked_size, e.group_offset, e.merged == 1, e.method, carrier,
                             content});
    }
    lzx_close(archive);
    return a;
}

// Stored members, normal members packed by the packer, two merged groups
// (one whose members carry comments), an empty member.
inline bytes builder_archive()
{
    auto first_group = encoded_group({{"group/a.txt", text_of(500, 21)},
                                      {"group/b.txt", text_of(700, 22)},
                                      {"group/c.txt", text_of(300, 23)},
                                      {"group/d.txt", text_of(600, 24)}});
    first_group[1].comment = "the second of four";
    first_group[3].comment = std::string(200, 'c');
    auto second_group =
        encoded_group({{"more/x.bin", noise_of(90, 25)}, {"more/y.txt", text_of(900, 26)}});
    std::vector<member> members = {stored("readme", text_of(120, 27)),
                                   encoded("song.mod", text_of(1500, 28))};
    members.front().comment = "stored, with a comment";
    members = concat(members, first_group);
    members.push_back(stored("empty", bytes{}));
    members = concat(members, second_group);
    members.push_back(stored("noise.raw", noise_of(200, 29)));
    return build_archive(members).data;
}

// ---- what a damaged copy must give ----

// Where a change (or a cut) falls: [from, to) of the image is changed.
struct damage {
    enum kind_of_damage { cut, header, packed } kind; // header: a header, name or comment
    std::string label;
    bytes image;
    uint32_t from, to;
};

inline bool touches(const damage &d, uint32_t begin, uint32_t end)
{
    return d.from < end && begin < d.to;
}

// How far the group carried by `carrier` still decodes to its own bytes
// in the damaged image.
inline uint32_t intact_prefix(const sound_archive &a, const bytes &image, size_t carrier)
{
    const original_member &c = a.members[carrier];
    uint32_t total = c.group_offset + c.unpacked_size;
    uint32_t held = size_of(image) > c.data_offset ? size_of(image) - c.data_offset : 0;
    uint32_t available = std::min(c.packed_size, held);
    bytes out(total, 0);
    uint32_t produced = 0;
    if (c.method == LZX_METHOD_STORE) {
        produced = available;
        std::copy(image.begin() + c.data_offset,
                  image.begin() + c.data_offset + std::min(available, total), out.begin());
    } else if (available != 0 && total != 0) {
        produced = lzx_reference::reference_decompress(image.data() + c.data_offset, out.data(),
                                                       available, total);
    }
    bytes original;
    for (const original_member &m : a.members)
        if (m.carrier == carrier && m.merged)
            original.insert(original.end(), m.content.begin(), m.content.end());
    uint32_t limit = std::min(produced, total);
    uint32_t prefix = 0;
    while (prefix < limit && out[prefix] == original[prefix])
        prefix++;
    return prefix;
}

inline std::vector<bool> recoverable_members(const sound_archive &a, const damage &d)
{
    std::vector<bool> recoverable(a.members.size());
    for (size_t i = 0; i < a.members.size(); i++) {
        const original_member &m = a.members[i];
        const original_member &c = a.members[m.carrier];
        bool own_header = !touches(d, m.header_offset, m.data_offset);
        if (!m.merged) {
            recoverable[i] = own_header && !touches(d, m.data_offset, m.data_offset + m.packed_size);
            continue;
        }
        recoverable[i] = own_header && !touches(d, c.header_offset, c.data_offset) &&
                         m.group_offset + m.unpacked_size <= intact_prefix(a, d.image, m.carrier);
    }
    return recoverable;
}

// Whether every member still unpacks to its own bytes, and each stream to
// its length, from `image` (a change of the sound archive's packed data):
// a change that leaves them so (in the spare bits that end a stream, say)
// cannot be told from none.
inline bool contents_unchanged(const sound_archive &a, const bytes &image)
{
    for (size_t source = 0; source < a.members.size(); source++) {
        const original_member &s = a.members[source];
        bytes expected;
        for (const original_member &m : a.members)
            if (m.carrier == source)
                expected.insert(expected.end(), m.content.begin(), m.content.end());
        if (s.carrier != source || s.packed_size == 0)
            continue; // no packed data of its own
        const uint8_t *packed = image.data() + s.data_offset;
        bytes out(expected.size(), 0);
        uint32_t produced = s.packed_size;
        if (s.method == LZX_METHOD_STORE)
            std::copy(packed, packed + std::min<size_t>(s.packed_size, out.size()), out.begin());
        else
            produced = lzx_reference::reference_decompress(packed, out.data(), s.packed_size,
                                                           size_of(out));
        if (produced != out.size() || out != expected)
            return false;
    }
    return true;
}

// ---- the damage table ----

// How densely the table covers an archive.
struct damage_steps {
    uint32_t cut_step;      // every cut_step-th length, and every length next to an entry's edges
    uint32_t header_step;   // every header_step-th byte of each header, name and comment, from
                            // a start that moves on by one from member to member
    bool both_header_masks; // each changed in its lowest bit and in all bits; else in one of
                            // the two, in turn
    uint32_t data_step;     // the packed data changed every data_step bytes
};

// Cuts from the archive header on; each byte of every header, name and
// comment changed; the packed data changed by 0x10.
inline std::vector<damage> damage_table(const sound_archive &a, const damage_steps &steps)
{
    std::vector<damage> table;
    auto near_an_edge = [&](uint32_t length) {
        for (const original_member &m : a.members) {
            for (uint32_t edge : {m.header_offset, m.data_offset, m.data_offset + m.packed_size})
                if (length + 1 >= edge && length <= edge + 1)
                    return true;
        }
        return false;
    };
    for (uint32_t length = 10; length < size_of(a.image); length++) {
        if ((length - 10) % steps.cut_step == 0 || near_an_edge(length))
            table.push_back({damage::cut, a.what + " cut at " + std::to_string(length),
                             bytes(a.image.begin(), a.image.begin() + length), length,
                             size_of(a.image)});
    }
    auto change = [&](damage::kind_of_damage kind, uint32_t at, uint8_t mask, const char *where) {
        bytes image = a.image;
        image[at] ^= mask;
        table.push_back({kind,
                         a.what + ": " + where + " byte " + std::to_string(at) + " ^ " +
                             std::to_string(mask),
                         image, at, at + 1});
    };
    for (size_t k = 0; k < a.members.size(); k++) {
        const original_member &m = a.members[k];
        for (uint32_t at = m.header_offset + static_cast<uint32_t>(k % steps.header_step);
             at < m.data_offset; at += steps.header_step) {
            const char *where = at < m.header_offset + 31 ? "header"
                                : at < m.header_offset + 31 + m.name.size() ? "name"
                                                                              : "comment";
            if (steps.both_header_masks || at % 2 == 0)
                change(damage::header, at, 0x01, where);
            if (steps.both_header_masks || at % 2 == 1)
                change(damage::header, at, 0xFF, where);
        }
        for (uint32_t at = m.data_offset; at < m.data_offset + m.packed_size; at += steps.data_step)
            change(damage::packed, at, 0x10, "packed data");
    }
    return table;
}

} // namespace lzx_test

#endif
