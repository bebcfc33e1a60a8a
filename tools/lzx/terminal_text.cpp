/*
 * terminal_text.cpp - ISO-8859-1 and UTF-8, and the terminal's escaping
 */
#include "terminal_text.h"

#include <cstdio>

namespace lzx_tool {
namespace {

// Always four characters with uppercase hex digits, so 0x9B gives \x9B; the mask keeps only the
// low byte of a larger value.
std::string hex_escape(unsigned byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte & 0xFFu);
    return text;
}

// The length of the valid UTF-8 sequence at text[at] and its code point,
// or 0 when the bytes there are no such sequence (overlong forms,
// surrogates and values past U+10FFFF included).
size_t utf8_sequence(const std::string &text, size_t at, unsigned &code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    // The lead byte alone fixes the length. C0 and C1 could only start overlong two-byte forms,
    // and leads above F4 would pass U+10FFFF, so they give 0, as do the bare continuation bytes 80
    // to BF.
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF                  ? 3
                  : lead >= 0xF0 && lead <= 0xF4                  ? 4
                                                                  : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The lead keeps only its payload bits, 0x7F shifted right by the length: 5, 4 or 3 bits. For
    // C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
    code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; i++) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // Indexed by length: a code point below the least one its length needs is an overlong form.
    static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string utf8_of(const std::string &latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size());
    for (char c : latin1) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Bytes 80 to FF take two bytes each: for 0xE9, 0xC0 | 3 gives C3 and 0x80 | 0x29
            // gives A9.
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string doubled_backslashes(const std::string &text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            shown += '\\';
        shown += c;
    }
    return shown;
}

std::string shown_text(const std::string &latin1) { return doubled_backslashes(utf8_of(latin1)); }

bool latin1_of(const std::string &utf8, std::string &latin1)
{
    latin1.clear();
    for (size_t at = 0; at < utf8.size();) {
        unsigned code = 0;
        // A code point up to U+00FF is the ISO-8859-1 byte of the same value; when false is
        // returned, latin1 holds only the part before the failure.
        const size_t length = utf8_sequence(utf8, at, code);
        if (length == 0 || code > 0xFF)
            return false;
        latin1 += static_cast<char>(code);
        at += length;
    }
    return true;
}

std::string escape_for_terminal(const std::string &text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned code = 0;
        const size_t length = utf8_sequence(text, at, code);
        // An invalid byte is escaped alone and the scan moves on by one byte, so the byte after it
        // is tried as the start of a new sequence.
        if (length == 0) {
            shown += hex_escape(static_cast<unsigned char>(text[at]));
            at++;
            continue;
        }
        if (code == '\t')
            shown += "\\t";
        else if (code == '\n')
            shown += "\\n";
        else if (code == '\r')
            shown += "\\r";
        else if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            shown += hex_escape(code);
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}

void print_line(std::ostream &stream, const std::string &line)
{
    stream << escape_for_terminal(line) << '\n';
}

std::string count_of(size_t count, const std::string &noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace lzx_tool
