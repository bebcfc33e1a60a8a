/*
 * target_folder_windows.cpp - members into files on Windows: the wide API,
 * names Windows stores as given, no reparse point followed, a new file
 * moved into place once complete
 *
 * Windows has no openat, so each member's folders are opened one by one
 * from the target folder down, each with FILE_FLAG_OPEN_REPARSE_POINT
 * and its attributes checked: a junction or a symbolic link is refused
 * instead of followed. The handles stay open, without delete sharing,
 * until the member is in place, so no folder on the way can be renamed
 * or swapped for a link between the check and the write.
 *
 * Names: the member's name is split at '/' only; each component is mapped
 * by windows_component() (a backslash or a colon becomes '_', so no
 * component is a separator or an alternate data stream) and converted
 * from ISO-8859-1 to UTF-16. A name Windows would read as a drive or
 * network path is refused.
 */
#include "target_folder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "member_paths.h"
#include "signal_cleanup.h"
#include "terminal_text.h"
#include "windows_error.h"
#include "windows_names.h"

namespace lzx_tool {

namespace {

// A member's folders, opened from the target folder down and held open.
struct folder_chain {
    std::wstring path; // the innermost folder opened
    std::vector<HANDLE> handles;
    ~folder_chain()
    {
        for (HANDLE h : handles)
            CloseHandle(h);
    }
};

// The components of `relative` as Windows names (ISO-8859-1, mapped);
// `changed` says whether any differs from the member's own.
std::vector<std::string> windows_parts(const std::string &relative, bool &changed)
{
    std::string latin1;
    if (!latin1_of(relative, latin1))
        latin1 = relative;
    std::vector<std::string> parts = path_components(latin1);
    changed = false;
    for (std::string &part : parts) {
        const std::string mapped = windows_component(part);
        changed = changed || mapped != part;
        part = mapped;
    }
    return parts;
}

std::wstring wide_of(const std::string &latin1)
{
    const std::u16string utf16 = latin1_to_utf16(latin1);
    return std::wstring(utf16.begin(), utf16.end());
}

// The parts joined with '/', in UTF-8, as messages show them.
std::string shown_parts(const std::vector<std::string> &parts, size_t count)
{
    std::string path;
    for (size_t i = 0; i < count; i++)
        path += (i == 0 ? "" : "/") + utf8_of(parts[i]);
    return path;
}

// The attributes of the entry itself, a link not followed; false when
// there is nothing.
bool entry_attributes(const std::wstring &path, DWORD &attributes)
{
    attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// A file's identity: its volume and its number on it.
std::pair<uint64_t, uint64_t> identity_of(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber,
            (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The identity of the entry at `path` itself, a link not followed; none
// when it cannot be opened.
std::pair<uint64_t, uint64_t> identity_of(const std::wstring &path)
{
    HANDLE entry = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = entry != INVALID_HANDLE_VALUE && GetFileInformationByHandle(entry, &info);
    if (entry != INVALID_HANDLE_VALUE)
        CloseHandle(entry);
    return known ? identity_of(info) : std::pair<uint64_t, uint64_t>{UINT64_MAX, UINT64_MAX};
}

FILETIME file_time_of(std::time_t moment)
{
    // 100-nanosecond steps since 1601-01-01, 11644473600 s before 1970.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(moment) + 11644473600ull) * 10000000ull;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

bool write_all(HANDLE file, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const DWORD step = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, step, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

/*
 * A member's new file in `folder`, under a ".lzx-" name that the console
 * handler removes if the run is stopped; removed again unless place()
 * has given it its name.
 */
class new_file {
public:
    explicit new_file(const std::wstring &folder) : folder_(folder)
    {
        static std::atomic<unsigned> counter{0};
        const interruptions_held held; // until the file is registered
        for (int attempt = 0; attempt < 100; attempt++) {
            std::swprintf(name_, 40, L".lzx-%lu-%u",
                          static_cast<unsigned long>(GetCurrentProcessId()), counter++);
            path_ = folder + L"\\" + name_;
            // Delete sharing lets the console handler remove the file
            // while it is being written.
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        if (handle_ == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            path_.clear();
            return;
        }
        remember_temporary(folder_.c_str(), name_);
    }
    new_file(const new_file &) = delete;
    new_file &operator=(const new_file &) = delete;
    ~new_file()
    {
        close();
        if (!path_.empty()) {
            SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path_.c_str());
            forget_temporary();
        }
    }

    HANDLE handle() const { return handle_; }
    DWORD error() const { return error_; }

    void close()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    // Gives the closed file its name `leaf`: only where nothing is, unless
    // `replace`. On failure GetLastError() says why.
    bool place(const std::wstring &leaf, bool replace)
    {
        const std::wstring target = folder_ + L"\\" + leaf;
        if (!MoveFileExW(path_.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
            return false;
        path_.clear();
        forget_temporary();
        return true;
    }

private:
    std::wstring folder_;
    wchar_t name_[40];
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

// Opens, and makes where missing, the folders of the first `count` parts
// below `root` (the target folder's long-path name), following no link or
// junction; false and `failure` when it cannot.
bool open_folder(const std::wstring &root, const target_folder &target,
                 const std::vector<std::string> &parts, size_t count, folder_chain &chain,
                 std::string &failure)
{
    chain.path = root;
    for (size_t i = 0; i < count; i++) {
        chain.path += L"\\" + wide_of(parts[i]);
        const std::string shown = target.shown_path(shown_parts(parts, i + 1));
        if (!CreateDirectoryW(chain.path.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            failure = "cannot create the folder " + shown + ": " +
                      windows_error_text(GetLastError());
            return false;
        }
        // No delete sharing: the folder cannot be renamed or removed (and
        // a link put in its place) while the handle is held.
        HANDLE folder =
            CreateFileW(chain.path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (folder == INVALID_HANDLE_VALUE) {
            failure = "cannot open the folder " + shown + ": " + windows_error_text(GetLastError());
            return false;
        }
        chain.handles.push_back(folder);
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(folder, &info)) {
            failure = "cannot open the folder " + shown + ": " + windows_error_text(GetLastError());
            return false;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            failure = "refused: " + shown + " is a link or junction, and links in the target "
                                            "folder are not followed";
            return false;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            failure = "cannot create the folder " + shown + ": it is a file";
            return false;
        }
    }
    return true;
}

} // namespace

struct target_folder::native {
    HANDLE root_handle = nullptr;
    std::wstring root_wide; // the folder's absolute long-path name
    ~native()
    {
        if (root_handle != nullptr)
            CloseHandle(root_handle);
    }
};

target_folder::target_folder(const std::string &root, existing_files policy)
    : native_(new native), root_(root), policy_(policy)
{
    std::wstring &wide = native_->root_wide;
    std::error_code error, not_made;
    const std::filesystem::path root_path = std::filesystem::u8path(root);
    std::filesystem::create_directories(root_path, not_made);
    wide = std::filesystem::absolute(root_path, error).wstring();
    while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/'))
        wide.pop_back();
    // The long-path form: members nest deeper than MAX_PATH allows. The
    // path is absolute and every component below it is mapped, so nothing
    // is left for Windows to normalise.
    const bool long_form = wide.rfind(L"\\\\?\\", 0) == 0;
    if (!long_form && wide.rfind(L"\\\\", 0) == 0)
        wide = L"\\\\?\\UNC\\" + wide.substr(2);
    else if (!long_form && wide.size() >= 2 && wide[1] == L':')
        wide = L"\\\\?\\" + wide;
    // "C:" alone would name the volume, not its top folder.
    const bool drive = !wide.empty() && wide.back() == L':';
    const std::wstring opened = drive ? wide + L"\\" : wide;
    HANDLE handle = CreateFileW(opened.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD attributes = 0;
    if (handle == INVALID_HANDLE_VALUE || !entry_attributes(opened, attributes) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD failure = GetLastError();
        // A folder missing because it could not be made: why it could not.
        const bool missing = handle == INVALID_HANDLE_VALUE &&
                             (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND);
        open_failure_ = missing && not_made
                            ? "cannot create the folder " + root + ": " + not_made.message()
                            : "cannot open the folder " + root + ": " +
                                  (handle == INVALID_HANDLE_VALUE ? windows_error_text(failure)
                                                                  : std::string("it is not a folder"));
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        return;
    }
    native_->root_handle = handle;
}

target_folder::~target_folder() = default;

bool target_folder::is_open() const { return native_->root_handle != nullptr; }

std::string target_folder::shown_path(const std::string &relative) const
{
    if (root_ == ".")
        return relative;
    return root_ + (root_.back() == '/' || root_.back() == '\\' ? "" : "/") + relative;
}

placement target_folder::write_file(const std::string &relative, const uint8_t *data,
                                    size_t size, const file_facts &facts)
{
    const std::string refusal = windows_refusal(relative);
    if (!refusal.empty())
        return {placement::failed, refusal};
    bool changed = false;
    const std::vector<std::string> parts = windows_parts(relative, changed);
    if (parts.empty())
        return {placement::failed, "the member has no name to write"};
    std::string failure;
    folder_chain folder;
    if (!open_folder(native_->root_wide, *this, parts, parts.size() - 1, folder, failure))
        return {placement::failed, failure};
    auto shown_with = [&](const std::string &leaf) {
        std::string path = shown_parts(parts, parts.size() - 1);
        return (path.empty() ? "" : path + "/") + utf8_of(leaf);
    };

    // The leaf to write: the member's own (as Windows holds it), or a
    // numbered one when the file there was written by this run.
    std::string leaf = parts.back();
    std::string why = changed ? "a name Windows cannot hold" : "";
    bool numbered = false, replace = false;
    std::wstring target = folder.path + L"\\" + wide_of(leaf);
    DWORD existing = 0;
    for (unsigned number = 2; entry_attributes(target, existing); number++) {
        const auto earlier = written_.find(identity_of(target));
        if (earlier == written_.end() && !numbered) {
            const std::string shown = shown_path(shown_with(leaf));
            if (policy_ == existing_files::skip)
                return {placement::skipped, "", changed ? shown_with(leaf) : "", why};
            if (policy_ == existing_files::refuse)
                return {placement::failed,
                        "not overwritten: " + shown + " already exists (-f replaces, -n skips)"};
            if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return {placement::failed, "cannot replace " + shown + ": it is a folder"};
            // The entry is replaced, not written through: a read-only file
            // could not be.
            if ((existing & FILE_ATTRIBUTE_READONLY) != 0)
                SetFileAttributesW(target.c_str(), existing & ~DWORD{FILE_ATTRIBUTE_READONLY});
            replace = true;
            break;
        }
        if (!numbered)
            why = "another member's file, " + earlier->second + ", has that name here";
        numbered = true;
        if (number > MOST_NUMBERS)
            return {placement::failed, "not written: " + shown_path(shown_with(parts.back())) +
                                           " and " + std::to_string(MOST_NUMBERS) +
                                           " numbered names beside it are taken"};
        leaf = numbered_leaf(parts.back(), number);
        target = folder.path + L"\\" + wide_of(leaf);
    }
    const std::string renamed = why.empty() ? "" : shown_with(leaf);
    const std::string shown = shown_path(shown_with(leaf));

    new_file file(folder.path);
    if (file.handle() == INVALID_HANDLE_VALUE)
        return {placement::failed,
                "cannot create a file beside " + shown + ": " + windows_error_text(file.error())};
    if (!write_all(file.handle(), data, size))
        return {placement::failed,
                "cannot write " + shown + ": " + windows_error_text(GetLastError())};
    if (facts.dated) {
        const FILETIME time = file_time_of(facts.time);
        if (!SetFileTime(file.handle(), nullptr, &time, &time))
            return {placement::failed,
                    "cannot set the date of " + shown + ": " + windows_error_text(GetLastError())};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.handle(), &info))
        return {placement::failed,
                "cannot look at " + shown + ": " + windows_error_text(GetLastError())};
    file.close();
    if (!file.place(wide_of(leaf), replace)) {
        const DWORD error = GetLastError();
        const bool exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        if (exists && policy_ == existing_files::skip && !numbered)
            return {placement::skipped, "", renamed, why};
        if (exists)
            return {placement::failed,
                    "not overwritten: " + shown + " already exists (-f replaces, -n skips)"};
        return {placement::failed,
                "cannot put " + shown + " in place: " + windows_error_text(error)};
    }
    written_[identity_of(info)] = shown;
    // Without the w bit the file is read-only, as chmod a-w makes it on
    // POSIX; set once in place, since a read-only file may not be moved
    // over.
    if ((facts.mode & 0222) == 0 && !SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY))
        return {placement::failed,
                "cannot make " + shown + " read-only: " + windows_error_text(GetLastError()),
                renamed, why};
    return {placement::written, "", renamed, why};
}

placement target_folder::make_folder(const std::string &relative, const file_facts &facts)
{
    const std::string refusal = windows_refusal(relative);
    if (!refusal.empty())
        return {placement::failed, refusal};
    bool changed = false;
    const std::vector<std::string> parts = windows_parts(relative, changed);
    std::string failure;
    folder_chain folder;
    if (!open_folder(native_->root_wide, *this, parts, parts.size(), folder, failure))
        return {placement::failed, failure};
    if (facts.dated && !parts.empty())
        folders_.push_back({parts, facts.time});
    if (!changed)
        return {placement::written, ""};
    return {placement::written, "", shown_parts(parts, parts.size()) + "/",
            "a name Windows cannot hold"};
}

std::vector<std::string> target_folder::date_folders()
{
    sort_deepest_first();
    std::vector<std::string> failures;
    for (const dated_folder &f : folders_) {
        std::string failure;
        folder_chain folder;
        if (open_folder(native_->root_wide, *this, f.parts, f.parts.size(), folder, failure)) {
            const FILETIME time = file_time_of(f.time);
            if (!SetFileTime(folder.handles.back(), nullptr, &time, &time))
                failure = "cannot set the date of " +
                          shown_path(shown_parts(f.parts, f.parts.size())) + ": " +
                          windows_error_text(GetLastError());
        }
        if (!failure.empty())
            failures.push_back(failure);
    }
    folders_.clear();
    return failures;
}

} // namespace lzx_tool
