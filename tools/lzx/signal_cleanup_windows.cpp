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

namespace lzx_tool {
namespace {

std::atomic<bool> registered{false};
wchar_t temporary_path[32768];

BOOL WINAPI remove_temporary(DWORD)
{
    if (registered.exchange(false))
        DeleteFileW(temporary_path);
    return FALSE; // the next handler, in the end the default one, ends the run
}

} // namespace

void clean_up_on_signals() { SetConsoleCtrlHandler(remove_temporary, TRUE); }

void remember_temporary_path(const wchar_t *path)
{
    registered = false;
    if (std::wcslen(path) >= sizeof temporary_path / sizeof temporary_path[0])
        return;
    std::wcscpy(temporary_path, path);
    registered = true;
}

void forget_temporary() { registered = false; }

} // namespace lzx_tool
