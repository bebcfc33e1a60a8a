/*
 * damage_report.cpp - damaged regions and unnamed entries in words
 */
#include "damage_report.h"

#include "terminal_text.h"

namespace lzx_tool {

// Beside the header's form, the end is summed as uint64_t so that it cannot wrap at 32 bits. For
// example, offset 100 and length 20 give "offsets 100 to 119" and the count of 20 bytes.
std::string region_place(const lzx_damaged_region &r)
{
    return "offsets " + std::to_string(r.offset) + " to " +
           std::to_string(uint64_t{r.offset} + r.length - 1) + ", " + count_of(r.length, "byte");
}

std::string entry_label(const lzx_salvage_catalogue &c, size_t index)
{
    const lzx_salvage_fields &e = c.entries[index].entry;
    // A name whose first byte is NUL counts as none. The entry is then placed by its index from 1,
    // so index 0 at header offset 42 reads "entry 1 at offset 42".
    if (e.name[0] != '\0')
        return shown_text(e.name);
    return "entry " + std::to_string(index + 1) + " at offset " + std::to_string(e.header_offset);
}

} // namespace lzx_tool
