/*
 * target_folder_posix.cpp - members into files: openat below the folder,
 * a new file for every member, placed by link or rename once complete
 */
#include "target_folder.h"

#include "member_paths.h"
#include "signal_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lzx_tool {
namespace {

std::string joined(const std::vector<std::string> &parts, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; i++)
        path += (i == 0 ? "" : "/") + parts[i];
    return path;
}

struct fd_guard {
    int fd;
    ~fd_guard()
    {
        if (fd >= 0)
            close(fd);
    }
};

bool write_all(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/*
 * Whether an unnamed file can still be given a name: linking one goes
 * through /proc/self/fd, and where /proc is not mounted every link fails.
 * Once one has, every later member goes straight to a named file.
 */
std::atomic<bool> unnamed_files_link{true};

/*
 * A member's new file in `folder`, unnamed where the file system allows
 * and `unnamed` asks. place() gives it its name; until then, and when
 * anything fails, the file is gone again once this object is.
 */
class new_file {
public:
    new_file(int folder, bool unnamed) : folder_(folder)
    {
        if (unnamed)
            fd_ = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        unnamed_ = fd_ >= 0;
        if (fd_ >= 0)
            return;
        static std::atomic<unsigned> counter{0};
        const interruptions_held held; // until the file is registered
        for (int attempt = 0; attempt < 100 && fd_ < 0; attempt++) {
            std::snprintf(name_, sizeof name_, ".lzx-%d-%u", static_cast<int>(getpid()),
                          counter++);
            fd_ = openat(folder, name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            name_[0] = '\0';
            return;
        }
        remember_temporary(folder, name_);
    }
    new_file(const new_file &) = delete;
    new_file &operator=(const new_file &) = delete;
    ~new_file()
    {
        if (fd_ >= 0)
            close(fd_);
        if (name_[0] != '\0') {
            unlinkat(folder_, name_, 0);
            forget_temporary();
        }
    }

    int fd() const { return fd_; }
    bool unnamed() const { return unnamed_; }

    // Names the file `leaf`: only where nothing is, unless `replace`. On
    // failure errno says why (EEXIST: something is there now).
    bool place(const char *leaf, bool replace)
    {
        if (name_[0] == '\0')
            return place_unnamed(leaf, replace);
        bool placed = renameat2(folder_, name_, folder_, leaf, replace ? 0 : RENAME_NOREPLACE) == 0;
        if (placed) {
            name_[0] = '\0';
            forget_temporary();
        }
        return placed;
    }

private:
    bool place_unnamed(const char *leaf, bool replace)
    {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        if (!replace)
            return linkat(AT_FDCWD, self, folder_, leaf, AT_SYMLINK_FOLLOW) == 0;
        // A link cannot replace; link under a fresh name, then rename.
        static std::atomic<unsigned> counter{0};
        bool linked = false;
        {
            const interruptions_held held; // until the name is registered
            for (int attempt = 0; attempt < 100 && !linked; attempt++) {
                std::snprintf(name_, sizeof name_, ".lzx-%d-%u", static_cast<int>(getpid()),
                              counter++);
                linked = linkat(AT_FDCWD, self, folder_, name_, AT_SYMLINK_FOLLOW) == 0;
                if (linked)
                    remember_temporary(folder_, name_);
                else if (errno != EEXIST)
                    break;
            }
        }
        if (linked)
            return place(leaf, true);
        name_[0] = '\0';
        return false;
    }

    int folder_;
    int fd_ = -1;
    bool unnamed_ = false;
    char name_[32] = "";
};

std::string error_text(int error) { return std::strerror(error); }

struct new_file_rules {
    const file_facts &facts;
    mode_t umask;
    bool replace;       // an existing file of that name is replaced
    bool skip_if_there; // one that appeared meanwhile is skipped quietly
};

/*
 * Writes `data` to a new file in `folder`, gives it its permissions and
 * date, and names it `leaf` as `rules` say. `link_failed` says that an
 * unnamed file was complete but could not be named; `written` is the
 * file's identity, so that later members never land on it.
 */
placement write_new_file(int folder, const char *leaf, const std::string &shown,
                         const uint8_t *data, size_t size, const new_file_rules &rules,
                         bool unnamed, bool &link_failed, struct stat &written)
{
    link_failed = false;
    new_file file(folder, unnamed);
    if (file.fd() < 0)
        return {placement::failed, "cannot create a file beside " + shown + ": " + error_text(errno)};
    if (!write_all(file.fd(), data, size))
        return {placement::failed, "cannot write " + shown + ": " + error_text(errno)};
    if (fchmod(file.fd(), rules.facts.mode & ~rules.umask) != 0)
        return {placement::failed, "cannot set the permissions of " + shown + ": " + error_text(errno)};
    if (rules.facts.dated) {
        const timespec times[2] = {{rules.facts.time, 0}, {rules.facts.time, 0}};
        if (futimens(file.fd(), times) != 0)
            return {placement::failed, "cannot set the date of " + shown + ": " + error_text(errno)};
    }
    if (fstat(file.fd(), &written) != 0)
        return {placement::failed, "cannot look at " + shown + ": " + error_text(errno)};
    if (file.place(leaf, rules.replace))
        return {placement::written, ""};
    if (errno == EEXIST && rules.skip_if_there)
        return {placement::skipped, ""};
    if (errno == EEXIST)
        return {placement::failed,
                "not overwritten: " + shown + " already exists (-f replaces, -n skips)"};
    link_failed = file.unnamed();
    return {placement::failed, "cannot put " + shown + " in place: " + error_text(errno)};
}

// Opens the folder made of the first `count` parts below `root_fd`, making
// what is missing, following no link; -1 and `failure` when it cannot.
int open_folder(int root_fd, const target_folder &target, const std::vector<std::string> &parts,
                size_t count, std::string &failure)
{
    int fd = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i < count && fd >= 0; i++) {
        const char *part = parts[i].c_str();
        if (parts[i] == ".." || (mkdirat(fd, part, 0777) != 0 && errno != EEXIST)) {
            failure = "cannot create the folder " + target.shown_path(joined(parts, i + 1)) + ": " +
                      error_text(parts[i] == ".." ? EINVAL : errno);
            close(fd);
            return -1;
        }
        int next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            struct stat st;
            bool link = fstatat(fd, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            failure = link ? "refused: " + target.shown_path(joined(parts, i + 1)) +
                                 " is a symbolic link, and links in the target folder are "
                                 "not followed"
                           : "cannot open the folder " + target.shown_path(joined(parts, i + 1)) + ": " +
                                 error_text(error);
        }
        close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

struct target_folder::native {
    int root_fd = -1;
    mode_t umask = 0; // the process's, read once: a file's mode is set by fchmod
    ~native()
    {
        if (root_fd >= 0)
            close(root_fd);
    }
};

target_folder::target_folder(const std::string &root, existing_files policy)
    : native_(new native), root_(root), policy_(policy)
{
    native_->umask = umask(0);
    umask(native_->umask);
    std::error_code not_made;
    std::filesystem::create_directories(root, not_made);
    native_->root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (native_->root_fd >= 0)
        return;
    // A folder missing because it could not be made: why it could not.
    const int error = errno;
    open_failure_ = error == ENOENT && not_made
                        ? "cannot create the folder " + root + ": " + not_made.message()
                        : "cannot open the folder " + root + ": " + error_text(error);
}

target_folder::~target_folder() = default;

bool target_folder::is_open() const { return native_->root_fd >= 0; }

std::string target_folder::shown_path(const std::string &relative) const
{
    if (root_ == ".")
        return relative;
    return root_ + (root_.back() == '/' ? "" : "/") + relative;
}

placement target_folder::write_file(const std::string &relative, const uint8_t *data,
                                    size_t size, const file_facts &facts)
{
    const std::vector<std::string> parts = path_components(relative);
    if (parts.empty())
        return {placement::failed, "the member has no name to write"};
    std::string failure;
    fd_guard folder{open_folder(native_->root_fd, *this, parts, parts.size() - 1, failure)};
    if (folder.fd < 0)
        return {placement::failed, failure};
    const std::string folder_path = joined(parts, parts.size() - 1);
    auto path_of = [&](const std::string &leaf) {
        return folder_path.empty() ? leaf : folder_path + "/" + leaf;
    };

    // The leaf to write: the member's own, or a numbered one when the file
    // there was written by this run.
    std::string leaf = parts.back();
    std::string why;
    bool replace = false;
    struct stat existing;
    for (unsigned number = 2; fstatat(folder.fd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
         number++) {
        const auto earlier = written_.find({existing.st_dev, existing.st_ino});
        if (earlier == written_.end() && why.empty()) {
            const std::string shown = shown_path(relative);
            if (policy_ == existing_files::skip)
                return {placement::skipped, ""};
            if (policy_ == existing_files::refuse)
                return {placement::failed,
                        "not overwritten: " + shown + " already exists (-f replaces, -n skips)"};
            if (S_ISDIR(existing.st_mode))
                return {placement::failed, "cannot replace " + shown + ": it is a folder"};
            replace = true;
            break;
        }
        if (why.empty())
            why = "another member's file, " + earlier->second + ", has that name here";
        if (number > MOST_NUMBERS)
            return {placement::failed, "not written: " + shown_path(relative) + " and " +
                                           std::to_string(MOST_NUMBERS) +
                                           " numbered names beside it are taken"};
        leaf = numbered_leaf(parts.back(), number);
    }
    const std::string shown = shown_path(path_of(leaf));

    // An unnamed file that cannot be linked (no /proc) is written again
    // as a named one, and so is every later member once that worked.
    const new_file_rules rules{facts, native_->umask, replace,
                               policy_ == existing_files::skip && why.empty()};
    bool link_failed = false;
    struct stat written;
    placement placed = write_new_file(folder.fd, leaf.c_str(), shown, data, size, rules,
                                      unnamed_files_link.load(), link_failed, written);
    if (link_failed) {
        placed = write_new_file(folder.fd, leaf.c_str(), shown, data, size, rules, false,
                                link_failed, written);
        if (placed.result == placement::written)
            unnamed_files_link = false;
    }
    if (placed.result != placement::written)
        return placed;
    written_[{written.st_dev, written.st_ino}] = shown;
    if (why.empty())
        return {placement::written, ""};
    return {placement::written, "", path_of(leaf), why};
}

placement target_folder::make_folder(const std::string &relative, const file_facts &facts)
{
    const std::vector<std::string> parts = path_components(relative);
    std::string failure;
    fd_guard folder{open_folder(native_->root_fd, *this, parts, parts.size(), failure)};
    if (folder.fd < 0)
        return {placement::failed, failure};
    if (facts.dated && !parts.empty())
        folders_.push_back({parts, facts.time});
    return {placement::written, ""};
}

std::vector<std::string> target_folder::date_folders()
{
    sort_deepest_first();
    std::vector<std::string> failures;
    for (const dated_folder &f : folders_) {
        std::string failure;
        fd_guard parent{open_folder(native_->root_fd, *this, f.parts, f.parts.size() - 1, failure)};
        const timespec times[2] = {{f.time, 0}, {f.time, 0}};
        if (parent.fd >= 0 &&
            utimensat(parent.fd, f.parts.back().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            failure = "cannot set the date of " + shown_path(joined(f.parts, f.parts.size())) +
                      ": " + error_text(errno);
        if (!failure.empty())
            failures.push_back(failure);
    }
    folders_.clear();
    return failures;
}

} // namespace lzx_tool
