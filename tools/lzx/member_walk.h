/*
 * member_walk.h - which members an archive holds, and what state each is
 * in, as list, test, extract and cat read it
 *
 * One damaged entry header must not cost the user every other member, so
 * the commands walk the archive tolerantly (lzx_salvage_open) rather than
 * through lzx_open, which refuses the archive whole. On a sound archive
 * the walk finds what lzx_open finds, entry for entry, and every member
 * is read exactly as lzx_open's catalogue would have it read; on a
 * damaged one every member whose own header verified and whose bytes do
 * not depend on the damage is read the same way, and the rest is named:
 *
 *   sound             its header verified, and so did every header its
 *                     bytes depend on (its merged group's);
 *   in_damaged_group  its header verified, but its merged group holds a
 *                     damaged entry, so where its bytes lie is unknown;
 *   header_damaged    its header fails its CRC: nothing it says is proved,
 *                     though the header found where its sizes lead verified;
 *   lost              its header fails and its sizes lead nowhere: a
 *                     damaged region starts with it;
 *   inside_claimed    found by the search inside the packed data a damaged
 *                     entry claims: perhaps a member of an archive stored
 *                     in that member, not of this one.
 *
 * Runs of bytes the walk skipped are damaged regions. Recovering more
 * (members of damaged groups, bytes behind a damaged header) is the work
 * of --salvage (salvage_command.h), which reads the same walk.
 *
 * How a member is shown is the commands' business; the walk says only
 * which members there are, their state, and their bytes.
 */
#ifndef LZX_TOOL_MEMBER_WALK_H
#define LZX_TOOL_MEMBER_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "lzx_salvage.h"
#include "member_unpacker.h"

namespace lzx_tool {

enum class entry_state : uint8_t { sound, in_damaged_group, header_damaged, lost, inside_claimed };

class member_walk {
public:
    // Walks `path`; when it cannot be read as an archive at all,
    // open_failure() says why in words. `max_size` as member_unpacker's.
    explicit member_walk(const std::string &path, uint64_t max_size = DEFAULT_MAX_SIZE);
    ~member_walk();
    member_walk(const member_walk &) = delete;
    member_walk &operator=(const member_walk &) = delete;

    bool is_open() const { return catalogue_ != nullptr; }
    const std::string &open_failure() const { return open_failure_; }
    lzx_salvage_catalogue &catalogue() const { return *catalogue_; }

    size_t count() const { return catalogue_->entry_count; }
    const lzx_salvage_fields &fields(size_t index) const
    {
        return catalogue_->entries[index].entry;
    }
    entry_state state(size_t index) const { return states_[index]; }
    // Whether its header verified and it belongs to this archive: what a
    // listing shows.
    bool verified(size_t index) const
    {
        return states_[index] == entry_state::sound ||
               states_[index] == entry_state::in_damaged_group;
    }
    // The entry carrying the packed data of the merged group that the
    // entry at `index` would belong to, or null.
    const lzx_salvage_fields *carrier_of(size_t index) const;

    // Whether anything at all was found damaged: a region, or an entry not
    // sound.
    bool damaged() const { return damaged_; }

    // Why the member at `index` is not read, in words, for every state but
    // sound ("" then). Said the same way by every command.
    std::string damage_of(size_t index) const;
    // Whether --salvage would look further into that entry when it fails.
    bool salvage_may_help(size_t index) const;
    // Whether a merged group read so far failed in its stream, where
    // --salvage can still prove the members before the damage.
    bool group_stream_failed() const { return group_stream_failed_; }

    // When the archive ends inside the last entry's packed data or inside
    // a merged group, what is cut short, in words, with the entry's index;
    // "" otherwise.
    std::string cut_short(size_t &index) const;

    // Names as stored (ISO-8859-1), in archive order, for member_selection.
    std::vector<std::string> names() const;
    // The member the player would find under `latin1`: its index, or
    // count() when there is none.
    size_t look_up_as_player(std::string latin1) const;

    // The bytes of a sound member, verified; otherwise its damage_of().
    member_bytes read(size_t index);
    void limit_total(uint64_t bytes) { unpacker_.limit_total(bytes); }
    bool total_spent() const { return unpacker_.total_spent(); }

private:
    void judge_entries();

    lzx_salvage_catalogue *catalogue_ = nullptr;
    std::string open_failure_;
    std::vector<entry_state> states_;
    std::vector<uint32_t> carriers_; // index of each entry's carrier, or UINT32_MAX
    std::vector<bool> group_after_damage_; // a merged member whose group starts past damage
    bool damaged_ = false;
    bool group_stream_failed_ = false;
    member_unpacker unpacker_;
    lzx_entry member_{};            // the member being read, as lzx_open would have it
    lzx_entry carrier_{};           // its group's carrier
    uint32_t carrier_index_ = UINT32_MAX;
};

} // namespace lzx_tool

#endif
