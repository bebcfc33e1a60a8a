/*
 * create_platform.h - what lzx create asks of the file system
 *
 * Planning and packing are the same everywhere (create.cpp); looking at a
 * file, naming it and writing the new archive beside the old one are not.
 * create_posix.cpp answers with lstat, open and fstat, mkstemp and rename;
 * create_windows.cpp with the wide API, where a reparse point (a symbolic
 * link or a junction) stands for a link and MoveFileEx puts the archive in
 * place.
 */
#ifndef LZX_TOOL_CREATE_PLATFORM_H
#define LZX_TOOL_CREATE_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace lzx_tool {

// Which file an entry was when the folder walk saw it: the file opened
// for packing must still be that one, so that a file swapped meanwhile
// for a link, a FIFO or another file is never packed in its place.
struct file_identity {
    uint64_t device = 0; // the volume's serial number on Windows
    uint64_t file = 0;   // the inode, or the Windows file index
    bool through_link = false; // reached by following a symbolic link
};

// One entry of the file system, as create needs it.
struct found_entry {
    bool is_link = false;           // a symbolic link (a reparse point on Windows)
    bool is_link_to_folder = false; // such a link whose target is a folder
    bool is_folder = false;
    bool is_file = false; // a regular file
    uint64_t size = 0;
    std::time_t modified = 0;
    uint8_t attributes = 0; // Amiga protection bits: rwed set where allowed
    file_identity identity;
};

// The entry at `path`, its link followed when `follow`; "" or why it
// cannot be looked at.
std::string look_at(const std::filesystem::path &path, bool follow, found_entry &facts);

// `path` in UTF-8, for messages and, of a last component, for names.
std::string utf8_path(const std::filesystem::path &path);

// The file at `path` opened for reading in binary, if it is still the
// regular file `planned`; otherwise null, and `why` says what it is now.
// A link is followed only when `planned` was reached through one, and
// opening never waits (a FIFO put in the file's place is refused, not
// read).
std::FILE *open_to_read(const std::filesystem::path &path, const file_identity &planned,
                        std::string &why);

// The file standard output writes to, when it is a regular file (an
// archive made as "-" and redirected into the tree being packed must not
// be packed into itself); false for a pipe, a terminal or a device.
bool standard_output_file(file_identity &identity);

// The new archive, written to a temporary file beside `archive` and
// renamed into place by commit(); removed again unless committed, also
// when the run is stopped by a signal or from the console.
class archive_output {
public:
    explicit archive_output(const std::string &archive);
    archive_output(const archive_output &) = delete;
    archive_output &operator=(const archive_output &) = delete;
    ~archive_output();

    std::FILE *file() const { return file_; }
    // Why the temporary file could not be made, or "".
    const std::string &failure() const { return failure_; }

    // Flushes the file to the disk and gives it the archive's name; false
    // on any failure, and failure() says what failed and why.
    bool commit();

private:
    std::filesystem::path archive_;
    std::filesystem::path temporary_;
    std::FILE *file_ = nullptr;
    std::string failure_;
};

} // namespace lzx_tool

#endif
