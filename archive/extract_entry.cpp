/*
 * extract_entry.cpp - a member by its catalogue entry (lzx_extract_entry)
 *
 * lzx_extract walks the entry list from the archive's first entry and
 * takes the first whose name is the one asked for. Walking a view of the
 * archive whose list starts at the wanted entry, under the entry's own
 * name, finds that entry first; a merged member's group is found by
 * walking on from the member, which the view leaves as it is. So every
 * check and every status is lzx_extract's own.
 */
#include "lzx_ready.h"

extern "C" lzx_status lzx_extract_entry(lzx_archive *archive, lzx_entry *entry,
                                        uint8_t *destination, uint32_t *size,
                                        lzx_entry_info *info)
{
    if (archive == nullptr || entry == nullptr)
        return lzx_extract(archive, nullptr, destination, size, info);
    lzx_archive view = *archive;
    view.first_entry = entry;
    return lzx_extract(&view, entry->name, destination, size, info);
}
