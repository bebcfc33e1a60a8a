/*
 * damage_report.cpp - where lzx_open failed, and whether a listed archive
 * is cut short
 *
 * lzx_open gives a status, not a place. The tolerant walk follows the
 * same path from header to header, so the first entry it cannot verify
 * (or the first bytes it has to skip, when a header is cut) is where
 * lzx_open stopped; the walk costs one more pass over the headers, and
 * only once the open has already failed.
 */
#include "damage_report.h"

#include <algorithm>

#include "file_tables.h"
#include "lzx_salvage.h"
#include "terminal_text.h"
#include "tool.h"

namespace lzx_tool {
namespace {

// "entry N at offset X" for the first place the tolerant walk finds
// damaged, or "" when it does not open (no archive at all) or finds none.
std::string first_damaged_entry(const std::string &archive)
{
    lzx_salvage_catalogue *catalogue = nullptr;
    if (lzx_salvage_open(const_cast<char *>(archive.c_str()), &catalogue) != LZX_OK)
        return "";
    uint64_t offset = UINT64_MAX;
    for (uint32_t i = 0; i < catalogue->entry_count; i++) {
        if ((catalogue->entries[i].flags & LZX_SALVAGE_HEADER_OK) == 0) {
            offset = catalogue->entries[i].entry.header_offset;
            break;
        }
    }
    if (catalogue->region_count != 0)
        offset = std::min<uint64_t>(offset, catalogue->regions[0].offset);
    uint32_t number = 1;
    for (uint32_t i = 0; i < catalogue->entry_count; i++)
        number += catalogue->entries[i].entry.header_offset < offset ? 1 : 0;
    lzx_salvage_close(catalogue);
    if (offset == UINT64_MAX)
        return "";
    return "entry " + std::to_string(number) + " at offset " + std::to_string(offset);
}

} // namespace

void report_open_failure(const std::string &archive, const std::string &failure,
                         std::ostream &err)
{
    const std::string entry = first_damaged_entry(archive);
    if (entry.empty()) {
        print_line(err, "lzx: " + archive + ": " + failure);
        return;
    }
    print_line(err, "lzx: " + archive + ": " + entry + ": " + failure);
    print_line(err, "lzx: " + archive + ": 'lzx test --salvage' reports every member and "
                    "damaged region; 'lzx extract --salvage' takes out every intact member");
}

int warn_if_truncated(const archive_reader &reader, const std::string &archive,
                      std::ostream &err)
{
    const std::vector<const lzx_entry *> entries = reader.entries();
    if (entries.empty())
        return EXIT_ALL_OK;
    const lzx_entry &last = *entries.back();
    const uint32_t file_size = file_io.size(last.handle);
    std::string what;
    if (uint64_t{last.data_offset} + last.packed_size > file_size) {
        what = "the archive is cut short: it holds " +
               std::to_string(file_size - last.data_offset) + " of the member's " +
               std::to_string(last.packed_size) + " bytes of packed data";
        if (last.merged == 1)
            what += ", which its merged group shares";
    } else if (last.merged == 1 && last.packed_size == 0) {
        what = "the archive is cut short: it ends inside the member's merged group, before "
               "the member that carries the group's packed data";
    } else {
        return EXIT_ALL_OK;
    }
    print_line(err, "lzx: " + archive + ": " + utf8_of(last.name) + ": " + what);
    return EXIT_MEMBER_FAILED;
}

} // namespace lzx_tool
