/*
 * salvage_command.cpp - reporting and writing what the tolerant walk finds
 *
 * lzx_salvage_extract hands each member's outcome and bytes to a sink as
 * it unpacks; the sink reports the member and, for extract, writes it
 * there and then, so that no member's bytes are copied or kept. The
 * library is built without exceptions, so nothing may be thrown through
 * it: the sink catches what reporting or writing could throw, and the
 * member is reported as failed once the library has returned.
 *
 * Damaged regions are reported in archive order among the members, each
 * before the first member whose header lies behind its start, and all of
 * them whatever members the arguments pick: a member whose header lies
 * in one cannot be named, so it may be one the user asked for.
 */
#include "salvage_command.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "damage_report.h"
#include "lzx_salvage.h"
#include "member_paths.h"
#include "member_select.h"
#include "member_walk.h"
#include "progress.h"
#include "target_folder.h"
#include "terminal_text.h"
#include "tool.h"

namespace lzx_tool {
namespace {

// Added to a damaged member's name when --keep-damaged writes it, so that
// it is never taken for the member itself.
const char *const DAMAGED_SUFFIX = ".damaged";

bool has(const lzx_salvage_entry &e, uint32_t flag) { return (e.flags & flag) != 0; }

// ---- what the catalogue says of each member, found once ----

// For every entry, the entry carrying the packed data of the merged group
// it would belong to (the first from it on with packed data), or null;
// one pass from the end, so that a group of n members costs n steps.
std::vector<const lzx_salvage_entry *> group_carriers(const lzx_salvage_catalogue &c)
{
    std::vector<const lzx_salvage_entry *> carriers(c.entry_count, nullptr);
    const lzx_salvage_entry *carrier = nullptr;
    for (uint32_t i = c.entry_count; i-- > 0;) {
        if (!has(c.entries[i], LZX_SALVAGE_IN_DAMAGE) && c.entries[i].entry.packed_size != 0)
            carrier = &c.entries[i];
        carriers[i] = carrier;
    }
    return carriers;
}

// Found by the search rather than by stepping from header to header.
bool searched(const lzx_salvage_entry &e)
{
    return has(e, LZX_SALVAGE_RESYNCED) || has(e, LZX_SALVAGE_IN_CLAIMED);
}

// Whose name is not that of a member reached from header to header with
// its header verified: found by the search, or behind a failed header.
bool doubtful(const lzx_salvage_entry &e)
{
    return searched(e) || (!has(e, LZX_SALVAGE_HEADER_OK) && !has(e, LZX_SALVAGE_IN_DAMAGE));
}

// The doubtful members whose name a member reached by the plain walk, its
// header verified, also has: the plain one is this archive's; the other is
// perhaps a member of an archive stored inside a damaged member, or its
// name one changed byte away from its own.
std::vector<bool> name_clashes(const lzx_salvage_catalogue &c)
{
    std::vector<bool> clashes(c.entry_count, false);
    std::unordered_set<std::string> doubtful_names;
    for (uint32_t i = 0; i < c.entry_count; i++)
        if (doubtful(c.entries[i]))
            doubtful_names.insert(c.entries[i].entry.name);
    if (doubtful_names.empty())
        return clashes;
    std::unordered_set<std::string> plain_names;
    for (uint32_t i = 0; i < c.entry_count; i++)
        if (has(c.entries[i], LZX_SALVAGE_HEADER_OK) && !searched(c.entries[i]) &&
            doubtful_names.count(c.entries[i].entry.name) != 0)
            plain_names.insert(c.entries[i].entry.name);
    for (uint32_t i = 0; i < c.entry_count; i++)
        clashes[i] = doubtful(c.entries[i]) && plain_names.count(c.entries[i].entry.name) != 0;
    return clashes;
}

// ---- each outcome's reason, in words ----

std::string recovered_reason(const lzx_salvage_entry &e)
{
    if (has(e, LZX_SALVAGE_IN_CLAIMED))
        return "found inside the packed data a damaged entry claims, so it may be a member "
               "of an archive stored in that member; its CRC verifies";
    if (!has(e, LZX_SALVAGE_HEADER_OK))
        return "its entry header fails its CRC check, but its bytes, read with the sizes it "
               "gives, match the data CRC it gives; name and attributes unverified";
    if (has(e, LZX_SALVAGE_RESYNCED))
        return "found past damaged bytes; its CRC verifies";
    return "taken out of its merged group, which is damaged; its CRC verifies";
}

std::string damaged_reason(const lzx_salvage_catalogue &c, uint32_t index,
                           const lzx_salvage_entry *carrier)
{
    const lzx_salvage_entry &e = c.entries[index];
    if (!has(e, LZX_SALVAGE_HEADER_OK))
        return "its entry header fails its CRC check, so neither its name nor its bytes "
               "can be trusted";
    const bool merged = e.entry.merged == 1;
    const lzx_salvage_entry *source = merged ? carrier : &e;
    if (source != nullptr && has(*source, LZX_SALVAGE_TRUNCATED))
        return "the archive is cut short: it holds " + std::to_string(source->available) +
               " of the " + std::to_string(source->entry.packed_size) + " bytes of " +
               (merged ? "its merged group's" : "its") + " packed data";
    if (merged)
        return "its bytes fail their CRC check: its merged group's packed data is damaged";
    return "its bytes fail their length or CRC check: its packed data is damaged";
}

std::string lost_reason(const lzx_salvage_catalogue &c, uint32_t index)
{
    const lzx_salvage_entry &e = c.entries[index];
    if (has(e, LZX_SALVAGE_IN_DAMAGE))
        return "its entry header is damaged and its sizes lead to no header that verifies "
               "(the name is as the damaged header has it)";
    if (e.entry.method < 0)
        return "its entry header fails its CRC check and names no known pack mode";
    if (e.entry.merged == 1)
        return "its merged group's packed data is missing or cannot be placed";
    return "nothing could be unpacked";
}

// As the plain commands say it: the member, its merged group or the
// packed data of either needs more memory than --max-size allows.
std::string too_large_reason(const lzx_salvage_entry &e, const lzx_salvage_entry *carrier,
                             uint32_t limit)
{
    const std::string tail =
        "more than the limit of " + std::to_string(limit) + " (--max-size changes it)";
    const bool merged = e.entry.merged == 1;
    const lzx_salvage_entry *source = merged ? carrier : &e;
    if (e.entry.unpacked_size > limit)
        return "too large: " + std::to_string(e.entry.unpacked_size) + " bytes, " + tail;
    if (source != nullptr && source->available > limit)
        return "too large: its packed data takes " + std::to_string(source->available) +
               " bytes, " + tail;
    return "too large: its merged group holds " + tail;
}

// ---- one run over the catalogue ----

struct tally {
    size_t ok = 0, recovered = 0, damaged = 0, lost = 0, too_large = 0;
    size_t extracted = 0, skipped = 0, failed = 0; // extract: what writing gave
};

class salvage_run {
public:
    salvage_run(const command_options &options, const lzx_salvage_catalogue &catalogue,
                const std::vector<size_t> &picked, target_folder *folder, std::ostream &out,
                std::ostream &err);

    // The sink's work for one member; may throw.
    void take(uint32_t index, lzx_salvage_outcome outcome, const uint8_t *bytes,
              uint32_t length);
    // Reports that the library stopped before unpacking `refused` more
    // bytes, past the run's --max-total: the members after it are not tried.
    void stop(uint64_t refused);
    // Reports as failed each picked member the library never handed on
    // (it ran out of memory) or the sink could not report (it threw).
    void fail_unreported();
    void mark_broken(uint32_t index) { broken_[index] = true; }

    // Reports the remaining regions and the summary; the exit status.
    int finish();

    uint32_t limit() const { return limit_; }

private:
    void say(const std::string &line);
    void problem(const std::string &label, const std::string &what, bool said = false);
    void show_regions_before(uint64_t offset);
    std::string label_of(uint32_t index) const;
    std::string name_of(uint32_t index) const;
    void deliver(uint32_t index, const std::string &label, const std::string &reason,
                 const uint8_t *bytes, uint32_t length);
    void keep_damaged(uint32_t index, const std::string &label, const std::string &reason,
                      const uint8_t *bytes, uint32_t length);
    void refuse_clash(const std::string &label, const std::string &reason);
    std::string written_name(const std::string &label, std::string &why) const;
    placement place(const lzx_salvage_fields &e, const std::string &label, const std::string &name,
                    const uint8_t *bytes, uint32_t length);

    const command_options &options_;
    const lzx_salvage_catalogue &catalogue_;
    target_folder *folder_; // null for test
    std::ostream &out_, &err_;
    uint32_t limit_;
    std::vector<bool> picked_, handed_, broken_;
    std::vector<const lzx_salvage_entry *> carriers_; // group_carriers()
    std::vector<bool> clashes_;                       // name_clashes()
    size_t picked_count_;
    size_t handed_count_ = 0;
    bool stopped_ = false;
    region_teller regions_;
    progress_display progress_;
    tally tally_;
};

uint64_t verified_total(const lzx_salvage_catalogue &c, const std::vector<size_t> &picked)
{
    uint64_t total = 0;
    for (size_t index : picked) {
        if (has(c.entries[index], LZX_SALVAGE_HEADER_OK))
            total += c.entries[index].entry.unpacked_size;
    }
    return total;
}

salvage_run::salvage_run(const command_options &options, const lzx_salvage_catalogue &catalogue,
                         const std::vector<size_t> &picked, target_folder *folder,
                         std::ostream &out, std::ostream &err)
    : options_(options), catalogue_(catalogue), folder_(folder), out_(out), err_(err),
      limit_(static_cast<uint32_t>(std::min<uint64_t>(options.max_size, UINT32_MAX))),
      picked_(catalogue.entry_count, false), handed_(catalogue.entry_count, false),
      broken_(catalogue.entry_count, false), carriers_(group_carriers(catalogue)),
      clashes_(name_clashes(catalogue)), picked_count_(picked.size()), regions_(catalogue),
      progress_(err, options.progress, verified_total(catalogue, picked))
{
    for (size_t index : picked)
        picked_[index] = true;
}

void salvage_run::say(const std::string &line)
{
    if (options_.level == verbosity::quiet)
        return;
    progress_.clear();
    print_line(out_, line);
}

// `said`: a line on standard output states it too, so one screen that
// shows both streams is not told twice.
void salvage_run::problem(const std::string &label, const std::string &what, bool said)
{
    if (said && options_.one_screen && options_.level != verbosity::quiet)
        return;
    progress_.clear();
    print_line(err_, "lzx: " + options_.archive + ": " + label + ": " + what);
}

void salvage_run::show_regions_before(uint64_t offset)
{
    regions_.tell_before(offset, [&](const std::string &place) {
        say("damaged region: " + place);
        problem("damaged region", place + ": " + REGION_LOSS, true);
    });
}

std::string salvage_run::label_of(uint32_t index) const
{
    return entry_label(catalogue_, index);
}

// The name member `index` is written under: its stored name in UTF-8.
std::string salvage_run::name_of(uint32_t index) const
{
    return utf8_of(catalogue_.entries[index].entry.name);
}

void salvage_run::take(uint32_t index, lzx_salvage_outcome outcome, const uint8_t *bytes,
                       uint32_t length)
{
    if (!picked_[index])
        return;
    handed_[index] = true;
    handed_count_++;
    const lzx_salvage_entry &e = catalogue_.entries[index];
    show_regions_before(e.entry.header_offset);
    progress_.advance(has(e, LZX_SALVAGE_HEADER_OK) ? e.entry.unpacked_size : 0);
    const std::string label = label_of(index);
    switch (outcome) {
    case LZX_SALVAGE_OK:
        tally_.ok++;
        deliver(index, label, "", bytes, length);
        break;
    case LZX_SALVAGE_RECOVERED:
        tally_.recovered++;
        if (clashes_[index])
            refuse_clash(label, recovered_reason(e));
        else
            deliver(index, label, recovered_reason(e), bytes, length);
        break;
    case LZX_SALVAGE_DAMAGED:
        tally_.damaged++;
        keep_damaged(index, label, damaged_reason(catalogue_, index, carriers_[index]), bytes,
                     length);
        break;
    case LZX_SALVAGE_LOST:
        tally_.lost++;
        say(label + ": lost: " + lost_reason(catalogue_, index));
        problem(label, "lost: " + lost_reason(catalogue_, index), true);
        break;
    case LZX_SALVAGE_TOO_LARGE:
        tally_.too_large++;
        say(label + ": FAILED: " + too_large_reason(e, carriers_[index], limit_));
        problem(label, too_large_reason(e, carriers_[index], limit_), true);
        break;
    }
}

// Writes a member's bytes under `name` (or makes its folder) and counts
// what became of them; a failure is reported under `label`.
placement salvage_run::place(const lzx_salvage_fields &e, const std::string &label,
                             const std::string &name, const uint8_t *bytes, uint32_t length)
{
    const std::string unsafe = unsafe_name_reason(name);
    const file_facts facts = facts_of(e.attributes, e.date);
    const placement placed = !unsafe.empty()    ? placement{placement::failed, unsafe}
                             : names_folder(name) ? folder_->make_folder(name, facts)
                                                  : folder_->write_file(name, bytes, length, facts);
    if (placed.result == placement::failed) {
        tally_.failed++;
        problem(label, placed.failure);
    } else {
        (placed.result == placement::written ? tally_.extracted : tally_.skipped)++;
    }
    return placed;
}

// An ok or recovered member: tested, or written. `reason` is empty for ok.
void salvage_run::deliver(uint32_t index, const std::string &label, const std::string &reason,
                          const uint8_t *bytes, uint32_t length)
{
    const std::string said = reason.empty() ? "ok" : "recovered: " + reason;
    if (folder_ == nullptr) {
        if (!reason.empty() || options_.level == verbosity::verbose)
            say(label + ": " + said);
        return;
    }
    const lzx_salvage_fields &e = catalogue_.entries[index].entry;
    std::string unwritten;
    const std::string name = written_name(name_of(index), unwritten);
    if (name.empty()) {
        tally_.skipped++;
        if (!reason.empty() || options_.level == verbosity::verbose)
            say(label + (reason.empty() ? "" : ": " + said) + " (skipped: " + unwritten + ")");
        return;
    }
    const placement placed = place(e, label, name, bytes, length);
    if (placed.result == placement::failed)
        return;
    const std::string skipped =
        placed.result == placement::written ? "" : " (skipped: it exists)";
    const std::string renamed = placed.renamed.empty()
                                    ? ""
                                    : " (written as " +
                                          folder_->shown_path(doubled_backslashes(placed.renamed)) +
                                          ": " + placed.renamed_why + ")";
    if (!reason.empty())
        say(label + ": " + said + renamed + skipped);
    else if (!renamed.empty() && name != name_of(index))
        say(label + renamed + skipped); // shortened by -j or --strip-components
    else if (options_.level == verbosity::verbose || !renamed.empty())
        say(folder_->shown_path(doubled_backslashes(name)) + renamed + skipped);
}

// The name a member labelled `label` is written under, as -j and
// --strip-components leave it; "" when they leave nothing, and `why` says
// so. A name that would leave the folder stays whole, to be refused.
std::string salvage_run::written_name(const std::string &label, std::string &why) const
{
    if (!unsafe_name_reason(label).empty())
        return label;
    return shortened_name(label, options_.shortening, why);
}

// A damaged member: reported, and written as NAME.damaged only when asked.
void salvage_run::keep_damaged(uint32_t index, const std::string &label, const std::string &reason,
                               const uint8_t *bytes, uint32_t length)
{
    problem(label, "damaged: " + reason, true); // each way on says it
    if (folder_ == nullptr) {
        say(label + ": damaged: " + reason);
        return;
    }
    const lzx_salvage_fields &e = catalogue_.entries[index].entry;
    if (!options_.keep_damaged || names_folder(label) || e.name[0] == '\0') {
        say(label + ": damaged: " + reason + "; not written" +
            (options_.keep_damaged ? "" : " (--keep-damaged writes it as NAME.damaged)"));
        return;
    }
    std::string unwritten;
    const std::string kept = written_name(name_of(index), unwritten);
    if (kept.empty()) {
        say(label + ": damaged: " + reason + "; not written (" + unwritten + ")");
        return;
    }
    const std::string name = kept + DAMAGED_SUFFIX;
    const placement placed = place(e, label, name, bytes, length);
    if (placed.result == placement::failed) {
        say(label + ": damaged: " + reason + "; not written");
        return;
    }
    const std::string shown =
        folder_->shown_path(doubled_backslashes(placed.renamed.empty() ? name : placed.renamed));
    say(label + ": damaged: " + reason + "; " +
        (placed.result == placement::written ? "written as " + shown
                                             : "not written: " + shown + " exists"));
}

// A member the search found whose name a member reached from header to
// header also has: never written in its place, and said.
void salvage_run::refuse_clash(const std::string &label, const std::string &reason)
{
    const std::string clash = "name clash: the member of this name reached from header to "
                              "header is taken, not this one";
    say(label + ": recovered: " + reason + "; " + clash);
    problem(label, clash, true);
}

void salvage_run::stop(uint64_t refused)
{
    stopped_ = true;
    tally_.failed++;
    progress_.clear();
    print_line(err_, "lzx: " + options_.archive + ": stopped: unpacking " +
                         std::to_string(refused) + " more bytes would pass the limit of " +
                         std::to_string(options_.max_total) +
                         " bytes unpacked in one run (--max-total changes it)");
}

void salvage_run::fail_unreported()
{
    for (uint32_t i = 0; i < catalogue_.entry_count; i++) {
        if (stopped_ && !handed_[i])
            continue; // not tried: the run stopped before it
        if (picked_[i] && (!handed_[i] || broken_[i])) {
            tally_.failed++;
            problem(label_of(i), handed_[i] ? "out of memory while reporting it"
                                            : "out of memory");
        }
    }
}

int salvage_run::finish()
{
    show_regions_before(UINT64_MAX);
    if (folder_ != nullptr) {
        for (const std::string &failure : folder_->date_folders()) {
            progress_.clear();
            print_line(err_, "lzx: " + failure);
        }
    }
    progress_.clear();
    const tally &t = tally_;
    // A stopped run counts the members it did not reach, so that the
    // outcomes add up to the members picked.
    const size_t not_reached = stopped_ ? picked_count_ - handed_count_ : 0;
    std::string summary = count_of(picked_count_, "member") + ": " + std::to_string(t.ok) +
                          " ok, " + std::to_string(t.recovered) + " recovered, " +
                          std::to_string(t.damaged) + " damaged, " + std::to_string(t.lost) +
                          " lost, " + std::to_string(t.too_large) + " too large" +
                          (not_reached != 0 ? ", " + std::to_string(not_reached) + " not reached"
                                            : "");
    if (folder_ != nullptr)
        summary += "; " + std::to_string(t.extracted) + " extracted, " +
                   std::to_string(t.skipped) + " skipped, " + std::to_string(t.failed) +
                   " failed";
    const uint32_t regions = catalogue_.region_count;
    summary += "; " + count_of(regions, "damaged region");
    say(summary);
    const bool sound = t.recovered + t.damaged + t.lost + t.too_large + t.failed == 0 &&
                       regions == 0;
    return sound ? EXIT_ALL_OK : EXIT_MEMBER_FAILED;
}

// The library's sink: nothing thrown may pass back through it.
void take_member(void *context, uint32_t index, lzx_salvage_outcome outcome,
                 const uint8_t *bytes, uint32_t length)
{
    auto &run = *static_cast<salvage_run *>(context);
    try {
        run.take(index, outcome, bytes, length);
    } catch (...) {
        run.mark_broken(index);
    }
}

} // namespace

int run_salvage(reading_command command, const command_options &options, std::ostream &out,
                std::ostream &err)
{
    const member_walk walk(options.archive, options.max_size);
    if (!walk.is_open()) {
        print_line(err, "lzx: " + options.archive + ": " + walk.open_failure());
        return EXIT_USAGE_OR_ARCHIVE;
    }
    lzx_salvage_catalogue *const catalogue = &walk.catalogue();
    member_selection selection(options.members, options.excludes);
    const std::vector<size_t> picked = selection.pick(walk);

    std::unique_ptr<target_folder> folder;
    if (command == reading_command::extract) {
        folder = std::make_unique<target_folder>(options.folder, options.existing);
        if (!folder->is_open()) {
            print_line(err, "lzx: " + folder->open_failure());
            return EXIT_USAGE_OR_ARCHIVE;
        }
    }
    salvage_run run(options, *catalogue, picked, folder.get(), out, err);
    // One member alone is unpacked alone; several are taken in one pass,
    // which unpacks each merged group once.
    const uint32_t only = picked.size() == 1 ? static_cast<uint32_t>(picked[0]) : UINT32_MAX;
    lzx_salvage_budget budget{options.max_total, 0, 0};
    if (!picked.empty())
        lzx_salvage_extract_within(catalogue, only, run.limit(), &budget, take_member,
                                   &run);
    if (budget.refused != 0)
        run.stop(budget.refused);
    run.fail_unreported(); // otherwise only out of memory stops the library early
    int result = run.finish();
    // As unzip does: what matched nothing is an error once the rest is done.
    for (const std::string &argument : selection.unmatched()) {
        print_line(err, "lzx: " + options.archive + ": " + argument + ": no such member");
        result = EXIT_MEMBER_FAILED;
    }
    return result;
}

} // namespace lzx_tool
