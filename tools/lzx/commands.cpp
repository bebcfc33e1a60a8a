/*
 * commands.cpp - the lzx commands that read: list, test, extract, cat
 *
 * Every command walks the archive tolerantly (member_walk.h), picks the
 * members the arguments name (member_select.h) and reports each member on
 * its own, so one damaged member or entry header never hides the others;
 * damaged regions are named among the members, where they lie. Errors go to the
 * error stream as "lzx: ARCHIVE: MEMBER: what went wrong"; the exit
 * status says whether everything asked for succeeded (0), some member
 * failed, the archive is damaged or some argument matched nothing (1), or
 * the command could not run at all (2). The archive "-" is read from
 * standard input (standard_input.h). Text from the archive reaches the terminal only through
 * print_line(), converted from ISO-8859-1 and escaped.
 */
#include "commands.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "amiga_date.h"
#include "damage_report.h"
#include "file_tables.h"
#include "lzx_format.h"
#include "member_lines.h"
#include "member_paths.h"
#include "member_select.h"
#include "member_walk.h"
#include "progress.h"
#include "salvage_command.h"
#include "standard_input.h"
#include "target_folder.h"
#include "terminal_text.h"
#include "tool.h"
#include "uaem.h"
#include "uaem_files.h"

namespace lzx_tool {
namespace {

using member_list = std::vector<size_t>; // indexes into the walk, in archive order

struct reporter {
    std::ostream &out;
    std::ostream &err;
    std::string archive;
    const member_walk &walk;
    bool one_screen = false; // command_options::one_screen
    progress_display *progress = nullptr;
    region_teller regions{walk.catalogue()};
    bool salvage_helps = false; // something failed that --salvage looks further into

    void say(const std::string &line) const
    {
        clear_progress();
        print_line(out, line);
    }

    void archive_error(const std::string &what) const
    {
        clear_progress();
        print_line(err, "lzx: " + archive + ": " + what);
    }

    // `said`: a line on standard output has stated it already, so one
    // screen that shows both streams is not told twice.
    void member_error(size_t index, const std::string &what, bool said = false)
    {
        if (!(said && one_screen)) {
            clear_progress();
            print_line(err, "lzx: " + archive + ": " + label(index) + ": " + what);
        }
        salvage_helps = salvage_helps || walk.salvage_may_help(index);
    }

    std::string label(size_t index) const { return entry_label(walk.catalogue(), index); }

    // Names, on the error stream, the damaged regions before the member at
    // `index` (all that are left for walk.count()); `shown` also says each
    // on standard output.
    void regions_before(size_t index, bool shown)
    {
        const uint64_t offset =
            index < walk.count() ? walk.fields(index).header_offset : UINT64_MAX;
        regions.tell_before(offset, [&](const std::string &place) {
            if (shown)
                say("damaged region: " + place);
            if (!(shown && one_screen))
                archive_error("damaged region: " + place + ": " + REGION_LOSS);
        });
    }

    // After the run: where --salvage would help, and the exit status
    // `status` raised to 1 when the archive is damaged.
    int finish(int status) const
    {
        if (salvage_helps || walk.group_stream_failed())
            archive_error(SALVAGE_HINT);
        return walk.catalogue().region_count != 0 ? std::max(status, int{EXIT_MEMBER_FAILED})
                                                  : status;
    }

    void clear_progress() const
    {
        if (progress != nullptr)
            progress->clear();
    }
};

// --- list -------------------------------------------------------------------

// The date as stored; one that names no calendar date is marked, right
// behind it in the gap before the flags, and a note under the listing
// says what the mark means.
constexpr const char *NOT_A_DATE_MARK = "*";

std::string date_text(uint32_t packed, bool &marked)
{
    const lzx_date date = lzx_split_date(packed);
    if (date.is_date)
        return format_date(date);
    marked = true;
    return format_date(date) + NOT_A_DATE_MARK;
}

std::string ratio_text(uint64_t packed, uint64_t size)
{
    if (size == 0)
        return "";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(packed) / static_cast<double>(size));
    return text;
}

// Size, packed, ratio: a merged group's packed size once, on its first
// member, with the ratio of the whole group; the others say "merged".
struct size_columns {
    std::string packed, ratio;
};

size_columns sizes_of(const member_walk &walk, size_t index)
{
    const lzx_salvage_fields &e = walk.fields(index);
    if (e.merged != 1)
        return {std::to_string(e.packed_size), ratio_text(e.packed_size, e.unpacked_size)};
    if (e.group_offset != 0)
        return {"merged", ""};
    const lzx_salvage_fields *carrier = walk.carrier_of(index);
    if (carrier == nullptr)
        return {"?", ""};
    return {std::to_string(carrier->packed_size),
            ratio_text(carrier->packed_size,
                       uint64_t{carrier->group_offset} + carrier->unpacked_size)};
}

// The total row's packed bytes: a member's own, and each merged group's
// stream once, however many of its members are listed. Its ratio only
// stands when every group counted is listed whole (a group's stream packs
// all its members, not just those picked).
class packed_total {
public:
    explicit packed_total(const member_walk &walk) : walk_(walk) {}

    void add(size_t index)
    {
        const lzx_salvage_fields &e = walk_.fields(index);
        unpacked += e.unpacked_size;
        if (e.merged != 1) {
            packed += e.packed_size;
            return;
        }
        const lzx_salvage_fields *carrier = walk_.carrier_of(index);
        if (carrier == nullptr) {
            ratio_stands_ = false;
            return;
        }
        auto group = listed_of_group_.find(carrier);
        if (group == listed_of_group_.end()) {
            group = listed_of_group_.emplace(carrier, 0).first;
            packed += carrier->packed_size;
        }
        group->second += e.unpacked_size;
    }

    std::string ratio() const
    {
        for (const auto &group : listed_of_group_)
            if (group.second != uint64_t{group.first->group_offset} + group.first->unpacked_size)
                return "";
        return ratio_stands_ ? ratio_text(packed, unpacked) : "";
    }

    uint64_t unpacked = 0, packed = 0;

private:
    const member_walk &walk_;
    std::map<const lzx_salvage_fields *, uint64_t> listed_of_group_; // unpacked bytes listed, by carrier
    bool ratio_stands_ = true;
};

struct verbose_columns {
    const char *method, *crc, *host;
};

std::string list_row(const char *size, const char *packed, const char *ratio, const char *date,
                     const char *protection, const verbose_columns *more, const std::string &name)
{
    char row[160];
    if (more != nullptr)
        std::snprintf(row, sizeof row, "%10s %10s %6s  %-20s %-8s  %-6s  %-8s  %-7s  ", size,
                      packed, ratio, date, protection, more->method, more->crc, more->host);
    else
        std::snprintf(row, sizeof row, "%10s %10s %6s  %-20s %-8s  ", size, packed, ratio, date,
                      protection);
    return row + name;
}

// The archive ends inside the last member's data or merged group: said
// after the listing or the test, which must not pass for a sound one.
int warn_if_cut_short(reporter &report)
{
    size_t last = 0;
    const std::string what = report.walk.cut_short(last);
    if (what.empty())
        return EXIT_ALL_OK;
    report.member_error(last, what);
    return EXIT_MEMBER_FAILED;
}

// One member as a row of the table, its comment under it.
void print_row(const member_walk &walk, size_t index, bool verbose, bool &marked,
               const reporter &report)
{
    const lzx_salvage_fields &e = walk.fields(index);
    const size_columns sizes = sizes_of(walk, index);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08" PRIX32, e.data_crc);
    const verbose_columns more{e.method == LZX_METHOD_STORE ? "stored" : "normal", crc,
                               host_name(e.host_system)};
    report.say(list_row(std::to_string(e.unpacked_size).c_str(), sizes.packed.c_str(),
                        sizes.ratio.c_str(), date_text(e.date, marked).c_str(),
                        protection_text(e.attributes).c_str(), verbose ? &more : nullptr,
                        shown_text(e.name)));
    if (e.comment[0] != '\0')
        report.say("    " + shown_text(std::string(e.comment, e.comment_length)));
}

// One member as list -1, -0 or --json prints it for scripts.
void print_for_scripts(const member_walk &walk, size_t index, list_format format,
                       const reporter &report)
{
    const member_facts facts = facts_of_entry(walk.fields(index));
    if (format == list_format::names)
        print_name_line(report.out, facts);
    else if (format == list_format::names_nul)
        print_name_nul(report.out, facts);
    else
        report.say(json_member(facts));
}

// Lists the members whose headers verified; an entry whose header did not
// cannot be shown as a row (nothing in it is proved) and is named on the
// error stream instead, as is each damaged region. For scripts (-1, -0,
// --json) the members come alone, without the table's header and totals.
int list(member_walk &walk, const member_list &members, const command_options &options,
         reporter &report)
{
    const bool table = options.listing == list_format::table;
    const bool verbose = options.level == verbosity::verbose;
    const verbose_columns titles{"Method", "CRC", "Host"}, rules{"------", "--------", "-------"},
        blank{"", "", ""};
    if (table) {
        report.say(list_row("Size", "Packed", "Ratio", "Date       Time", "Flags",
                            verbose ? &titles : nullptr, "Name"));
        report.say(list_row("----------", "----------", "------", "-------------------",
                            "--------", verbose ? &rules : nullptr, "----"));
    }
    packed_total total(walk);
    bool marked = false;
    size_t listed = 0;
    int status = EXIT_ALL_OK;
    for (size_t index : members) {
        report.regions_before(index, false);
        if (!walk.verified(index)) {
            report.member_error(index, walk.damage_of(index));
            status = EXIT_MEMBER_FAILED;
            continue;
        }
        if (table)
            print_row(walk, index, verbose, marked, report);
        else
            print_for_scripts(walk, index, options.listing, report);
        total.add(index);
        listed++;
    }
    report.regions_before(walk.count(), false);
    if (!table)
        return status;
    report.say(list_row("----------", "----------", "------", "", "", verbose ? &blank : nullptr,
                        "----"));
    const std::string count = count_of(listed, "member");
    report.say(list_row(std::to_string(total.unpacked).c_str(),
                        std::to_string(total.packed).c_str(), total.ratio().c_str(), "", "",
                        verbose ? &blank : nullptr, count));
    if (marked)
        report.say(std::string(NOT_A_DATE_MARK) +
                   " no calendar date: shown as stored, not given to extracted files");
    return status;
}

// --- test, extract, cat ------------------------------------------------------

// The bytes the members' headers promise; those of unverified headers
// promise nothing.
uint64_t total_size(const member_walk &walk, const member_list &members)
{
    uint64_t total = 0;
    for (size_t index : members)
        total += walk.state(index) == entry_state::sound ? walk.fields(index).unpacked_size : 0;
    return total;
}

// ", N not reached" in a summary, when a --max-total stop left members
// untried: the counts then still add up to the members picked.
std::string not_reached_said(size_t not_reached)
{
    return not_reached == 0 ? "" : ", " + std::to_string(not_reached) + " not reached";
}

// "; N damaged regions" behind a summary, when there are any.
std::string regions_said(const member_walk &walk)
{
    const uint32_t regions = walk.catalogue().region_count;
    if (regions == 0)
        return "";
    return "; " + count_of(regions, "damaged region");
}

int test(member_walk &walk, const member_list &members, const command_options &options,
         reporter &report)
{
    progress_display progress(report.err, options.progress, total_size(walk, members));
    report.progress = &progress;
    const bool shown = options.level != verbosity::quiet;
    size_t ok = 0, failed = 0;
    for (size_t index : members) {
        report.regions_before(index, shown);
        member_bytes member = walk.read(index);
        progress.advance(walk.state(index) == entry_state::sound ? walk.fields(index).unpacked_size
                                                                 : 0);
        if (walk.total_spent()) {
            report.archive_error(member.failure);
            failed++;
            break;
        }
        if (member.ok) {
            if (options.level == verbosity::verbose)
                report.say(report.label(index) + ": ok");
            ok++;
        } else {
            if (shown)
                report.say(report.label(index) + ": FAILED: " + member.failure);
            report.member_error(index, member.failure, shown);
            failed++;
        }
    }
    if (!walk.total_spent())
        report.regions_before(walk.count(), shown);
    if (shown)
        report.say(count_of(members.size(), "member") + ": " + std::to_string(ok) + " ok, " +
                   std::to_string(failed) + " failed" +
                   not_reached_said(members.size() - ok - failed) + regions_said(walk));
    report.progress = nullptr;
    return failed == 0 ? EXIT_ALL_OK : EXIT_MEMBER_FAILED;
}

} // namespace

// Readable always, writable unless w is clear, executable when e is set;
// the umask applies on writing.
file_facts facts_of(uint8_t attributes, uint32_t date)
{
    mode_t mode = 0444;
    if ((attributes & LZX_ATTRIBUTE_WRITE) != 0)
        mode |= 0222;
    if ((attributes & LZX_ATTRIBUTE_EXECUTE) != 0)
        mode |= 0111;
    file_facts facts{mode, false, 0};
    facts.dated = local_time_of(lzx_split_date(date), facts.time);
    return facts;
}

namespace {

// The name member `index` is written under, as -j and --strip-components
// leave it (ISO-8859-1); "" when they leave nothing, and `why` says so. A
// damaged entry or a name that would leave the folder keeps its own, to be
// refused whole rather than shortened into the folder.
std::string kept_name(const member_walk &walk, size_t index, const name_shortening &shortening,
                      std::string &why)
{
    const std::string name = walk.fields(index).name;
    if (walk.state(index) != entry_state::sound || !unsafe_name_reason(utf8_of(name)).empty())
        return name;
    return shortened_name(name, shortening, why);
}

// Writes member `index` under `kept` (kept_name()).
placement extract_one(member_walk &walk, target_folder &folder, size_t index,
                      const std::string &kept, bool uaem)
{
    // Nothing of an unverified entry is written, not even a folder.
    if (walk.state(index) != entry_state::sound)
        return {placement::failed, walk.damage_of(index)};
    const lzx_salvage_fields &e = walk.fields(index);
    const std::string unsafe = unsafe_name_reason(utf8_of(e.name));
    if (!unsafe.empty())
        return {placement::failed, unsafe};
    const std::string name = utf8_of(kept);
    const std::string target = uaem ? uaem_host_path(kept) : name;
    placement placed;
    if (names_folder(name)) {
        placed = folder.make_folder(target, facts_of(e.attributes, e.date));
    } else {
        member_bytes member = walk.read(index);
        if (!member.ok)
            return {placement::failed, member.failure};
        placed = folder.write_file(target, member.data.data(), member.data.size(),
                                   facts_of(e.attributes, e.date));
    }
    return uaem ? write_uaem_beside(folder, target, e.attributes, e.date,
                                    std::string(e.comment, e.comment_length), placed)
                : placed;
}

int extract(member_walk &walk, const member_list &members, const command_options &options,
            reporter &report)
{
    target_folder folder(options.folder, options.existing);
    if (!folder.is_open()) {
        print_line(report.err, "lzx: " + folder.open_failure());
        return EXIT_USAGE_OR_ARCHIVE;
    }
    progress_display progress(report.err, options.progress, total_size(walk, members));
    report.progress = &progress;
    size_t done = 0, skipped = 0, failed = 0;
    for (size_t index : members) {
        report.regions_before(index, false);
        std::string unwritten;
        const std::string kept = kept_name(walk, index, options.shortening, unwritten);
        if (!unwritten.empty()) {
            skipped++;
            if (options.level == verbosity::verbose)
                report.say(report.label(index) + " (skipped: " + unwritten + ")");
            continue;
        }
        const placement placed = extract_one(walk, folder, index, kept, options.uaem);
        progress.advance(walk.state(index) == entry_state::sound
                             ? walk.fields(index).unpacked_size
                             : 0);
        if (walk.total_spent()) {
            report.archive_error(placed.failure);
            failed++;
            break;
        }
        // A name written differently is said, unless -q, with the one used,
        // after the member's own name when -j or --strip-components
        // shortened it.
        const std::string renamed =
            placed.renamed.empty()
                ? ""
                : " (written as " + folder.shown_path(doubled_backslashes(placed.renamed)) + ": " +
                      placed.renamed_why + ")";
        const bool shortened = kept != walk.fields(index).name;
        const std::string shown =
            shortened && !renamed.empty()
                ? report.label(index)
                : folder.shown_path(shortened ? shown_text(kept) : report.label(index));
        const bool named = options.level == verbosity::verbose ||
                           (!renamed.empty() && options.level != verbosity::quiet);
        if (placed.result == placement::written) {
            done++;
            if (named)
                report.say(shown + renamed);
        } else if (placed.result == placement::skipped) {
            skipped++;
            if (named)
                report.say(shown + renamed + " (skipped: it exists)");
        } else {
            failed++;
            report.member_error(index, placed.failure);
        }
    }
    if (!walk.total_spent())
        report.regions_before(walk.count(), false);
    for (const std::string &failure : folder.date_folders())
        print_line(report.err, "lzx: " + failure);
    if (options.level != verbosity::quiet)
        report.say(count_of(members.size(), "member") + ": " + std::to_string(done) +
                   " extracted, " + std::to_string(skipped) + " skipped, " +
                   std::to_string(failed) + " failed" +
                   not_reached_said(members.size() - done - skipped - failed) +
                   regions_said(walk));
    report.progress = nullptr;
    return failed == 0 ? EXIT_ALL_OK : EXIT_MEMBER_FAILED;
}

int cat(member_walk &walk, const member_list &members, const command_options &options,
        reporter &report)
{
    int status = EXIT_ALL_OK;
    for (size_t index : members) {
        report.regions_before(index, false);
        member_bytes member = walk.read(index);
        // Named on the error stream: standard output holds the bytes.
        if (member.ok && options.level == verbosity::verbose) {
            report.clear_progress();
            print_line(report.err, report.label(index));
        }
        if (walk.total_spent()) {
            report.archive_error(member.failure);
            return EXIT_MEMBER_FAILED;
        }
        if (!member.ok) {
            report.member_error(index, member.failure);
            status = EXIT_MEMBER_FAILED;
            continue;
        }
        report.out.write(reinterpret_cast<const char *>(member.data.data()),
                         static_cast<std::streamsize>(member.data.size()));
        // Once standard output fails (a closed pipe with SIGPIPE ignored,
        // a full disk), unpacking more is work for nobody; the caller
        // reports the failed write.
        if (!report.out.flush())
            return status;
    }
    report.regions_before(walk.count(), false);
    return status;
}

} // namespace

int run_reading_command(reading_command command, const command_options &options,
                        std::ostream &out, std::ostream &err)
{
    if (lzx_init(&file_io, &heap_mem) != LZX_OK) {
        print_line(err, "lzx: the archive library could not be set up");
        return EXIT_USAGE_OR_ARCHIVE;
    }
    if (options.archive == STANDARD_STREAM) {
        const std::string failure = take_standard_input_archive(
            *options.standard_input, options.input_is_terminal, options.max_total);
        if (!failure.empty()) {
            print_line(err, "lzx: " + options.archive + ": " + failure);
            return EXIT_USAGE_OR_ARCHIVE;
        }
    }
    if (options.salvage)
        return run_salvage(command, options, out, err);
    member_walk walk(options.archive, options.max_size);
    if (!walk.is_open()) {
        print_line(err, "lzx: " + options.archive + ": " + walk.open_failure());
        return EXIT_USAGE_OR_ARCHIVE;
    }
    reporter report{out, err, options.archive, walk};
    report.one_screen = options.one_screen;
    if (command != reading_command::list)
        walk.limit_total(options.max_total);
    member_selection selection(options.members, options.excludes);
    const member_list members = selection.pick(walk);

    int status = EXIT_ALL_OK;
    switch (command) {
    case reading_command::list: status = list(walk, members, options, report); break;
    case reading_command::test: status = test(walk, members, options, report); break;
    case reading_command::extract: status = extract(walk, members, options, report); break;
    case reading_command::cat: status = cat(walk, members, options, report); break;
    }
    if (command == reading_command::list || command == reading_command::test)
        status = std::max(status, warn_if_cut_short(report));
    status = report.finish(status);
    if (status == EXIT_USAGE_OR_ARCHIVE)
        return status;
    // As unzip does: what matched nothing is an error once the rest is done.
    for (const std::string &argument : selection.unmatched()) {
        print_line(err, "lzx: " + options.archive + ": " + argument + ": no such member");
        status = EXIT_MEMBER_FAILED;
    }
    return status;
}

} // namespace lzx_tool
