/*
 * create_posix.cpp - the file system as lzx create sees it on POSIX
 *
 * An entry is looked at with lstat, and through its link with stat only
 * when asked, so that the planner decides whether a link is followed. A
 * planned file is opened with O_NOFOLLOW (unless it was planned through a
 * link) and O_NONBLOCK, and packed only if fstat finds the device, inode
 * and type the walk saw.
 * Protection bits come from the owner's permissions: writable also means
 * deletable. The new archive is a mkstemp file beside the old one, given
 * the permissions a new file would have, and renamed over it once it is
 * complete and on the disk.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "create_platform.h"
#include "lzx_writer.h"
#include "signal_cleanup.h"

namespace lzx_tool {

namespace fs = std::filesystem;

namespace {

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

} // namespace

std::string look_at(const fs::path &path, bool follow, found_entry &facts)
{
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::strerror(errno);
    facts = found_entry{};
    facts.is_link = S_ISLNK(st.st_mode);
    if (facts.is_link) {
        struct stat target;
        facts.is_link_to_folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        return "";
    }
    facts.is_folder = S_ISDIR(st.st_mode);
    facts.is_file = S_ISREG(st.st_mode);
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.modified = st.st_mtime;
    facts.attributes = attributes_of(st);
    facts.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), follow};
    return "";
}

std::string utf8_path(const fs::path &path) { return path.string(); }

std::FILE *open_to_read(const fs::path &path, const file_identity &planned, std::string &why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC |
                                             (planned.through_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        why = errno == ELOOP ? "it became a symbolic link after the folders were walked"
                             : std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is no longer a regular file";
    } else if (static_cast<uint64_t>(st.st_dev) != planned.device ||
               static_cast<uint64_t>(st.st_ino) != planned.file) {
        why = "another file took its place after the folders were walked";
    } else if (std::FILE *file = fdopen(fd, "rb")) {
        return file;
    } else {
        why = std::strerror(errno);
    }
    close(fd);
    return nullptr;
}

bool standard_output_file(file_identity &identity)
{
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), false};
    return true;
}

archive_output::archive_output(const std::string &archive) : archive_(archive)
{
    std::string pattern = archive + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd;
    {
        const interruptions_held held;
        fd = mkstemp(name.data());
        if (fd < 0) {
            failure_ = std::strerror(errno);
            return;
        }
        temporary_ = name.data();
        remember_temporary(AT_FDCWD, temporary_.c_str());
    }
    // mkstemp makes it private; an archive gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        failure_ = std::strerror(errno);
        close(fd);
    }
}

archive_output::~archive_output()
{
    if (file_ != nullptr)
        std::fclose(file_);
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        forget_temporary();
    }
}

bool archive_output::commit()
{
    errno = 0;
    bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    int error = errno;
    ok = std::fclose(file_) == 0 && ok;
    error = error != 0 ? error : errno;
    file_ = nullptr;
    if (!ok) {
        failure_ = std::string("cannot write the archive: ") + std::strerror(error);
        return false;
    }
    if (std::rename(temporary_.c_str(), archive_.c_str()) != 0) {
        failure_ = std::string("cannot put the archive in place: ") + std::strerror(errno);
        return false;
    }
    temporary_.clear();
    forget_temporary();
    return true;
}

} // namespace lzx_tool
