/*
 * member_lines.cpp - one member as list -1, -0 and --json print it
 */
#include "member_lines.h"

#include <cinttypes>
#include <cstdio>

#include "lzx_format.h"
#include "terminal_text.h"

namespace lzx_tool {
namespace {

// Archive text (ISO-8859-1) as a JSON string, quotes included. Every byte
// is the character of its value; '"' and '\' are escaped, and so is every
// control character (C0, DEL and C1) as \u00XX.
std::string json_string(const std::string &latin1)
{
    std::string json = "\"";
    for (char c : latin1) {
        const unsigned code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
            json += escaped;
        } else {
            json += utf8_of(std::string(1, c));
        }
    }
    return json + "\"";
}

// The stored date in ISO 8601, quoted, or null when it is no calendar date.
std::string json_date(uint32_t stored)
{
    const lzx_date date = lzx_split_date(stored);
    if (!date.is_date)
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02u\"", unsigned{date.year},
                  unsigned{date.month}, unsigned{date.day}, unsigned{date.hour},
                  unsigned{date.minute}, unsigned{date.second});
    return text;
}

} // namespace

member_facts facts_of_entry(const lzx_salvage_fields &entry)
{
    member_facts facts;
    facts.name = entry.name;
    facts.comment.assign(entry.comment, entry.comment_length);
    facts.size = entry.unpacked_size;
    facts.packed = entry.packed_size;
    facts.merged = entry.merged == 1;
    facts.date = entry.date;
    facts.attributes = entry.attributes;
    facts.crc = entry.data_crc;
    facts.host = entry.host_system;
    return facts;
}

std::string protection_text(uint8_t attributes)
{
    char text[LZX_ATTRIBUTE_TEXT_SIZE];
    lzx_attribute_text(attributes, text);
    return text;
}

const char *host_name(int32_t host)
{
    switch (host) {
    case LZX_HOST_MSDOS: return "MS-DOS";
    case LZX_HOST_WINDOWS: return "Windows";
    case LZX_HOST_OS2: return "OS/2";
    case LZX_HOST_AMIGA: return "Amiga";
    case LZX_HOST_UNIX: return "Unix";
    default: return "unknown";
    }
}

void print_name_line(std::ostream &out, const member_facts &member)
{
    print_line(out, shown_text(member.name));
}

void print_name_nul(std::ostream &out, const member_facts &member)
{
    out << utf8_of(member.name) << '\0';
}

std::string json_member(const member_facts &m)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "\"%08" PRIX32 "\"", m.crc);
    return std::string("{\"name\":") + json_string(m.name) +
           ",\"size\":" + std::to_string(m.size) + ",\"packed\":" + std::to_string(m.packed) +
           ",\"merged\":" + (m.merged ? "true" : "false") + ",\"date\":" + json_date(m.date) +
           ",\"flags\":\"" + protection_text(m.attributes) + "\",\"crc\":" + crc +
           ",\"host\":\"" + host_name(m.host) + "\",\"comment\":" + json_string(m.comment) +
           "}";
}

} // namespace lzx_tool
