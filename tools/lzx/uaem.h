/*
 * uaem.h - Amiga names and metadata as FS-UAE keeps them in a folder
 *
 * FS-UAE mounts a host folder as an Amiga hard drive. What the host file
 * system cannot hold it keeps in two ways, and extract --uaem and
 * create --uaem write and read both, so that an archive goes into the
 * emulator as the Amiga would have unpacked it and comes back unchanged:
 *
 * - Names. A character some host cannot hold is written as '%' and two
 *   lowercase hex digits of its ISO-8859-1 code: % \ * ? " / | < > and
 *   the codes below 32 (and ':', which no Amiga name holds but which
 *   would name a stream on Windows); the last character of a name ending
 *   in '.' or ' ', of one ending in ".uaem", and the third of a Windows
 *   device name (CON, PRN, AUX, NUL, COMn, LPTn, alone or before a '.').
 *   Other characters above 127 go to the host as UTF-8. Reading back,
 *   any %xx is the byte it names.
 *
 * - Metadata. NAME.uaem beside a file or folder holds one line: the
 *   protection bits as "hsparwed" with '-' for a clear bit, a space, the
 *   Amiga's local date and time as YYYY-MM-DD HH:MM:SS.FF (hundredths), a
 *   space, the comment, a newline. Without it FS-UAE takes ----rwed, the
 *   file's date and no comment. A reader skips a UTF-8 byte order mark
 *   and ends the comment at CR or LF.
 *
 * Pure functions over strings, built on every platform: the same names
 * and lines on POSIX and Windows.
 */
#ifndef LZX_TOOL_UAEM_H
#define LZX_TOOL_UAEM_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lzx_tool {

// The metadata file's suffix.
constexpr std::string_view UAEM_SUFFIX = ".uaem";

// One component of an Amiga name (ISO-8859-1, no '/') as FS-UAE names
// its host file, in UTF-8.
std::string uaem_host_name(std::string_view amiga);

// A whole member name, each component between the '/'s escaped; a
// trailing '/' is kept.
std::string uaem_host_path(std::string_view amiga);

// A host file name (UTF-8) read back as one component of an Amiga name
// (ISO-8859-1); "", or why it cannot be one: not UTF-8, a character
// beyond U+00FF, or a '/' or NUL written as %xx.
std::string uaem_amiga_name(std::string_view host, std::string &amiga);

// A host path (UTF-8, '/' between folders) read back component by
// component; "" or why it cannot be a member name.
std::string uaem_amiga_path(std::string_view host, std::string &amiga);

// Whether a host file name is a metadata file, in any letter case (the
// name of a member ending in ".uaem" is escaped, so it never is one).
bool is_uaem_file(std::string_view host);

// A date's fields as the Amiga's local time shows them.
struct uaem_time {
    unsigned year, month, day, hour, minute, second;
};

// What a metadata file holds. The protection bits are the attributes
// byte of an entry header, its letters as `lzx list` shows them.
struct uaem_facts {
    uint8_t attributes;
    bool dated = false; // false: the file's own date stands
    uaem_time time{};
    std::string comment; // ISO-8859-1
};

// ----rwed: what a file without a metadata file has.
uint8_t uaem_default_attributes();

// Whether a member needs a metadata file: bits other than ----rwed, or
// a comment.
bool needs_uaem(uint8_t attributes, std::string_view comment);

// The metadata file's content: one line, the comment in UTF-8.
std::string uaem_line(uint8_t attributes, const uaem_time &time, std::string_view comment);

// A metadata file's content read back. Each field that is missing or
// malformed keeps its default (----rwed, undated, no comment) and adds a
// line to `problems` saying which and what was used instead.
uaem_facts parse_uaem(std::string_view content, std::vector<std::string> &problems);

} // namespace lzx_tool

#endif
