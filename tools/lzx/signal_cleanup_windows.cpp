/*
 * signal_cleanup_windows.cpp - no temporary file left behind by a run
 * stopped from the console, on Windows
 *
 * Windows has no SIGTERM or SIGHUP to catch: Ctrl+C, Ctrl+Break and the
 * closing of the console reach a handler that the system runs on a
 * thread of its own. The path lives in a fixed buffer; the handler
 * removes the file and lets the default handling end the process.
 */
#include "signal_cleanup.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <mutex>

namespace lzx_tool {
namespace {

std::atomic<bool> registered{false};
wchar_t temporary_path[32768];
std::mutex held_back; // by interruptions_held, while a file is made and registered

BOOL WINAPI remove_temporary(DWORD)
{
    const std::lock_guard<std::mutex> wait(held_back);
    if (registered.exchange(false))
        DeleteFileW(temporary_path);
    return FALSE; // the next handler, in the end the default one, ends the run
}

} // namespace

void clean_up_on_signals() { SetConsoleCtrlHandler(remove_temporary, TRUE); }

void remember_temporary(native_folder folder, const native_char *name)
{
    registered = false;
    const size_t folder_length = folder == CURRENT_FOLDER ? 0 : std::wcslen(folder) + 1;
    if (folder_length + std::wcslen(name) >= sizeof temporary_path / sizeof temporary_path[0])
        return;
    temporary_path[0] = L'\0';
    if (folder != CURRENT_FOLDER) {
        std::wcscpy(temporary_path, folder);
        std::wcscat(temporary_path, L"\\");
    }
    std::wcscat(temporary_path, name);
    registered = true;
}

void forget_temporary() { registered = false; }

interruptions_held::interruptions_held() { held_back.lock(); }

interruptions_held::~interruptions_held() { held_back.unlock(); }

} // namespace lzx_tool
