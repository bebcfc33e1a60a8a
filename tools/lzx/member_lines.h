/*
 * member_lines.h - one member as list prints it for scripts
 *
 * The table list prints is for people. Scripts get the members alone, no
 * header or totals: the names one a line (-1), each name followed by a
 * NUL (-0), or one JSON object a line (--json). Each function here prints
 * one member from the fields of its entry header, as the tolerant walk
 * (member_walk.h) and --salvage both hold them.
 */
#ifndef LZX_TOOL_MEMBER_LINES_H
#define LZX_TOOL_MEMBER_LINES_H

#include <cstdint>
#include <ostream>
#include <string>

#include "lzx_salvage.h"

namespace lzx_tool {

// What list -1, -0 and --json show of a member. Text is ISO-8859-1, as
// stored.
struct member_facts {
    std::string name;
    std::string comment; // the whole comment
    uint32_t size = 0;
    uint32_t packed = 0; // the entry's own: 0 on a merged group's members but one
    bool merged = false;
    uint32_t date = 0; // as stored
    uint8_t attributes = 0;
    uint32_t crc = 0;
    int32_t host = 0;
};

member_facts facts_of_entry(const lzx_salvage_fields &entry);

// The Amiga protection letters (hsparwed) and the host's name, as list
// shows them.
std::string protection_text(uint8_t attributes);
const char *host_name(int32_t host);

// -1: the name on a line of its own, in UTF-8, each backslash doubled
// and each control character escaped, so that one name is always one
// line and a name holding "\n" never reads like one holding a newline.
void print_name_line(std::ostream &out, const member_facts &member);

// -0: the name in UTF-8 as it stands, then a NUL (no name holds one).
void print_name_nul(std::ostream &out, const member_facts &member);

// --json: one object on one line: name, size, packed, merged, date (ISO
// 8601 in the archive's local time, null when the stored value is no
// calendar date), flags, crc (8 hex digits), host, comment. Control
// characters in text are written as \u00XX, so nothing in it acts on a
// terminal.
std::string json_member(const member_facts &member);

} // namespace lzx_tool

#endif
