/*
 * create.cpp - lzx create: pack files and folders into a new archive
 *
 * The run has two halves. First every PATH is walked and the members are
 * listed with their names, so that a name the format cannot hold (or two
 * members with one name) stops the run before anything is written. Then
 * the members are read one at a time and handed to the archive writer,
 * which writes to a temporary file beside the archive; only a complete
 * archive is renamed into place, so a failed run leaves no half archive
 * and an existing archive of the same name untouched. The archive "-" is
 * written to standard output as it is made (never to a terminal), and
 * what the run says goes to standard error.
 *
 * Names keep each PATH as it was given, as tar and zip do: "lzx create
 * a.lzx t/sub/run.sh" stores "t/sub/run.sh", with '/' between folders,
 * but never absolute and never climbing: a drive, a leading '/', "." and
 * ".." are left out ("../music/mods" stores "music/mods/..."), and the
 * run says so; -C DIR reads the PATHs from DIR. Only an empty folder has
 * an entry of its own, ending in '/'. Folders are walked in the order of
 * their names, so the same tree gives the same archive. An existing file
 * that is not an LZX archive is not replaced unless -f says so.
 * A PATH that is a symbolic link is followed. Inside folders, links are
 * skipped with a warning unless -L asks for the files they point to; links
 * to folders are never followed there (a loop would never end). As tar
 * does, a file that cannot be stored (unreadable, a dangling link, a
 * socket, a name that ISO-8859-1 cannot write) is skipped with a warning
 * and the run goes on, ending with exit status 1.
 *
 * Names are converted from UTF-8 (UTF-16 on Windows) to ISO-8859-1, the
 * archive's character set. What differs between POSIX and Windows (what
 * a link is, where protection bits come from, how the new archive is put
 * in place) sits behind create_platform.h. A file up to the writer's
 * group limit is read into one buffer sized from its length and handed
 * over whole, so that it can join a merged group; a larger one is handed
 * over as a source the writer reads in pieces (once or twice), so the
 * tool's memory does not grow with a file's size.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <system_error>

#include "amiga_date.h"
#include "create.h"
#include "create_platform.h"
#include "file_tables.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "progress.h"
#include "standard_input.h"
#include "terminal_text.h"
#include "tool.h"
#include "uaem.h"
#include "uaem_files.h"

namespace lzx_tool {
namespace {

namespace fs = std::filesystem;

struct planned_member {
    std::string name; // ISO-8859-1, as stored
    fs::path source;  // empty for a folder
    uint64_t size;
    uint32_t date;
    uint8_t attributes;
    std::string comment; // ISO-8859-1
    file_identity identity; // the file the walk saw
};

// The modification time as the entry header keeps it, in local time; a
// date outside the years written as they stand is stored as the nearest
// second inside, with a warning.
uint32_t date_of(const found_entry &facts, const fs::path &path, std::ostream &err)
{
    bool outside = false;
    const uint32_t date = pack_date(facts.modified, outside);
    if (outside)
        print_line(err, "lzx: " + utf8_path(path) + ": dated outside " +
                            std::to_string(LZX_DATE_FIRST_YEAR) + "-" +
                            std::to_string(LZX_DATE_LAST_YEAR) + ", stored as " +
                            format_date(lzx_split_date(date)));
    return date;
}

class planner {
public:
    // `comment`: every member's, ISO-8859-1; with `uaem`, only theirs that
    // have no NAME.uaem.
    planner(std::ostream &err, const fs::path &archive, bool follow_links, bool uaem,
            const std::string &comment)
        : err_(err), archive_(archive), follow_links_(follow_links), uaem_(uaem),
          comment_(comment)
    {
        // The archive "-" goes to standard output, maybe a file in the tree.
        writes_output_file_ = archive.empty() && standard_output_file(output_file_);
    }

    // Adds `path` (named `name`, UTF-8) and, for a folder, everything below
    // it; false only for a failure that stops the run. A PATH the user
    // named must exist, and a link it names is followed.
    bool add(const fs::path &path, const std::string &name, bool named_by_user = false)
    {
        if (uaem_ && is_uaem_file(utf8_path(path.filename())))
            return true; // a member's metadata, not a member
        found_entry facts;
        std::string why = look_at(path, false, facts);
        if (!why.empty())
            return named_by_user ? fail(utf8_path(path) + ": " + why) : skip(path, why);
        if (facts.is_link) {
            // Links to folders are never followed inside a folder, even
            // with -L: one pointing back up would never end.
            if (!named_by_user && facts.is_link_to_folder) {
                print_line(err_, "lzx: " + utf8_path(path) + ": skipped: a link to a folder");
                return true;
            }
            if (!named_by_user && !follow_links_)
                return skip(path, "a symbolic link (-L stores the file it points to)");
            if (!look_at(path, true, facts).empty())
                return skip(path, "a symbolic link that points nowhere");
        }
        std::string stored;
        why = stored_name(name, stored);
        if (!why.empty())
            return skip(path, why);
        if (facts.is_folder)
            return add_folder(path, name.empty() ? name : name + "/", facts);
        if (!facts.is_file)
            return skip(path, "not a file or a folder");
        std::error_code error;
        if (fs::exists(archive_, error) && fs::equivalent(path, archive_, error))
            return true; // the archive being replaced is not packed into itself
        if (writes_output_file_ && facts.identity.device == output_file_.device &&
            facts.identity.file == output_file_.file)
            return true; // nor the one being written to standard output
        if (facts.size >= UINT32_MAX)
            return fail(utf8_path(path) + ": 4 GiB or more cannot be held in an archive");
        return plan(name, path, facts);
    }

    std::vector<planned_member> members;
    std::string failure;
    size_t skipped = 0;

private:
    // A folder gets an entry of its own only when nothing is packed from
    // inside it, as the original packer does: the names of its members
    // already imply it, and extraction creates it for them. With --uaem, a
    // folder with its own NAME.uaem has one too, to hold what that says.
    bool add_folder(const fs::path &path, const std::string &name, const found_entry &facts)
    {
        const size_t planned_before = members.size();
        if (!add_children(path, name))
            return false;
        // "" is the top of what was given ("." or "/"): it has no entry.
        const bool own_entry =
            members.size() == planned_before || (uaem_ && has_uaem_beside(path));
        return !own_entry || name.empty() || plan(name, path, facts, true);
    }

    bool add_children(const fs::path &path, const std::string &name)
    {
        std::error_code error;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            children.push_back(it->path());
        if (error)
            return skip(path, "its contents cannot be listed: " + error.message());
        std::sort(children.begin(), children.end());
        for (const fs::path &child : children) {
            if (!add(child, name + utf8_path(child.filename())))
                return false;
        }
        return true;
    }

    // A folder's entry (`folder`) has no data: its path is not read.
    bool plan(const std::string &name, const fs::path &path, const found_entry &facts,
              bool folder = false)
    {
        std::string stored;
        stored_name(name, stored); // add() has made sure it converts
        if (stored.size() > LZX_MAX_NAME)
            return fail(name + ": the name is longer than 255 bytes");
        if (!names_.insert(stored).second)
            return fail(name + ": two members would have this name");
        planned_member member{stored, folder ? fs::path() : path, folder ? 0 : facts.size, 0,
                              facts.attributes, comment_, facts.identity};
        bool dated = false;
        if (uaem_) {
            const uaem_member_facts beside = read_uaem_beside(path, err_);
            member.attributes = beside.attributes;
            if (beside.found)
                member.comment = beside.comment;
            dated = beside.dated;
            member.date = beside.date;
        }
        if (!dated)
            member.date = date_of(facts, path, err_);
        members.push_back(std::move(member));
        return true;
    }

    // The member name of a path named `name` (UTF-8); "" or why it has none.
    std::string stored_name(const std::string &name, std::string &stored) const
    {
        if (uaem_)
            return uaem_amiga_path(name, stored);
        return latin1_of(name, stored) ? "" : "its name cannot be written in ISO-8859-1";
    }

    bool skip(const fs::path &path, const std::string &why)
    {
        print_line(err_, "lzx: " + utf8_path(path) + ": skipped: " + why);
        skipped++;
        return true;
    }

    bool fail(const std::string &what)
    {
        failure = what;
        return false;
    }

    std::ostream &err_;
    fs::path archive_; // empty for the archive "-"
    bool writes_output_file_ = false;
    file_identity output_file_;
    bool follow_links_;
    bool uaem_;
    std::string comment_;
    std::set<std::string> names_;
};

// The name a PATH argument gives its members: the path as given, '/'
// between its components, without a drive, a leading '/', "." or ".."
// components; "" when nothing is left ("." or "/", whose contents are
// named from their own names). `changed` says whether anything but "."
// was left out.
std::string stored_path(const std::string &argument, bool &changed)
{
    const fs::path given = fs::u8path(argument).lexically_normal();
    changed = given.has_root_path();
    std::string name;
    for (const fs::path &part : given.relative_path()) {
        const std::string text = utf8_path(part);
        changed = changed || text == "..";
        if (!text.empty() && text != "." && text != "..")
            name += (name.empty() ? "" : "/") + text;
    }
    return name;
}

// Whether `archive` may be written: nothing is there, or an LZX archive
// (or anything, with -f); otherwise why not.
std::string replace_refusal(const std::string &archive, bool force)
{
    const fs::path path = fs::u8path(archive);
    found_entry facts;
    if (!look_at(path, true, facts).empty())
        return ""; // nothing there, or writing it says why not
    if (facts.is_folder)
        return "it is a folder";
    if (force)
        return "";
    std::string why;
    std::FILE *file = facts.is_file ? open_to_read(path, facts.identity, why) : nullptr;
    char signature[3] = {};
    const bool lzx = file != nullptr && std::fread(signature, 1, 3, file) == 3 &&
                     std::memcmp(signature, "LZX", 3) == 0;
    if (file != nullptr)
        std::fclose(file);
    return lzx ? "" : "not replaced: it is not an LZX archive (-f replaces it)";
}

// The writer's output: the temporary file, or standard output for the
// archive "-"; how much went into it, and why a write failed (an errno
// value), since the writer only says that one did.
struct counted_output {
    std::FILE *file; // null: `stream`
    std::ostream *stream;
    uint64_t written;
    int error;
};

uint32_t write_out(void *context, const void *data, uint32_t count)
{
    counted_output &out = *static_cast<counted_output *>(context);
    errno = 0;
    size_t done = 0;
    if (out.file != nullptr)
        done = std::fwrite(data, 1, count, out.file);
    else if (out.stream->write(static_cast<const char *>(data), count))
        done = count;
    out.written += done;
    if (done < count && out.error == 0)
        out.error = errno != 0 ? errno : EIO;
    return static_cast<uint32_t>(done);
}

// Reads a file into `content`, sized once from the length it had when it
// was planned: a buffer grown as the bytes come would hold up to twice
// the file, and three times while it moves. Only a file that grew since
// grows it. Returns why it failed, or "".
std::string read_whole(const planned_member &planned, std::vector<uint8_t> &content)
{
    content.clear();
    std::string failure;
    std::FILE *file = open_to_read(planned.source, planned.identity, failure);
    if (file == nullptr)
        return failure;
    const uint64_t planned_size = planned.size;
    try {
        content.resize(static_cast<size_t>(planned_size));
        content.resize(content.empty() ? 0 : std::fread(content.data(), 1, content.size(), file));
        uint8_t buffer[65536];
        size_t n;
        while (content.size() < UINT32_MAX && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            content.insert(content.end(), buffer, buffer + n);
        failure = std::ferror(file) ? std::strerror(errno)
                  : content.size() >= UINT32_MAX ? "4 GiB or more cannot be held in an archive"
                                                 : "";
    } catch (const std::bad_alloc &) {
        // A 32-bit lzx.exe cannot hold a file of 2 GiB or so.
        content.clear();
        failure = "too large to hold in memory";
    }
    std::fclose(file);
    return failure;
}

// A file the writer reads in pieces. The reading it failed in, if it did:
// on the first, nothing of the member was written; on the second, the
// archive is lost.
struct file_source {
    std::FILE *file;
    uint64_t bytes = 0; // in the latest reading
    int readings = 1;
    int failed_reading = 0;
    int error = 0;

    static uint32_t read(void *context, uint8_t *buffer, uint32_t count)
    {
        auto &self = *static_cast<file_source *>(context);
        const size_t n = std::fread(buffer, 1, count, self.file);
        if (n == 0 && std::ferror(self.file)) {
            self.error = errno;
            self.failed_reading = self.readings;
            return LZX_SOURCE_FAILED;
        }
        self.bytes += n;
        return static_cast<uint32_t>(n);
    }

    static int32_t rewind(void *context)
    {
        auto &self = *static_cast<file_source *>(context);
        self.readings++;
        self.bytes = 0;
        std::clearerr(self.file);
        return std::fseek(self.file, 0, SEEK_SET) == 0 ? 1 : 0;
    }
};

struct writer_closer {
    void operator()(lzx_writer *w) const { lzx_writer_close(w); }
};

// Hands a file larger than a group to the writer as a source. A file
// that cannot be opened or read at first is skipped (`unreadable`, status
// LZX_OK); one that fails or changes while it is read again fails the run
// (`unreadable` says why, with the writer's status).
lzx_status add_file(lzx_writer *writer, const lzx_member &member, const planned_member &planned,
                    uint64_t &size, std::string &unreadable)
{
    std::string failure;
    file_source source{open_to_read(planned.source, planned.identity, failure)};
    if (source.file == nullptr) {
        unreadable = failure;
        return LZX_OK;
    }
    const lzx_member_source reader{file_source::read, file_source::rewind, &source};
    const lzx_status status = lzx_writer_add_source(writer, &member, &reader);
    std::fclose(source.file);
    size = source.bytes;
    if (status == LZX_BAD_FORMAT || (status == LZX_DATA_ERROR && source.readings == 1)) {
        unreadable = status == LZX_BAD_FORMAT ? "4 GiB or more cannot be held in an archive"
                                              : std::strerror(source.error);
        return LZX_OK; // nothing of it was written
    }
    if (status == LZX_DATA_ERROR)
        unreadable = source.failed_reading != 0
                         ? std::string("cannot be read again: ") + std::strerror(source.error)
                         : "changed while it was being packed";
    return status;
}

// `write_error`: why the archive's file could not be written, if it could not.
std::string status_text(lzx_status status, int write_error)
{
    switch (status) {
    case LZX_IO_ERROR:
        return std::string("cannot write the archive") +
               (write_error != 0 ? std::string(": ") + std::strerror(write_error) : "");
    case LZX_OUT_OF_MEMORY: return "out of memory";
    case LZX_BAD_FORMAT: return "a name or comment does not fit";
    default: return "the archive writer failed (status " + std::to_string(status) + ")";
    }
}

int pack(const command_options &o, const std::vector<planned_member> &members, size_t skipped, std::ostream &out,
         std::ostream &err)
{
    auto fail = [&](const std::string &what) {
        print_line(err, "lzx: " + o.archive + ": " + what);
        return EXIT_USAGE_OR_ARCHIVE;
    };
    if (lzx_init(&file_io, &heap_mem) != LZX_OK)
        return fail("the archive library could not be set up");
    // The archive "-" goes to standard output, and what the run says to
    // standard error.
    const bool to_output = o.archive == STANDARD_STREAM;
    std::ostream &said = to_output ? err : out;
    counted_output output{nullptr, &out, 0, 0};
    std::unique_ptr<archive_output> temp;
    if (!to_output) {
        temp = std::make_unique<archive_output>(o.archive);
        if (temp->file() == nullptr)
            return fail("cannot create a temporary file beside it: " + temp->failure());
        output.file = temp->file();
    }
    const lzx_sink sink{write_out, &output};
    const lzx_writer_options options{o.pack_level, o.store ? 1 : 0, o.merge ? 1 : 0, 0, 0};
    lzx_writer *raw = nullptr;
    lzx_status status = lzx_writer_open(&sink, &options, &raw);
    if (status != LZX_OK)
        return fail(status_text(status, output.error));
    std::unique_ptr<lzx_writer, writer_closer> writer(raw);

    uint64_t total = 0;
    for (const planned_member &m : members)
        total += m.size;
    progress_display progress(err, o.progress, total);
    uint64_t bytes_in = 0;
    size_t stored = 0;
    std::vector<uint8_t> content;
    for (const planned_member &m : members) {
        const lzx_member member{m.name.c_str(), m.comment.c_str(), m.date, m.attributes};
        uint64_t size = 0;
        std::string unreadable;
        if (m.size > LZX_MERGE_GROUP_LIMIT) {
            status = add_file(writer.get(), member, m, size, unreadable);
        } else {
            content.clear();
            unreadable = m.source.empty() ? "" : read_whole(m, content);
            size = content.size();
            status = unreadable.empty() ? lzx_writer_add(writer.get(), &member, content.data(),
                                                         static_cast<uint32_t>(size))
                                        : LZX_OK;
        }
        progress.advance(m.size);
        if (status != LZX_OK)
            return fail(utf8_of(m.name) + ": " +
                        (unreadable.empty() ? status_text(status, output.error) : unreadable));
        if (!unreadable.empty()) {
            progress.clear();
            print_line(err, "lzx: " + utf8_path(m.source) + ": skipped: " + unreadable);
            skipped++;
            continue;
        }
        if (o.level == verbosity::verbose) {
            progress.clear();
            print_line(said, utf8_of(m.name));
        }
        bytes_in += size;
        stored++;
    }
    status = lzx_writer_finish(writer.get());
    if (status != LZX_OK)
        return fail(status_text(status, output.error));
    const uint64_t bytes_out = output.written;
    if (to_output && !out.flush())
        return fail("cannot write to standard output");
    if (!to_output && !temp->commit())
        return fail(temp->failure());
    progress.clear();

    char ratio[32] = "-";
    if (bytes_in != 0)
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      100.0 * static_cast<double>(bytes_out) / static_cast<double>(bytes_in));
    if (o.level != verbosity::quiet)
        print_line(said, count_of(stored, "member") + ", " + std::to_string(bytes_in) +
                            " bytes in, " + std::to_string(bytes_out) + " bytes out (ratio " +
                            ratio + ")" +
                            (skipped != 0 ? ", " + std::to_string(skipped) + " skipped" : ""));
    return skipped == 0 ? EXIT_ALL_OK : EXIT_MEMBER_FAILED;
}

} // namespace

int create(const command_options &o, std::ostream &out, std::ostream &err)
{
    std::string comment;
    if (!latin1_of(o.comment, comment) || comment.size() > LZX_MAX_COMMENT) {
        print_line(err, "lzx: create: the comment must be at most 255 ISO-8859-1 characters");
        err << "try 'lzx --help'\n";
        return EXIT_USAGE_OR_ARCHIVE;
    }
    const bool to_output = o.archive == STANDARD_STREAM;
    const std::string refusal =
        to_output ? o.output_is_terminal ? "standard output is a terminal: pipe or redirect the "
                                           "archive, or name a file for it"
                                         : ""
                  : replace_refusal(o.archive, o.existing == existing_files::replace);
    if (!refusal.empty()) {
        print_line(err, "lzx: " + o.archive + ": " + refusal);
        return EXIT_USAGE_OR_ARCHIVE;
    }
    planner plan(err, to_output ? fs::path() : fs::u8path(o.archive), o.follow_links, o.uaem,
                 comment);
    for (const std::string &path : o.members) {
        bool changed = false;
        const std::string name = stored_path(path, changed);
        if (changed && o.level != verbosity::quiet)
            print_line(err, "lzx: " + path + ": stored as " + (name.empty() ? "its contents" : name) +
                                ": names in an archive are relative and never climb with '..'");
        const fs::path source =
            o.folder == "." ? fs::u8path(path) : fs::u8path(o.folder) / fs::u8path(path);
        if (!plan.add(source, name, true)) {
            print_line(err, "lzx: " + plan.failure);
            return EXIT_USAGE_OR_ARCHIVE;
        }
    }
    return pack(o, plan.members, plan.skipped, out, err);
}

} // namespace lzx_tool
