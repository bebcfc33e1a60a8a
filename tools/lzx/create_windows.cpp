/*
 * create_windows.cpp - the file system as lzx create sees it on Windows
 *
 * Everything goes through the wide API, so a name is read as the UTF-16
 * it is stored in, whatever the console's code page. A reparse point (a
 * symbolic link or a junction) is what a link is on POSIX: looked at
 * itself unless the planner asks for its target. A planned file is
 * opened the same way and packed only if its volume, file index and
 * attributes are still those the walk saw.
 *
 * Protection bits: Windows has only the read-only attribute, so a file is
 * always readable, writable and deletable unless it is read-only, and
 * never executable (an Amiga program has no extension to tell it by).
 * The date is the last write time, in local time as the archive keeps it.
 *
 * The new archive is written under a ".lzx-" name beside the old one,
 * flushed to the disk and moved over it with MoveFileEx; the console
 * handler removes it if the run is stopped.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>

#include "create_platform.h"
#include "lzx_writer.h"
#include "signal_cleanup.h"
#include "windows_error.h"

namespace lzx_tool {

namespace fs = std::filesystem;

namespace {

// 100-nanosecond steps since 1601-01-01, 11644473600 s before 1970.
std::time_t moment_of(const FILETIME &time)
{
    const ULONGLONG ticks =
        (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::time_t>(static_cast<long long>(ticks / 10000000ull) - 11644473600ll);
}

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION &info, bool through_link)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            through_link};
}

uint8_t attributes_of(DWORD attributes)
{
    uint8_t bits = LZX_ATTRIBUTE_READ;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
        bits |= LZX_ATTRIBUTE_WRITE | LZX_ATTRIBUTE_DELETE;
    return bits;
}

} // namespace

std::string look_at(const fs::path &path, bool follow, found_entry &facts)
{
    // Backup semantics open folders too; without follow, the reparse point
    // itself is opened, never its target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return windows_error_text(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!known)
        return windows_error_text(error);

    facts = found_entry{};
    const DWORD attributes = info.dwFileAttributes;
    facts.is_link = !follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (facts.is_link) {
        // A link to a folder is marked a folder itself.
        facts.is_link_to_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return "";
    }
    facts.is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.is_file = !facts.is_folder && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.modified = moment_of(info.ftLastWriteTime);
    facts.attributes = attributes_of(attributes);
    facts.identity = identity_of(info, follow);
    return "";
}

std::string utf8_path(const fs::path &path)
{
    const std::wstring &wide = path.native();
    if (wide.empty())
        return "";
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0],
                            size, nullptr, nullptr);
    return utf8;
}

bool standard_output_file(file_identity &identity)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION info;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || GetFileType(out) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(out, &info) == 0)
        return false;
    identity = identity_of(info, false);
    return true;
}

std::FILE *open_to_read(const fs::path &path, const file_identity &planned, std::string &why)
{
    const DWORD flags = planned.through_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = windows_error_text(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD odd = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                      (planned.through_link ? 0 : FILE_ATTRIBUTE_REPARSE_POINT);
    if (GetFileInformationByHandle(handle, &info) == 0) {
        why = windows_error_text(GetLastError());
    } else if ((info.dwFileAttributes & odd) != 0 || GetFileType(handle) != FILE_TYPE_DISK) {
        why = "it is no longer a regular file";
    } else if (const file_identity now = identity_of(info, planned.through_link);
               now.device != planned.device || now.file != planned.file) {
        why = "another file took its place after the folders were walked";
    } else {
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDONLY);
        if (fd >= 0) {
            std::FILE *file = _fdopen(fd, "rb");
            if (file == nullptr) {
                why = "cannot read it";
                _close(fd);
            }
            return file;
        }
        why = "cannot read it";
    }
    CloseHandle(handle);
    return nullptr;
}

archive_output::archive_output(const std::string &archive) : archive_(fs::u8path(archive))
{
    static std::atomic<unsigned> counter{0};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const fs::path folder = fs::absolute(archive_).parent_path();
    const interruptions_held held; // until the file is registered
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; attempt++) {
        wchar_t name[40];
        std::swprintf(name, 40, L".lzx-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()),
                      counter++);
        temporary_ = folder / name;
        // Delete sharing lets the console handler remove the file while it
        // is being written.
        handle = CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        failure_ = windows_error_text(GetLastError());
        temporary_.clear();
        return;
    }
    remember_temporary(CURRENT_FOLDER, temporary_.c_str());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    file_ = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (file_ == nullptr) {
        failure_ = "cannot write to it";
        if (fd < 0)
            CloseHandle(handle);
        else
            _close(fd);
    }
}

archive_output::~archive_output()
{
    if (file_ != nullptr)
        std::fclose(file_);
    if (!temporary_.empty()) {
        DeleteFileW(temporary_.c_str());
        forget_temporary();
    }
}

bool archive_output::commit()
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    std::string why;
    errno = 0;
    if (std::fflush(file_) != 0)
        why = errno != 0 ? std::strerror(errno) : "it cannot be written";
    else if (FlushFileBuffers(handle) == 0)
        why = windows_error_text(GetLastError());
    errno = 0;
    if (std::fclose(file_) != 0 && why.empty())
        why = errno != 0 ? std::strerror(errno) : "it cannot be written";
    file_ = nullptr;
    if (!why.empty()) {
        failure_ = "cannot write the archive: " + why;
        return false;
    }
    if (!MoveFileExW(temporary_.c_str(), archive_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure_ = "cannot put the archive in place: " + windows_error_text(GetLastError());
        return false;
    }
    temporary_.clear();
    forget_temporary();
    return true;
}

} // namespace lzx_tool
