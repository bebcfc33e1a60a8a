/*
 * windows_error.h - a Windows error code as the text messages show
 */
#ifndef LZX_TOOL_WINDOWS_ERROR_H
#define LZX_TOOL_WINDOWS_ERROR_H

#include <windows.h>

#include <string>

namespace lzx_tool {

// The system's text for `error`, without its trailing period and line
// end; "Windows error N" when the system has none.
std::string windows_error_text(DWORD error);

} // namespace lzx_tool

#endif
