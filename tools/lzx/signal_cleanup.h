/*
 * signal_cleanup.h - no temporary file left behind by an interrupted run
 *
 * The tool writes every file it makes (an extracted member, a new
 * archive) under a temporary name first. Where the file system offers
 * unnamed files the kernel removes them with the process; a named one is
 * registered here while it exists, and SIGINT, SIGTERM or SIGHUP remove it
 * before the process ends by that signal. One such file exists at a time.
 */
#ifndef LZX_TOOL_SIGNAL_CLEANUP_H
#define LZX_TOOL_SIGNAL_CLEANUP_H

namespace lzx_tool {

// Installs the handlers, and makes a file-size limit a write error (EFBIG)
// instead of a kill by SIGXFSZ.
void clean_up_on_signals();

#ifdef _WIN32
// Windows (signal_cleanup_windows.cpp): Ctrl+C, Ctrl+Break and closing
// the console remove the file at `path`.
void remember_temporary_path(const wchar_t *path);
#else
// `name` relative to the open folder `folder` (AT_FDCWD: the current
// folder); names longer than the handler can hold are not registered.
void remember_temporary(int folder, const char *name);
#endif
void forget_temporary();

} // namespace lzx_tool

#endif
