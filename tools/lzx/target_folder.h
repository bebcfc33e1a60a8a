/*
 * target_folder.h - writing extracted members under the folder the user
 * chose, and nowhere else
 *
 * Member names come from the archive and are untrusted; the names that
 * are absolute or climb with ".." are refused before they come here
 * (member_paths.h). Below the folder, each component is opened relative
 * to its parent with O_NOFOLLOW: a symbolic link inside the folder, put
 * there before or by anyone, is never followed, so nothing is written
 * through it to somewhere else.
 *
 * A member's bytes go to a new file beside its target: an unnamed one
 * (O_TMPFILE) where the file system has them, which vanishes by itself if
 * the run dies, or else (and where /proc, through which it is linked, is
 * missing) a ".lzx-" file that a signal handler removes
 * (signal_cleanup.h). The
 * file gets its permissions and date, and only then its name: linked in
 * where no file is (so an existing file is never replaced by accident,
 * even by a race), or renamed over the old entry when replacing. An
 * existing path is never opened for writing, so replacing a link or a
 * hard-linked file replaces the entry and leaves what it points to alone.
 * Nothing partial is ever seen under the target's name.
 *
 * No member replaces a file that another member of the same run wrote:
 * each file written is remembered by its identity (device and inode, or
 * volume and file index), so a name that leads to one of them, because
 * the archive holds it twice or because the file system folds two names
 * into one (letter case on Windows or a case-insensitive folder, a
 * trailing dot on Windows), gets a numbered name of its own
 * ("README (2).TXT") and the placement says so. -f replaces only what was
 * there before the run.
 *
 * target_folder_posix.cpp writes through openat, O_TMPFILE and
 * renameat2. On Windows (target_folder_windows.cpp) the same rules hold through the
 * wide API: each component is mapped to a name Windows stores as given
 * (windows_names.h) and opened with FILE_FLAG_OPEN_REPARSE_POINT, and a
 * junction or symbolic link is refused, not followed; the folders opened
 * stay open without delete sharing while a member is written, so none of
 * them can be swapped for a link meanwhile. A member goes to a new
 * ".lzx-" file beside its target, dated and made read-only as its
 * protection bits say, and is moved into place by MoveFileExW.
 */
#ifndef LZX_TOOL_TARGET_FOLDER_H
#define LZX_TOOL_TARGET_FOLDER_H

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lzx_tool {

enum class existing_files {
    refuse,  // leave it, and count the member as failed
    skip,    // leave it quietly (-n)
    replace, // put the new file in its place (-f)
};

// What a written file gets besides its bytes.
struct file_facts {
    mode_t mode;      // before the umask
    bool dated;       // false: the time of writing stays
    std::time_t time; // modification time
};

struct placement {
    enum { written, skipped, failed } result;
    std::string failure; // UTF-8, when failed
    std::string renamed{}; // the name written, when it differs from the member's (UTF-8)
    std::string renamed_why{}; // why it differs, when it does
};

class target_folder {
public:
    target_folder(const std::string &root, existing_files policy);
    ~target_folder();
    target_folder(const target_folder &) = delete;
    target_folder &operator=(const target_folder &) = delete;

    // Whether the folder could be made and opened; why not, in words.
    bool is_open() const;
    const std::string &open_failure() const { return open_failure_; }

    // `relative` is a checked member name in UTF-8, '/' between folders.
    placement write_file(const std::string &relative, const uint8_t *data, size_t size,
                         const file_facts &facts);
    placement make_folder(const std::string &relative, const file_facts &facts);

    // Gives the folders made their dates, deepest first, once everything
    // inside them is written; returns the failures.
    std::vector<std::string> date_folders();

    // The path as messages show it: the folder, then the member's name.
    std::string shown_path(const std::string &relative) const;

private:
    // What only one platform needs, defined in target_folder_posix.cpp or
    // target_folder_windows.cpp: the open folder (a descriptor, or a
    // handle and the folder's long-path name) and how its members' folders
    // are opened below it.
    struct native;
    std::unique_ptr<native> native_;

    std::string root_;
    std::string open_failure_;
    existing_files policy_;
    struct dated_folder {
        std::vector<std::string> parts;
        std::time_t time;
    };
    std::vector<dated_folder> folders_;

    // The files this run wrote, by identity, with the paths shown for them.
    using file_identity = std::pair<uint64_t, uint64_t>;
    std::map<file_identity, std::string> written_;
    // The most numbers tried for a colliding member's name.
    static constexpr unsigned MOST_NUMBERS = 1000;

    // A folder's date goes last, after everything inside it is written and
    // dated, so the deepest folders come first.
    void sort_deepest_first()
    {
        std::stable_sort(folders_.begin(), folders_.end(),
                         [](const dated_folder &a, const dated_folder &b) {
                             return a.parts.size() > b.parts.size();
                         });
    }
};

} // namespace lzx_tool

#endif
