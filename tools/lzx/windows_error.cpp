/*
 * windows_error.cpp - FormatMessage, trimmed for one-line messages
 */
#include "windows_error.h"

#include <cstdio>

namespace lzx_tool {

std::string windows_error_text(DWORD error)
{
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                                  sizeof text, nullptr);
    // Trims from the end only, so "Access is denied.\r\n" becomes "Access is denied", and a
    // message made only of these characters trims to length 0.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        text[--length] = '\0';
    // FormatMessageA returns 0 when it has no text for the code, which leaves the number alone,
    // e.g. "Windows error 5".
    if (length == 0)
        std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(error));
    return text;
}

} // namespace lzx_tool
