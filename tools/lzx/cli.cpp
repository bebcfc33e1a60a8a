/*
 * cli.cpp - the lzx command line, parsed once for every command by CLI11
 *
 * Conventions taken from unzip, bsdtar, 7z and lha: options anywhere
 * among the arguments, "--" ending them; short command names beside the
 * long ones (l, t, x, p, c); -h/--help and --version exit 0; a usage error
 * is one line and a pointer to the help, exit 2.
 */
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sstream>
#include <streambuf>

#include "commands.h"
#include "create.h"
#include "lzx_format.h"
#include "lzx_version.h"
#include "options.h"
#include "terminal_text.h"
#include "tool.h"

namespace lzx_tool {
namespace {

// Shown by CLI11 at the head of the top-level help; each subcommand gets its own description from
// the `readers` table or from add_commands instead.
const char *const description =
    "Lists, tests, extracts and creates LZX archives.\n\n"
    "Exit status: 0 when everything succeeded (extract -n skipping existing files\n"
    "included), 1 when the archive is damaged, some member failed, some member\n"
    "argument matched nothing or --max-total stopped the run, 2 for bad usage or\n"
    "an archive that cannot be opened.";

// The footer of every reading command's help. For test and extract, add_salvage_options later
// replaces it with this text followed by salvage_examples, because a second footer() call
// overwrites the first.
const char *const members_footer =
    "MEMBER: an exact name; a folder name, with or without its trailing slash\n"
    "(everything under it); or a shell pattern (*, ?, [...]; '*' also matches\n"
    "'/'). None: every member. A name that matches nothing is also looked up as\n"
    "the player does (backslashes as slashes, letter case ignored); one that\n"
    "still matches nothing is an error once the rest is done.";

// Used twice: as the top-level help's footer (set in run once the subcommands exist) and after
// members_footer in the help of test and extract.
const char *const salvage_examples =
    "Damaged archives (cut short, bytes changed): every command walks past a damaged\n"
    "entry header, takes out the members whose headers and CRCs verify, names the\n"
    "damage and exits with 1. --salvage looks further: it reports each member as ok,\n"
    "recovered, damaged or lost and each damaged region with its offsets, and takes\n"
    "out what the CRCs prove intact in damaged merged groups and behind damaged\n"
    "entry headers:\n"
    "  lzx test --salvage damaged.lzx\n"
    "  lzx extract --salvage -C out damaged.lzx\n"
    "  lzx extract --salvage --keep-damaged -C out damaged.lzx   (also NAME.damaged)";

// A --max-size, --max-total or --strip-components value: decimal digits
// only, up to what 64 bits hold.
bool parse_byte_count(const std::string &text, uint64_t &bytes)
{
    // An empty text is refused here. The largest 64-bit value, 18446744073709551615, has 20
    // digits, so a longer text cannot be an accepted count.
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checks that value * 10 + digit stays within UINT64_MAX without computing it. For
        // example, value 1844674407370955161 with digit 5 passes, giving UINT64_MAX, while digit 6
        // fails because (UINT64_MAX - 6) / 10 is 1844674407370955160.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // `bytes` is written only on success, so a refused text leaves the option's previous value
    // untouched.
    bytes = value;
    return true;
}

// The options every command shares: -q, -v (which does what `verbose`
// says); the archive and the members (PATHs for create).
void add_common(CLI::App &command, command_options &o, const char *what_archive,
                const char *what_members, const char *verbose_help)
{
    // The callbacks ignore the count CLI11 passes, so a repeated -v or -q sets the same level.
    // excludes() makes giving both -q and -v a parse error.
    auto *quiet = command.add_flag_function(
        "-q,--quiet", [&o](int64_t) { o.level = verbosity::quiet; }, "print only errors");
    auto *verbose = command.add_flag_function(
        "-v,--verbose", [&o](int64_t) { o.level = verbosity::verbose; }, verbose_help);
    quiet->excludes(verbose);
    // ARCHIVE is the first positional; every positional after it is collected into o.members.
    command.add_option("ARCHIVE", o.archive, what_archive)->required();
    command.add_option("MEMBER", o.members, what_members);
}

void add_selection(CLI::App &command, command_options &o)
{
    // With allow_extra_args(false) each -x takes exactly one pattern, so a positional after it
    // stays a MEMBER. Further patterns need another -x.
    command.add_option("-x,--exclude", o.excludes, "leave out the members PATTERN matches")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    command.footer(members_footer);
}

// A "--NAME BYTES" option that sets `bytes`.
void add_byte_count(CLI::App &command, const std::string &name, uint64_t &bytes,
                    const char *help)
{
    // `name` is copied into the callback because the callback runs later, during parse; `bytes`
    // refers into the command_options that run keeps alive through parsing. A thrown
    // ValidationError reaches run as a ParseError and becomes a one-line usage error.
    command
        .add_option_function<std::string>(
            name,
            [name, &bytes](const std::string &text) {
                if (!parse_byte_count(text, bytes))
                    throw CLI::ValidationError(name + " needs a number of bytes");
            },
            help)
        ->type_name("BYTES");
}

// --salvage for test and extract, and --keep-damaged for extract; the
// examples join the member footer.
void add_salvage_options(CLI::App &command, command_options &o, bool writes)
{
    // The flag writes straight into o.salvage. needs() below makes --keep-damaged without
    // --salvage a usage error.
    auto *salvage = command.add_flag(
        "--salvage", o.salvage,
        "look further into a damaged archive: report every member and damaged region, and "
        "take out every member its CRC proves intact, in damaged merged groups and behind "
        "damaged entry headers too (exit 1 if anything was damaged)");
    if (writes)
        command
            .add_flag("--keep-damaged", o.keep_damaged,
                      "with --salvage, write damaged members too, as NAME.damaged")
            ->needs(salvage);
    // Overwrites the footer that add_selection set just before for this command.
    command.footer(std::string(members_footer) + "\n\n" + salvage_examples);
}

void add_create_options(CLI::App &command, command_options &o)
{
    command.add_option("-l,--level", o.pack_level, "1 (fastest) to 9 (smallest), default 6")
        ->check(CLI::Range(1, 9));
    // A flag function that only ever clears o.merge; giving --no-merge twice has the same effect
    // as once.
    command.add_flag("--no-merge", [&o](int64_t) { o.merge = false; },
                     "pack every file on its own");
    command.add_flag("--store", o.store, "store every file, pack nothing");
    command.add_flag("-L,--dereference", o.follow_links,
                     "store the files that symbolic links point to (without it, links met "
                     "inside folders are skipped)");
    command.add_option("--comment", o.comment, "give every member this comment (at most 255 "
                                               "ISO-8859-1 characters)")
        ->type_name("TEXT");
    command.add_flag("--uaem", o.uaem,
                     "from FS-UAE's folder hard drives: %xx in names read back, protection bits, "
                     "date and comment from each NAME.uaem (not stored itself; --comment only "
                     "for files without one); a folder with one gets its own member");
    command.add_option("-C,--directory", o.folder, "read the PATHs from DIR, as tar -C does")
        ->type_name("DIR");
    // -f here only chooses the `replace` policy; for create the footer says what replacing does.
    command.add_flag_function(
        "-f,--force", [&o](int64_t) { o.existing = existing_files::replace; },
        "replace ARCHIVE even when it is not an LZX archive");
    // The year bounds come from the library's constants, so the help always names the range
    // pack_date clamps to.
    command.footer(
        "Members are named by each PATH as given, with '/' between folders, relative and\n"
        "without '..' (a leading '/', './' and '..' are left out); a folder's own member\n"
        "ends in '/'. Names are stored in ISO-8859-1. Small files are\n"
        "packed together in merged groups; a member that packing does not make smaller is\n"
        "stored. ARCHIVE is replaced only once the new one is complete. A file that cannot\n"
        "be read or stored (unreadable, a dangling link, a socket, a name outside\n"
        "ISO-8859-1) is skipped with a warning, and the run ends with exit status 1.\n"
        "Dates outside " + std::to_string(LZX_DATE_FIRST_YEAR) + "-" +
        std::to_string(LZX_DATE_LAST_YEAR) +
        " are stored as the nearest one inside, with a warning.");
}

// Standard output as the commands write to it: each write passes straight
// on to the stream's own buffer, and the first one that fails keeps its
// errno, so that finish() can say why (No space left on device) however
// much work came after it.
class watched_output : public std::streambuf {
public:
    explicit watched_output(std::streambuf *target) : target_(target) {}
    int error() const { return error_; }

protected:
    // A call with EOF has nothing to write, and not_eof reports success. errno is cleared first,
    // so a failure whose target sets no errno records 0 rather than an older value.
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        errno = 0;
        const int_type result = target_->sputc(traits_type::to_char_type(ch));
        if (traits_type::eq_int_type(result, traits_type::eof()))
            note_failure();
        return result;
    }

    // A short count from the target is treated as a failed write, and the short count is passed
    // back so the ostream sets its badbit.
    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        errno = 0;
        const std::streamsize done = target_->sputn(text, count);
        if (done < count)
            note_failure();
        return done;
    }

    // Flushing is passed on to the target, so a failure that shows up only when its buffer is
    // flushed is noted here too.
    int sync() override
    {
        errno = 0;
        const int result = target_->pubsync();
        if (result != 0)
            note_failure();
        return result;
    }

private:
    // Only the first failure is kept; later ones, often caused by the first, do not overwrite its
    // errno.
    void note_failure()
    {
        if (error_ == 0)
            error_ = errno;
    }

    std::streambuf *target_;
    int error_ = 0; // of the first failed write; 0 also when nothing said why
};

// A full disk or a closed pipe behind standard output is an error, not a
// silent loss of what was written.
int finish(int status, std::ostream &out, const watched_output &watch, std::ostream &err)
{
    // The flush pushes any remaining output through sync(), so a late failure is caught before the
    // check. !out then reads the badbit set by any failed write during the run.
    out.flush();
    if (!out) {
        const int error = watch.error();
        print_line(err, std::string("lzx: cannot write to standard output") +
                            (error != 0 ? std::string(": ") + std::strerror(error) : ""));
        // Raises the status to at least EXIT_MEMBER_FAILED and keeps a higher one the command
        // already returned.
        status = std::max(status, int{EXIT_MEMBER_FAILED});
    }
    return status;
}

// The commands that read an archive, alike but for --max-size.
struct reading {
    // `command` is what run_reading_command receives. `unpacks` decides whether --max-size is
    // offered and which help text --max-total gets.
    reading_command command;
    const char *name, *alias, *what, *members, *verbose;
    bool unpacks;
};

// The order of this table is the order of reading_apps: run finds the parsed subcommand by index
// and passes readers[i].command on.
const reading readers[] = {
    {reading_command::list, "list", "l", "list the members: sizes, date, flags, name, comment",
     "members to list", "add the method, CRC and host columns", false},
    {reading_command::test, "test", "t",
     "unpack members in memory and verify them; print the failures and a summary",
     "members to test", "name each member as it is checked", true},
    {reading_command::extract, "extract", "x",
     "write members to files, with their dates and permissions", "members to extract",
     "name each file written", true},
    {reading_command::cat, "cat", "p",
     "write members' verified bytes to standard output, in archive order", "members to write",
     "name each member on standard error as it is written", true},
};

using reading_apps = std::array<CLI::App *, std::size(readers)>;

void add_extract_options(CLI::App &extract, command_options &o)
{
    // -C, -d and --directory are three spellings of the same option, all storing into o.folder.
    extract.add_option("-C,-d,--directory", o.folder,
                       "write under DIR (made if missing); -d as in unzip")
        ->type_name("DIR");
    auto *force = extract.add_flag_function(
        "-f,--force", [&o](int64_t) { o.existing = existing_files::replace; },
        "replace existing files (the old entry is replaced, never written through)");
    auto *keep = extract.add_flag_function(
        "-n,--no-overwrite", [&o](int64_t) { o.existing = existing_files::skip; },
        "skip existing files (without -f or -n, an existing file fails its member)");
    // Only one of the two policies can be chosen; with neither, o.existing keeps its default.
    force->excludes(keep);
    extract.add_flag("-j,--junk-paths", o.shortening.junk,
                     "write each file under the last component of its name, in DIR itself; "
                     "no folders are made");
    extract
        .add_option_function<std::string>(
            "--strip-components",
            [&o](const std::string &text) {
                // Reuses the decimal parser, then refuses anything above UINT32_MAX so the
                // narrowing to unsigned below cannot wrap.
                uint64_t count = 0;
                if (!parse_byte_count(text, count) || count > UINT32_MAX)
                    throw CLI::ValidationError("--strip-components needs a number of components");
                o.shortening.strip = static_cast<unsigned>(count);
            },
            "leave out the first N components of each name; a member with no more is skipped")
        ->type_name("N");
    extract.add_flag("--uaem", o.uaem,
                     "for FS-UAE's folder hard drives: names escaped as %xx where a host cannot "
                     "hold them, and NAME.uaem beside each member whose bits are not ----rwed or "
                     "that has a comment");
}

// list -1, -0 and --json, for scripts.
void add_list_formats(CLI::App &list, command_options &o)
{
    // Builds one flag callback per format; each sets o.listing, and the excludes() calls below
    // cover all three pairs, so at most one format is ever given.
    auto format = [&o](list_format f) { return [&o, f](int64_t) { o.listing = f; }; };
    auto *names = list.add_flag_function(
        "-1,--names", format(list_format::names),
        "only the names, one a line, in UTF-8 (backslashes doubled, control characters "
        "escaped)");
    auto *nul = list.add_flag_function("-0,--null", format(list_format::names_nul),
                                       "only the names, each followed by a NUL, as they stand");
    auto *json = list.add_flag_function(
        "--json", format(list_format::json),
        "one JSON object a line per member: name, size, packed, merged, date (ISO 8601, null "
        "when no calendar date), flags, crc, host, comment");
    names->excludes(nul)->excludes(json);
    nul->excludes(json);
}

// Sets up every command on `app`; returns the reading ones, in the order
// of `readers`.
reading_apps add_commands(CLI::App &app, command_options &o)
{
    // Each reading command gets the shared options first, then only what its table row and its
    // command call for.
    reading_apps apps{};
    for (size_t i = 0; i < std::size(readers); i++) {
        const reading &r = readers[i];
        apps[i] = app.add_subcommand(r.name, r.what);
        apps[i]->alias(r.alias);
        add_common(*apps[i], o,
                   "the archive; - reads it from standard input (at most --max-total bytes)",
                   r.members, r.verbose);
        add_selection(*apps[i], o);
        if (r.unpacks)
            add_byte_count(*apps[i], "--max-size", o.max_size,
                           "refuse a member that needs more than BYTES of memory to unpack "
                           "(itself, its merged group or its packed data); default 1073741824 "
                           "(1 GiB)");
        add_byte_count(*apps[i], "--max-total", o.max_total,
                       r.unpacks ? "stop the run (exit 1) before the bytes unpacked pass BYTES, "
                                   "and read no more of an archive given as -; default "
                                   "4294967296 (4 GiB)"
                                 : "read no more than BYTES of an archive given as -; default "
                                   "4294967296 (4 GiB)");
        if (r.command == reading_command::extract)
            add_extract_options(*apps[i], o);
        if (r.command == reading_command::list)
            add_list_formats(*apps[i], o);
        // Only extract writes files, so only extract is given --keep-damaged.
        if (r.command == reading_command::test || r.command == reading_command::extract)
            add_salvage_options(*apps[i], o, r.command == reading_command::extract);
    }
    CLI::App *make = app.add_subcommand("create", "pack files and folders into a new archive");
    make->alias("c");
    add_common(*make, o, "the new archive; - writes it to standard output",
               "files and folders to pack", "name each member packed");
    // add_common left MEMBER optional; create needs at least one PATH, and the help shows it under
    // that name.
    make->get_option("MEMBER")->required()->type_name("PATH");
    add_create_options(*make, o);
    return apps;
}

// What went wrong, in the words of the person who typed it: without a
// command CLI11 only says that one is required, whatever came instead.
std::string usage_error_text(const CLI::App &app, const std::vector<std::string> &args,
                             const CLI::ParseError &e)
{
    // `args` is in the order typed, so args[0] is the first argument, not the last.
    const char *const commands = " (list, test, extract, cat, create)";
    if (!app.get_subcommands().empty())
        return e.what();
    if (args.empty())
        return std::string("a command is required") + commands;
    // A lone "-" is not an option; it falls through and is reported as an unknown command. For
    // example, "lzx frob a.lzx" gives "unknown command 'frob' (list, test, extract, cat, create)".
    if (args[0].size() > 1 && args[0][0] == '-')
        return "unknown option '" + args[0] + "'";
    return "unknown command '" + args[0] + "'" + commands;
}

} // namespace

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    // Callers with no streams of their own get an empty standard input, so a command reading an
    // archive from "-" finds nothing there.
    std::istringstream nothing;
    return run(args, out, err, standard_streams{nothing});
}

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
        const standard_streams &streams)
{
    command_options o;
    // Progress is shown only when standard error is a terminal; the other terminal flags are
    // copied so the commands can decide by the same facts.
    o.progress = streams.err_is_terminal;
    o.standard_input = &streams.in;
    o.input_is_terminal = streams.in_is_terminal;
    o.output_is_terminal = streams.out_is_terminal;
    o.one_screen = streams.one_terminal;
    CLI::App app(description, "lzx");
    // --version throws CallForVersion during parse, which is caught below and printed to `out`.
    app.set_version_flag("--version", std::string("lzx ") + LZX_VERSION_TEXT);
    app.require_subcommand(1);
    app.allow_windows_style_options(false); // CLI11's default on Windows: /x would be an option
    app.get_formatter()->column_width(28);
    const reading_apps apps = add_commands(app, o);
    app.footer(salvage_examples); // after the commands, which would inherit it

    std::vector<std::string> reversed(args.rbegin(), args.rend()); // as CLI11 takes them
    try {
        // Every callback above, including those that validate byte counts, runs inside this call,
        // so a throw from any of them lands in the handlers below.
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        // Help for a subcommand (for example "lzx x --help") is that subcommand's own help, with
        // "lzx" as the program name in its usage line.
        out << (app.get_subcommands().empty() ? app.help()
                                              : app.get_subcommands()[0]->help("lzx"));
        return EXIT_ALL_OK;
    } catch (const CLI::CallForVersion &e) {
        out << e.what() << "\n";
        return EXIT_ALL_OK;
    } catch (const CLI::ParseError &e) {
        print_line(err, "lzx: " + usage_error_text(app, args, e));
        err << "try 'lzx --help'\n";
        return EXIT_USAGE_OR_ARCHIVE;
    }
    // The watch is set up only after a successful parse, so help and version text go to `out`
    // directly. The watched stream writes through the same buffer as `out`.
    watched_output watch(out.rdbuf());
    std::ostream watched(&watch);
    // require_subcommand(1) guarantees exactly one command was parsed, so when none of the reading
    // commands matches, the command can only be create.
    for (size_t i = 0; i < apps.size(); i++) {
        if (apps[i]->parsed())
            return finish(run_reading_command(readers[i].command, o, watched, err), watched,
                          watch, err);
    }
    return finish(create(o, watched, err), watched, watch, err);
}

} // namespace lzx_tool
