/*
 * create.cpp - lzx create: pack files and folders into a new archive
 *
 * The run has two halves. First every PATH is walked and the members are
 * listed with their names, so that a name the format cannot hold (or two
 * members with one name) stops the run before anything is written. Then
 * the members are read one at a time and handed to the archive writer,
 * which writes to a temporary file beside the archive; only a complete
 * archive is renamed into place, so a failed run leaves no half archive
 * and an existing archive of the same name untouched.
 *
 * Names start with the PATH's own last component: "lzx create a.lzx
 * ../music/mods" stores "mods/song.mod", ... with '/' between folders;
 * only an empty folder has an entry of its own, ending in '/'. Folders are walked in
 * byte order of their names, so the same tree gives the same archive.
 * Symbolic links to files are packed as the files they point to; links to
 * folders are not followed (a loop would never end) and are reported.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "create.h"
#include "file_tables.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "tool.h"

namespace lzx_tool {
namespace {

namespace fs = std::filesystem;

const char *const create_help =
    "usage: lzx create ARCHIVE [-l LEVEL] [--no-merge] [--store] [--comment TEXT]\n"
    "                  [--] PATH...\n"
    "\n"
    "Packs the files and folders named (folders with everything in them) into a\n"
    "new archive, replacing ARCHIVE only once the new one is complete. Members are\n"
    "named from each PATH's last component down, with '/' between folders; a\n"
    "folder's own member ends in '/'. Small files are packed together in merged\n"
    "groups; a member that packing does not make smaller is stored.\n"
    "\n"
    "  -l LEVEL        1 (fastest) to 9 (smallest), default 6\n"
    "  --no-merge      pack every file on its own\n"
    "  --store         store every file, pack nothing\n"
    "  --comment TEXT  give every member this comment (at most 255 bytes)\n"
    "\n"
    "Names longer than 255 bytes, two members with one name and files of 4 GiB or\n"
    "more are refused before anything is written. Ends with a line\n"
    "\"N members, N bytes in, N bytes out (ratio R%)\".\n";

constexpr size_t MAX_NAME = 255;
constexpr size_t MAX_COMMENT = 255;

struct create_options {
    std::string archive;
    int32_t level = LZX_LEVEL_DEFAULT;
    bool merge = true;
    bool store = false;
    std::string comment;
    std::vector<std::string> paths;
};

struct planned_member {
    std::string name;
    fs::path source; // empty for a folder
    uint32_t date;
    uint8_t attributes;
};

std::string parse(const std::vector<std::string> &args, create_options &o)
{
    bool paths_only = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string &a = args[i];
        if (paths_only || a.empty() || a[0] != '-') {
            if (o.archive.empty())
                o.archive = a;
            else
                o.paths.push_back(a);
        } else if (a == "--") {
            paths_only = true;
        } else if (a == "--no-merge") {
            o.merge = false;
        } else if (a == "--store") {
            o.store = true;
        } else if (a == "-l" || a == "--comment") {
            if (++i == args.size())
                return a + " needs a value";
            if (a == "--comment") {
                o.comment = args[i];
                if (o.comment.size() > MAX_COMMENT)
                    return "the comment is longer than 255 bytes";
                continue;
            }
            const std::string &level = args[i];
            if (level.size() != 1 || level[0] < '1' || level[0] > '9')
                return "the level must be 1 to 9, not '" + level + "'";
            o.level = level[0] - '0';
        } else {
            return "unknown option " + a;
        }
    }
    if (o.archive.empty())
        return "no archive given";
    if (o.paths.empty())
        return "nothing to pack: give at least one PATH";
    return "";
}

// The modification time as the entry header keeps it, in local time.
uint32_t date_of(const struct stat &st)
{
    std::tm local{};
    time_t seconds = st.st_mtime;
    if (localtime_r(&seconds, &local) == nullptr)
        return lzx_make_date(1970, 1, 1, 0, 0, 0);
    return lzx_make_date(static_cast<uint32_t>(local.tm_year + 1900),
                         static_cast<uint32_t>(local.tm_mon + 1),
                         static_cast<uint32_t>(local.tm_mday),
                         static_cast<uint32_t>(local.tm_hour),
                         static_cast<uint32_t>(local.tm_min),
                         static_cast<uint32_t>(local.tm_sec));
}

// The owner's permissions as Amiga protection bits: writable also means
// deletable, the rest is left clear.
uint8_t attributes_of(const struct stat &st)
{
    uint8_t bits = 0;
    if (st.st_mode & S_IRUSR)
        bits |= LZX_ATTRIBUTE_READ;
    if (st.st_mode & S_IWUSR)
        bits |= LZX_ATTRIBUTE_WRITE | LZX_ATTRIBUTE_DELETE;
    if (st.st_mode & S_IXUSR)
        bits |= LZX_ATTRIBUTE_EXECUTE;
    return bits;
}

class planner {
public:
    planner(std::ostream &err, const fs::path &archive) : err_(err), archive_(archive) {}

    // Adds `path` (named `name`) and, for a folder, everything below it.
    bool add(const fs::path &path, const std::string &name)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return fail(path.string() + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            return add_folder(path, name + "/", st);
        if (!S_ISREG(st.st_mode)) {
            err_ << "lzx: " << path.string() << ": skipped: not a file or a folder\n";
            return true;
        }
        std::error_code error;
        if (fs::exists(archive_, error) && fs::equivalent(path, archive_, error))
            return true; // the archive being replaced is not packed into itself
        if (static_cast<uint64_t>(st.st_size) >= UINT32_MAX)
            return fail(path.string() + ": 4 GiB or more cannot be held in an archive");
        return plan(name, path, st);
    }

    std::vector<planned_member> members;
    std::string failure;

private:
    // A folder gets an entry of its own only when nothing is packed from
    // inside it, as the original packer does: the names of its members
    // already imply it, and extraction creates it for them.
    bool add_folder(const fs::path &path, const std::string &name, const struct stat &st)
    {
        const size_t planned_before = members.size();
        if (!add_children(path, name))
            return false;
        return members.size() != planned_before || plan(name, fs::path(), st);
    }

    bool add_children(const fs::path &path, const std::string &name)
    {
        std::error_code error;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            children.push_back(it->path());
        if (error)
            return fail(path.string() + ": " + error.message());
        std::sort(children.begin(), children.end());
        for (const fs::path &child : children) {
            if (fs::is_symlink(fs::symlink_status(child, error)) && fs::is_directory(child, error)) {
                err_ << "lzx: " << child.string() << ": skipped: a link to a folder\n";
                continue;
            }
            if (!add(child, name + child.filename().string()))
                return false;
        }
        return true;
    }

    bool plan(const std::string &name, const fs::path &source, const struct stat &st)
    {
        if (name.size() > MAX_NAME)
            return fail(name + ": the name is longer than 255 bytes");
        if (!names_.insert(name).second)
            return fail(name + ": two members would have this name");
        members.push_back({name, source, date_of(st), attributes_of(st)});
        return true;
    }

    bool fail(const std::string &what)
    {
        failure = what;
        return false;
    }

    std::ostream &err_;
    fs::path archive_;
    std::set<std::string> names_;
};

// The name a PATH argument gives its member: its last component.
std::string top_name(const std::string &argument)
{
    fs::path path = fs::absolute(fs::path(argument)).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}

uint32_t write_to_file(void *context, const void *data, uint32_t count)
{
    return static_cast<uint32_t>(std::fwrite(data, 1, count, static_cast<std::FILE *>(context)));
}

bool read_whole(const fs::path &path, std::vector<uint8_t> &content)
{
    content.clear();
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.insert(content.end(), buffer, buffer + n);
    bool ok = !std::ferror(file) && content.size() < UINT32_MAX;
    std::fclose(file);
    return ok;
}

// A temporary file beside the archive; removed again unless committed.
class temporary_file {
public:
    explicit temporary_file(const std::string &archive)
    {
        std::string pattern = archive + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkstemp(name.data());
        if (fd < 0)
            return;
        // mkstemp makes it private; an archive gets the usual permissions.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        path_ = name.data();
        file_ = fdopen(fd, "wb");
        if (file_ == nullptr)
            close(fd);
    }
    temporary_file(const temporary_file &) = delete;
    temporary_file &operator=(const temporary_file &) = delete;
    ~temporary_file()
    {
        if (file_ != nullptr)
            std::fclose(file_);
        if (!path_.empty())
            std::remove(path_.c_str());
    }

    std::FILE *file() const { return file_; }

    // Closes the file and renames it to `target`; false on any failure.
    bool commit(const std::string &target)
    {
        bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok || std::rename(path_.c_str(), target.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    std::FILE *file_ = nullptr;
};

struct writer_closer {
    void operator()(lzx_writer *w) const { lzx_writer_close(w); }
};

std::string status_text(lzx_status status)
{
    switch (status) {
    case LZX_IO_ERROR: return "cannot write the archive";
    case LZX_OUT_OF_MEMORY: return "out of memory";
    case LZX_BAD_FORMAT: return "a name or comment does not fit";
    default: return "the archive writer failed (status " + std::to_string(status) + ")";
    }
}

int pack(const create_options &o, const std::vector<planned_member> &members, std::ostream &out,
         std::ostream &err)
{
    auto fail = [&](const std::string &what) {
        err << "lzx: " << o.archive << ": " << what << "\n";
        return EXIT_USAGE_OR_ARCHIVE;
    };
    if (lzx_init(&file_io, &heap_mem) != LZX_OK)
        return fail("the archive library could not be set up");
    temporary_file temp(o.archive);
    if (temp.file() == nullptr)
        return fail(std::string("cannot create a temporary file beside it: ") + std::strerror(errno));

    const lzx_sink sink{write_to_file, temp.file()};
    const lzx_writer_options options{o.level, o.store ? 1 : 0, o.merge ? 1 : 0, 0};
    lzx_writer *raw = nullptr;
    lzx_status status = lzx_writer_open(&sink, &options, &raw);
    if (status != LZX_OK)
        return fail(status_text(status));
    std::unique_ptr<lzx_writer, writer_closer> writer(raw);

    uint64_t bytes_in = 0;
    std::vector<uint8_t> content;
    for (const planned_member &m : members) {
        content.clear();
        if (!m.source.empty() && !read_whole(m.source, content))
            return fail(m.source.string() + ": cannot read it");
        const lzx_member member{m.name.c_str(), o.comment.c_str(), m.date, m.attributes};
        status = lzx_writer_add(writer.get(), &member, content.data(),
                                static_cast<uint32_t>(content.size()));
        if (status != LZX_OK)
            return fail(m.name + ": " + status_text(status));
        bytes_in += content.size();
    }
    status = lzx_writer_finish(writer.get());
    if (status != LZX_OK)
        return fail(status_text(status));
    const long bytes_out = std::ftell(temp.file());
    if (!temp.commit(o.archive))
        return fail(std::string("cannot put the archive in place: ") + std::strerror(errno));

    char ratio[32] = "-";
    if (bytes_in != 0)
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      100.0 * static_cast<double>(bytes_out) / static_cast<double>(bytes_in));
    out << members.size() << " members, " << bytes_in << " bytes in, " << bytes_out
        << " bytes out (ratio " << ratio << ")\n";
    return EXIT_ALL_OK;
}

} // namespace

int create(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    for (const std::string &a : args) {
        if (a == "--")
            break;
        if (a == "--help" || a == "-h") {
            out << create_help;
            return EXIT_ALL_OK;
        }
    }
    create_options o;
    std::string problem = parse(args, o);
    if (!problem.empty()) {
        err << "lzx: create: " << problem << "\n" << create_help;
        return EXIT_USAGE_OR_ARCHIVE;
    }
    planner plan(err, fs::path(o.archive));
    for (const std::string &path : o.paths) {
        const std::string name = top_name(path);
        if (name.empty() || name == "." || name == "..") {
            err << "lzx: " << path << ": has no name to store it under\n";
            return EXIT_USAGE_OR_ARCHIVE;
        }
        if (!plan.add(fs::path(path), name)) {
            err << "lzx: " << plan.failure << "\n";
            return EXIT_USAGE_OR_ARCHIVE;
        }
    }
    return pack(o, plan.members, out, err);
}

} // namespace lzx_tool
