/*
 * uaem.cpp - FS-UAE's escaped host names and its NAME.uaem lines
 */
#include "uaem.h"

#include <cstdio>
#include <cstring>

#include "lzx_format.h"
#include "terminal_text.h"

namespace lzx_tool {
namespace {

// The protection bits as `lzx list` shows them: the library's letters.
std::string attribute_text(uint8_t attributes)
{
    char text[LZX_ATTRIBUTE_TEXT_SIZE];
    lzx_attribute_text(attributes, text);
    return text;
}

// The letters read back: each place holds its bit's letter or '-'.
bool parse_attributes(std::string_view text, uint8_t &attributes)
{
    if (text.size() != LZX_ATTRIBUTE_TEXT_SIZE - 1)
        return false;
    uint8_t bits = 0;
    // Each bit is rendered alone to find which place holds its letter; if the text shows that
    // letter in that place, the bit is set.
    for (unsigned bit = 1; bit <= 0x80; bit <<= 1) {
        const std::string alone = attribute_text(static_cast<uint8_t>(bit));
        const size_t place = alone.find_first_not_of('-');
        if (text[place] == alone[place])
            bits |= static_cast<uint8_t>(bit);
    }
    if (attribute_text(bits) != text)
        return false; // a letter out of place, or neither letter nor '-'
    attributes = bits;
    return true;
}

// Characters that some host's file names cannot hold anywhere.
bool escaped_anywhere(unsigned char c)
{
    // NUL is caught by the first test; the second leaves it out because strchr would find the
    // list's own terminator.
    return c < 0x20 || (c != '\0' && std::strchr("%\\*?\"/|<>:", c) != nullptr);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view text, std::string_view upper_case)
{
    if (text.size() != upper_case.size())
        return false;
    for (size_t i = 0; i < text.size(); i++)
        if (upper(text[i]) != upper_case[i])
            return false;
    return true;
}

// CON, PRN, AUX, NUL, COMn and LPTn, alone or before a '.', in any case;
// n also one of the superscript digits Windows takes (ISO-8859-1 B9, B2,
// B3).
bool windows_device(std::string_view component)
{
    // With no '.', find gives npos and the stem is the whole component. So "com1.txt", "Nul" and
    // "LPT3" match, while "COM10" and "CONSOLE" do not.
    const std::string_view stem = component.substr(0, component.find('.'));
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (same_letters(stem, device))
            return true;
    if (stem.size() != 4 || !(same_letters(stem.substr(0, 3), "COM") ||
                              same_letters(stem.substr(0, 3), "LPT")))
        return false;
    const unsigned char n = static_cast<unsigned char>(stem[3]);
    return (n >= '0' && n <= '9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
}

bool ends_with_uaem(std::string_view name)
{
    // The comparison goes through upper(), which changes only ASCII letters, so ".uaem", ".UAEM"
    // and ".UaEm" all match.
    return name.size() >= UAEM_SUFFIX.size() &&
           same_letters(name.substr(name.size() - UAEM_SUFFIX.size()), ".UAEM");
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "YYYY-MM-DD" and "HH:MM:SS" with an optional ".F" or ".FF", each field
// in its range; the hundredths are read and dropped, as the archive keeps
// whole seconds.
bool parse_time(std::string_view day_text, std::string_view time_text, uaem_time &time)
{
    auto digits = [](std::string_view text, size_t at, size_t count, unsigned &value) {
        value = 0;
        for (size_t i = at; i < at + count; i++) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return true;
    };
    uaem_time t{};
    unsigned hundredths = 0;
    // The && chain short-circuits, so each index is read only after the size test before it. A
    // fraction of one or two digits makes the time 10 or 11 characters long.
    const bool laid_out =
        day_text.size() == 10 && day_text[4] == '-' && day_text[7] == '-' &&
        digits(day_text, 0, 4, t.year) && digits(day_text, 5, 2, t.month) &&
        digits(day_text, 8, 2, t.day) && time_text.size() >= 8 && time_text[2] == ':' &&
        time_text[5] == ':' && digits(time_text, 0, 2, t.hour) &&
        digits(time_text, 3, 2, t.minute) && digits(time_text, 6, 2, t.second) &&
        (time_text.size() == 8 ||
         (time_text[8] == '.' && time_text.size() <= 11 && time_text.size() >= 10 &&
          digits(time_text, 9, time_text.size() - 9, hundredths)));
    if (!laid_out || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return false;
    time = t;
    return true;
}

// The next field up to a space; the rest after that space.
std::string_view take_field(std::string_view &rest)
{
    const size_t space = rest.find(' ');
    const std::string_view field = rest.substr(0, space);
    // Without a space, the whole rest is the field and rest becomes empty. For "a b c" the field
    // is "a" and rest is "b c", so the comment, taken last, keeps its own spaces.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return field;
}

} // namespace

std::string uaem_host_name(std::string_view amiga)
{
    const bool device = windows_device(amiga);
    // Only the last character is escaped: "notes." gives "notes%2e" and "x.uaem" gives "x.uae%6d",
    // so no member's host name reads as a metadata file.
    const bool escape_last = !amiga.empty() && (amiga.back() == '.' || amiga.back() == ' ' ||
                                                ends_with_uaem(amiga));
    std::string host;
    for (size_t i = 0; i < amiga.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(amiga[i]);
        // In a device name the third character is escaped, so "CON" becomes "CO%4e". Escapes use
        // the lowercase hex of the ISO-8859-1 byte, and code holds '%', two digits and the
        // terminator.
        if (escaped_anywhere(c) || (device && i == 2) || (escape_last && i + 1 == amiga.size())) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02x", c);
            host += code;
        } else {
            // A byte that is not escaped is converted on its own: 0xE9 becomes the two UTF-8 bytes
            // C3 A9.
            host += utf8_of(std::string(1, amiga[i]));
        }
    }
    return host;
}

std::string uaem_host_path(std::string_view amiga)
{
    std::string host;
    size_t start = 0;
    for (;;) {
        const size_t slash = amiga.find('/', start);
        // When no slash is left, slash - start reaches past the end and substr stops at the end of
        // amiga. An empty last component after a trailing '/' adds nothing, so the '/' stays last.
        host += uaem_host_name(amiga.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return host;
        host += '/';
        start = slash + 1;
    }
}

std::string uaem_amiga_name(std::string_view host, std::string &amiga)
{
    std::string latin1;
    // The whole name is converted out of UTF-8 first, so each %xx escape is then read as three
    // ISO-8859-1 bytes.
    if (!latin1_of(std::string(host), latin1))
        return "its name cannot be written in ISO-8859-1";
    amiga.clear();
    for (size_t i = 0; i < latin1.size(); i++) {
        // A '%' not followed by two hex digits, in either case, is kept as it is. A decoded byte
        // is not scanned again, so "%2541" gives "%41", not "A".
        if (latin1[i] == '%' && i + 2 < latin1.size() && hex_value(latin1[i + 1]) >= 0 &&
            hex_value(latin1[i + 2]) >= 0) {
            amiga += static_cast<char>(hex_value(latin1[i + 1]) * 16 + hex_value(latin1[i + 2]));
            i += 2;
        } else {
            amiga += latin1[i];
        }
    }
    // The two-character string is needed because a plain literal would end at the NUL and search
    // for '/' alone.
    if (amiga.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return "its name holds %2f or %00, which no name inside a folder can hold";
    return "";
}

std::string uaem_amiga_path(std::string_view host, std::string &amiga)
{
    amiga.clear();
    size_t start = 0;
    for (;;) {
        const size_t slash = host.find('/', start);
        std::string component;
        // The first component that cannot be read stops the walk and its reason is returned; amiga
        // then holds only the components before it.
        const std::string why = uaem_amiga_name(host.substr(start, slash - start), component);
        if (!why.empty())
            return why;
        amiga += component;
        if (slash == std::string_view::npos)
            return "";
        amiga += '/';
        start = slash + 1;
    }
}

bool is_uaem_file(std::string_view host) { return ends_with_uaem(host); }

uint8_t uaem_default_attributes()
{
    return LZX_ATTRIBUTE_READ | LZX_ATTRIBUTE_WRITE | LZX_ATTRIBUTE_EXECUTE | LZX_ATTRIBUTE_DELETE;
}

bool needs_uaem(uint8_t attributes, std::string_view comment)
{
    // The one line carries both the bits and the comment, so a change in either one from what
    // FS-UAE assumes without the file means the file is needed.
    return attributes != uaem_default_attributes() || !comment.empty();
}

std::string uaem_line(uint8_t attributes, const uaem_time &t, std::string_view comment)
{
    char time[64];
    // The fraction is always written as .00. The single spaces here separate the bits, date, time
    // and comment, which is how take_field splits them on reading.
    std::snprintf(time, sizeof time, " %04u-%02u-%02u %02u:%02u:%02u.00 ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return attribute_text(attributes) + time + utf8_of(std::string(comment)) + "\n";
}

uaem_facts parse_uaem(std::string_view content, std::vector<std::string> &problems)
{
    uaem_facts facts;
    facts.attributes = uaem_default_attributes();
    if (content.substr(0, 3) == "\xEF\xBB\xBF")
        content.remove_prefix(3);
    // Only the first line counts: it ends at the first CR or LF, or at the end of the content.
    std::string_view rest = content.substr(0, content.find_first_of("\r\n"));
    if (rest.empty()) {
        problems.push_back("empty: ----rwed, the file's own date and no comment are used");
        return facts;
    }
    // A failed parse leaves the default bits in facts, because parse_attributes writes only on
    // success.
    if (!parse_attributes(take_field(rest), facts.attributes))
        problems.push_back("the protection bits are not eight letters hsparwed or '-': "
                           "----rwed is used");
    const std::string_view day = take_field(rest), time = take_field(rest);
    // parse_time also writes only on success, so an undated result keeps a zeroed time. A missing
    // time field is empty and fails the length test.
    facts.dated = !day.empty() && parse_time(day, time, facts.time);
    if (day.empty())
        problems.push_back("no date: the file's own date is used");
    else if (!facts.dated)
        problems.push_back("the date is not YYYY-MM-DD HH:MM:SS.FF: the file's own date is used");
    // latin1_of clears its output and may stop partway, so when it fails the raw bytes replace
    // whatever it left behind.
    if (!latin1_of(std::string(rest), facts.comment)) {
        facts.comment = rest;
        problems.push_back("the comment is not ISO-8859-1 text in UTF-8: its bytes are taken "
                           "as ISO-8859-1");
    }
    // The limit counts ISO-8859-1 characters and is applied after either kind of conversion.
    if (facts.comment.size() > LZX_MAX_COMMENT) {
        facts.comment.resize(LZX_MAX_COMMENT);
        problems.push_back("the comment is longer than " + std::to_string(LZX_MAX_COMMENT) +
                           " characters: the rest is dropped");
    }
    return facts;
}

} // namespace lzx_tool
