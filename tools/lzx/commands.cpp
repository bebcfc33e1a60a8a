/*
 * commands.cpp - the lzx commands: list, test, extract, cat
 *
 * Every command opens the archive through the library and reports each
 * member on its own, so one damaged member never hides the others. Errors
 * go to the error stream as "lzx: ARCHIVE: MEMBER: what went wrong"; the
 * exit status says whether everything asked for succeeded (0), some
 * member failed (1), or the command could not run at all (2).
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "archive_reader.h"
#include "create.h"
#include "file_tables.h"
#include "member_paths.h"
#include "tool.h"

namespace lzx_tool {
namespace {

namespace fs = std::filesystem;

const char *const main_help =
    "usage: lzx COMMAND ARCHIVE [OPTIONS]\n"
    "\n"
    "Reads LZX archives.\n"
    "\n"
    "commands:\n"
    "  list ARCHIVE                           members with sizes, method, date, comments\n"
    "  test ARCHIVE                           unpack every member in memory and verify it\n"
    "  extract ARCHIVE [-C DIR] [-f] [MEMBER...]  write members to files\n"
    "  cat ARCHIVE MEMBER                     write one member's bytes to standard output\n"
    "  create ARCHIVE [OPTIONS] PATH...       pack files and folders into a new archive\n"
    "\n"
    "test, extract and cat refuse a member that needs more than 1 GiB of memory\n"
    "to unpack; '--max-size BYTES' after ARCHIVE changes the limit.\n"
    "\n"
    "'lzx COMMAND --help' describes a command. Exit status: 0 when everything\n"
    "succeeded, 1 when some member failed, 2 for bad usage or an archive that\n"
    "cannot be opened.\n";

const char *const list_help =
    "usage: lzx list ARCHIVE\n"
    "\n"
    "One line per member, in archive order: unpacked size, packed size, method\n"
    "(stored or normal; \"merged\" marks members of a merged group, whose packed\n"
    "size is carried by the group's last member), date, and the name as stored.\n"
    "A member's comment follows on the next line, indented. A closing line gives\n"
    "the member count and the total sizes.\n";

const char *const test_help =
    "usage: lzx test ARCHIVE [--max-size BYTES]\n"
    "\n"
    "Unpacks every member in memory and verifies its length and CRC-32. One line\n"
    "per member with \"ok\" or the reason it failed, then a line\n"
    "\"N members: N ok, N failed\".\n"
    "\n"
    "  --max-size BYTES  refuse a member that needs more than BYTES of memory to\n"
    "                    unpack (itself, its merged group or its packed data);\n"
    "                    the default is 1073741824 (1 GiB)\n";

const char *const extract_help =
    "usage: lzx extract ARCHIVE [-C DIR] [-f] [--max-size BYTES] [--] [MEMBER...]\n"
    "\n"
    "Writes the named members (all members when none is named) under DIR,\n"
    "creating folders as needed; a member whose name ends in a slash is a folder.\n"
    "Members are named as 'lzx cat' takes them. Only members that unpack and\n"
    "verify are written.\n"
    "\n"
    "  -C DIR  write under DIR instead of the current folder\n"
    "  -f      overwrite existing files (without it they are left alone and the\n"
    "          member counts as failed)\n"
    "  --max-size BYTES\n"
    "          refuse a member that needs more than BYTES of memory to unpack\n"
    "          (itself, its merged group or its packed data); the default is\n"
    "          1073741824 (1 GiB)\n"
    "  --      what follows are member names, even when they begin with '-'\n"
    "\n"
    "A member whose name is absolute or holds a \"..\" component is refused.\n";

const char *const cat_help =
    "usage: lzx cat ARCHIVE [--max-size BYTES] [--] MEMBER\n"
    "\n"
    "Writes the member's unpacked, verified bytes to standard output. The name is\n"
    "matched as the player matches it: the exact stored name first, otherwise\n"
    "with backslashes read as slashes and letter case ignored.\n"
    "\n"
    "  --max-size BYTES  refuse the member when it needs more than BYTES of memory\n"
    "                    to unpack (itself, its merged group or its packed data);\n"
    "                    the default is 1073741824 (1 GiB)\n"
    "  --                what follows is the member's name, even when it begins\n"
    "                    with '-'\n";

// Makes a name safe to print on a terminal; other bytes pass as stored.
std::string printable(const char *text)
{
    std::string shown;
    for (const char *c = text; *c != '\0'; c++) {
        unsigned char byte = static_cast<unsigned char>(*c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : *c;
    }
    return shown;
}

struct reporter {
    std::ostream &err;
    std::string archive;

    void archive_error(const std::string &what) const
    {
        err << "lzx: " << archive << ": " << what << "\n";
    }

    void member_error(const std::string &member, const std::string &what) const
    {
        err << "lzx: " << archive << ": " << member << ": " << what << "\n";
    }
};

// -h or --help anywhere before a "--".
bool wants_help(const std::vector<std::string> &args)
{
    for (const std::string &a : args) {
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

int usage_error(std::ostream &err, const std::string &what, const char *help)
{
    err << "lzx: " << what << "\n" << help;
    return EXIT_USAGE_OR_ARCHIVE;
}

// The packed date, from the top: day (5 bits), month - 1 (4), year - 1970
// (6), hour (5), minute (6), second (6). Printed as stored, unchecked.
std::string format_date(uint32_t date)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u",
                  ((date >> 17) & 0x3Fu) + 1970, ((date >> 23) & 0x0Fu) + 1,
                  (date >> 27) & 0x1Fu, (date >> 12) & 0x1Fu, (date >> 6) & 0x3Fu,
                  date & 0x3Fu);
    return text;
}

std::string method_name(const lzx_entry &e)
{
    std::string name = e.method == LZX_METHOD_STORE ? "stored" : "normal";
    return e.merged == 1 ? name + " merged" : name;
}

int list(archive_reader &reader, std::ostream &out)
{
    uint64_t unpacked = 0, packed = 0;
    auto entries = reader.entries();
    for (const lzx_entry *e : entries) {
        char sizes[32];
        std::snprintf(sizes, sizeof sizes, "%10" PRIu32 " %10" PRIu32, e->unpacked_size,
                      e->packed_size);
        std::string method = method_name(*e);
        method.resize(13, ' ');
        out << sizes << "  " << method << "  " << format_date(e->date) << "  "
            << printable(e->name) << "\n";
        if (e->comment[0] != '\0')
            out << "    " << printable(e->comment) << "\n";
        unpacked += e->unpacked_size;
        packed += e->packed_size;
    }
    out << entries.size() << " members, " << unpacked
        << " bytes unpacked, " << packed << " bytes packed\n";
    return EXIT_ALL_OK;
}

int test(archive_reader &reader, const reporter &report, std::ostream &out)
{
    size_t ok = 0, failed = 0;
    for (const lzx_entry *e : reader.entries()) {
        member_bytes member = reader.read(*e);
        if (member.ok) {
            out << printable(e->name) << ": ok\n";
            ok++;
        } else {
            out << printable(e->name) << ": FAILED: " << member.failure << "\n";
            report.member_error(printable(e->name), member.failure);
            failed++;
        }
    }
    out << ok + failed << " members: " << ok << " ok, " << failed << " failed\n";
    return failed == 0 ? EXIT_ALL_OK : EXIT_MEMBER_FAILED;
}

// Writes one verified member under `root`; returns why not, or "".
std::string write_member(const fs::path &root, const lzx_entry &e, const member_bytes &member,
                         bool overwrite)
{
    std::string name = e.name;
    std::string unsafe = unsafe_name_reason(name);
    if (!unsafe.empty())
        return unsafe;
    fs::path target = root / fs::path(name).relative_path();
    std::error_code error;
    if (names_folder(name)) {
        fs::create_directories(target, error);
        if (error || !fs::is_directory(target))
            return "cannot create the folder: " + (error ? error.message() : "a file is in the way");
        return "";
    }
    fs::create_directories(target.parent_path(), error);
    if (error)
        return "cannot create its folder: " + error.message();
    fs::file_status existing = fs::symlink_status(target, error);
    if (fs::exists(existing)) {
        if (!overwrite)
            return "not overwritten: " + target.string() + " already exists (-f overwrites)";
        if (fs::is_directory(existing))
            return "cannot overwrite: " + target.string() + " is a folder";
    }
    // Without -f the file is created only if it still does not exist.
    std::FILE *file = std::fopen(target.string().c_str(), overwrite ? "wb" : "wbx");
    if (file == nullptr)
        return "cannot write " + target.string() + ": " + std::strerror(errno);
    bool written = member.data.empty() ||
                   std::fwrite(member.data.data(), 1, member.data.size(), file) ==
                       member.data.size();
    written = std::fclose(file) == 0 && written;
    if (!written)
        return "cannot write " + target.string() + ": " + std::strerror(errno);
    return "";
}

int extract(archive_reader &reader, const reporter &report, const fs::path &root, bool overwrite,
            const std::vector<std::string> &wanted, std::ostream &out)
{
    size_t done = 0, failed = 0;
    std::set<const lzx_entry *> selected;
    for (const std::string &name : wanted) {
        const lzx_entry *e = reader.find(name);
        if (e == nullptr) {
            report.member_error(name, "no such member");
            failed++;
        } else {
            selected.insert(e);
        }
    }
    // Archive order, so that a merged group is unpacked once for all of
    // its members.
    for (const lzx_entry *e : reader.entries()) {
        if (!wanted.empty() && selected.count(e) == 0)
            continue;
        member_bytes member = reader.read(*e);
        std::string failure = member.ok ? write_member(root, *e, member, overwrite) : member.failure;
        if (failure.empty()) {
            out << printable(e->name) << "\n";
            done++;
        } else {
            report.member_error(printable(e->name), failure);
            failed++;
        }
    }
    out << done + failed << " members: " << done << " extracted, " << failed << " failed\n";
    return failed == 0 ? EXIT_ALL_OK : EXIT_MEMBER_FAILED;
}

int cat(archive_reader &reader, const reporter &report, const std::string &name,
        std::ostream &out)
{
    member_bytes member = reader.extract(name);
    if (!member.ok) {
        report.member_error(name, member.failure);
        return EXIT_MEMBER_FAILED;
    }
    out.write(reinterpret_cast<const char *>(member.data.data()),
              static_cast<std::streamsize>(member.data.size()));
    return EXIT_ALL_OK;
}

struct extract_options {
    std::string folder = ".";
    bool overwrite = false;
    std::vector<std::string> members;
};

// A --max-size value: decimal digits only, up to what 64 bits hold.
bool parse_byte_count(const std::string &text, uint64_t &bytes)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    bytes = value;
    return true;
}

// Takes "--max-size BYTES" out of `args`, up to a "--"; returns an error
// message or "".
std::string take_max_size(std::vector<std::string> &args, uint64_t &max_size)
{
    for (size_t i = 0; i < args.size() && args[i] != "--";) {
        if (args[i] != "--max-size") {
            i++;
            continue;
        }
        if (i + 1 == args.size() || !parse_byte_count(args[i + 1], max_size))
            return "--max-size needs a number of bytes";
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    }
    return "";
}

// Parses what follows ARCHIVE; returns an error message or "".
std::string parse_extract_options(const std::vector<std::string> &rest, extract_options &options)
{
    bool names_only = false;
    for (size_t i = 0; i < rest.size(); i++) {
        const std::string &a = rest[i];
        if (names_only || a.empty() || a[0] != '-') {
            options.members.push_back(a);
        } else if (a == "--") {
            names_only = true;
        } else if (a == "-f") {
            options.overwrite = true;
        } else if (a == "-C") {
            if (++i == rest.size())
                return "-C needs a folder";
            options.folder = rest[i];
        } else {
            return "unknown option " + a;
        }
    }
    return "";
}

} // namespace

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.empty())
        return usage_error(err, "no command given", main_help);
    const std::string &command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << main_help;
        return EXIT_ALL_OK;
    }
    if (command == "create")
        return create(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    const char *help = command == "list"      ? list_help
                       : command == "test"    ? test_help
                       : command == "extract" ? extract_help
                       : command == "cat"     ? cat_help
                                              : nullptr;
    if (help == nullptr)
        return usage_error(err, "unknown command '" + command + "'", main_help);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (wants_help(rest)) {
        out << help;
        return EXIT_ALL_OK;
    }
    if (rest.empty())
        return usage_error(err, command + ": no archive given", help);

    extract_options options;
    std::vector<std::string> after_archive(rest.begin() + 1, rest.end());
    uint64_t max_size = DEFAULT_MAX_SIZE;
    if (command != "list") {
        std::string problem = take_max_size(after_archive, max_size);
        if (!problem.empty())
            return usage_error(err, command + ": " + problem, help);
    }
    if (command == "cat" && !after_archive.empty() && after_archive[0] == "--")
        after_archive.erase(after_archive.begin());
    if (command == "extract") {
        std::string problem = parse_extract_options(after_archive, options);
        if (!problem.empty())
            return usage_error(err, "extract: " + problem, help);
    } else if (command == "cat" && after_archive.size() != 1) {
        return usage_error(err, "cat: give exactly one member", help);
    } else if ((command == "list" || command == "test") && !after_archive.empty()) {
        return usage_error(err, command + ": unexpected argument '" + after_archive[0] + "'",
                           help);
    }

    if (lzx_init(&file_io, &heap_mem) != LZX_OK) {
        err << "lzx: the archive library could not be set up\n";
        return EXIT_USAGE_OR_ARCHIVE;
    }
    const std::string &path = rest[0];
    reporter report{err, path};
    archive_reader reader(path, max_size);
    if (!reader.is_open()) {
        report.archive_error(reader.open_failure());
        return EXIT_USAGE_OR_ARCHIVE;
    }
    if (command == "list")
        return list(reader, out);
    if (command == "test")
        return test(reader, report, out);
    if (command == "cat")
        return cat(reader, report, after_archive[0], out);
    return extract(reader, report, options.folder, options.overwrite, options.members, out);
}

} // namespace lzx_tool
