/*
 * windows_names.h - member names as Windows can hold them
 *
 * An Amiga name may hold characters that Windows file names cannot
 * (\ : * ? " < > | and the control characters), end in a dot or a space,
 * which Windows drops silently, or be a device name (CON, NUL, COM1,
 * CONIN$ ...), which opens the device instead of a file. Extraction on
 * Windows maps each path component to a name that Windows stores as it
 * is given, so that no character acts as a separator (\), a stream name
 * (:) or a wildcard, and says which names it changed. A name that
 * Windows would read as a drive or a network path is refused like an
 * absolute one.
 *
 * Pure functions over ISO-8859-1 text, built on every platform so that
 * the rules are tested natively as well as under Wine.
 */
#ifndef LZX_TOOL_WINDOWS_NAMES_H
#define LZX_TOOL_WINDOWS_NAMES_H

#include <string>
#include <string_view>

namespace lzx_tool {

// One path component (no '/') as a Windows file name: each character
// Windows refuses, and a trailing dot or space, becomes '_'; a device
// name, with or without an extension, gets a leading '_'.
std::string windows_component(std::string_view component);

// Why Windows would read `name` as something other than a path below the
// target folder (a drive, a drive-relative path, a UNC or device path),
// or "" when it does not.
std::string windows_refusal(std::string_view name);

// ISO-8859-1 to UTF-16: each byte is the code point of the same value,
// so every Amiga name survives the wide Windows API.
std::u16string latin1_to_utf16(std::string_view text);

} // namespace lzx_tool

#endif
