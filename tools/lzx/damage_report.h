/*
 * damage_report.h - the words every command uses for a damaged archive
 *
 * list, test, extract and cat walk a damaged archive tolerantly
 * (member_walk.h) and --salvage looks further into it
 * (salvage_command.h); both name the runs of bytes the walk skipped the
 * same way, and both refer the user to --salvage the same way.
 */
#ifndef LZX_TOOL_DAMAGE_REPORT_H
#define LZX_TOOL_DAMAGE_REPORT_H

#include <string>

#include "lzx_salvage.h"
#include "member_walk.h"

namespace lzx_tool {

// "offsets A to B, N bytes".
std::string region_place(const lzx_damaged_region &region);

// What a damaged region costs, said after its place.
constexpr const char *REGION_LOSS =
    "no entry header in it verifies; a member whose header lay in it is lost";

// Said once when something failed that --salvage looks further into.
constexpr const char *SALVAGE_HINT =
    "'lzx test --salvage' and 'lzx extract --salvage' look further: they take out what the "
    "CRCs prove intact in damaged merged groups and behind damaged entry headers";

// The member's name as a line shows it (shown_text), or where its entry
// lies when its header gave none.
std::string entry_label(const lzx_salvage_catalogue &catalogue, size_t index);

// Hands each damaged region to `say` in archive order, each once, as the
// members pass: those that start before `offset`, then (with UINT64_MAX)
// all that are left.
class region_teller {
public:
    explicit region_teller(const lzx_salvage_catalogue &catalogue) : catalogue_(catalogue) {}

    template <typename Say>
    void tell_before(uint64_t offset, Say say)
    {
        for (; next_ < catalogue_.region_count; next_++) {
            if (catalogue_.regions[next_].offset >= offset)
                break;
            say(region_place(catalogue_.regions[next_]));
        }
    }

private:
    const lzx_salvage_catalogue &catalogue_;
    uint32_t next_ = 0;
};

} // namespace lzx_tool

#endif
