/*
 * signal_cleanup.h - no temporary file left behind by an interrupted run
 *
 * The tool writes every file it makes (an extracted member, a new
 * archive) under a temporary name first. Where the file system offers
 * unnamed files the kernel removes them with the process; a named one is
 * registered here while it exists, and an interruption (SIGINT, SIGTERM
 * or SIGHUP on POSIX; Ctrl+C, Ctrl+Break or the console closing on
 * Windows) removes it before the process ends. One such file exists at a
 * time.
 *
 * signal_cleanup_posix.cpp and signal_cleanup_windows.cpp hold each
 * platform's handler and the fixed buffer it reads.
 */
#ifndef LZX_TOOL_SIGNAL_CLEANUP_H
#define LZX_TOOL_SIGNAL_CLEANUP_H

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#endif

namespace lzx_tool {

// How each platform names a folder and a file in it: an open descriptor
// and a byte string on POSIX (a name is looked up from the folder, so a
// folder renamed meanwhile still holds it), the folder's path and UTF-16
// on Windows.
#ifdef _WIN32
using native_folder = const wchar_t *;
using native_char = wchar_t;
constexpr native_folder CURRENT_FOLDER = nullptr;
#else
using native_folder = int;
using native_char = char;
constexpr native_folder CURRENT_FOLDER = AT_FDCWD;
#endif

// Installs the handlers; on POSIX also makes a file-size limit a write
// error (EFBIG) instead of a kill by SIGXFSZ.
void clean_up_on_signals();

// The file `name` in `folder` (CURRENT_FOLDER: the current folder, or
// `name` is absolute) is removed if the run is interrupted before
// forget_temporary(). A name too long for the handler's buffer is not
// registered.
void remember_temporary(native_folder folder, const native_char *name);

// Holds interruptions back while it lives (SIGINT, SIGTERM and SIGHUP
// are blocked; the Windows console handler waits). A file is made and
// registered inside one: an interruption between the two would end the
// run with the file there and nobody to remove it. One held back comes
// once the scope ends, when the file is registered.
class interruptions_held {
public:
    interruptions_held();
    ~interruptions_held();
    interruptions_held(const interruptions_held &) = delete;
    interruptions_held &operator=(const interruptions_held &) = delete;

#ifndef _WIN32
private:
    sigset_t previous_;
#endif
};

void forget_temporary();

} // namespace lzx_tool

#endif
