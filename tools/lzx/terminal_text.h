/*
 * terminal_text.h - archive text as the terminal may see it, and names
 * between the archive's character set and the system's
 *
 * Names and comments in an archive are Amiga text, ISO-8859-1; the tool
 * talks UTF-8. Bytes from an archive are untrusted: a name holding ESC,
 * BEL or the one-byte CSI 0x9B could retitle a window, clear the screen or
 * worse. So every line the tool prints, on either stream, passes through
 * escape_for_terminal() once, whole, just before it is written; text from
 * an archive reaches those lines only converted to UTF-8 by utf8_of().
 */
#ifndef LZX_TOOL_TERMINAL_TEXT_H
#define LZX_TOOL_TERMINAL_TEXT_H

#include <ostream>
#include <string>

namespace lzx_tool {

// ISO-8859-1 to UTF-8; every byte has its character, so nothing is lost.
std::string utf8_of(const std::string &latin1);

// UTF-8 to ISO-8859-1; false when `utf8` is not valid UTF-8 or holds a
// character beyond U+00FF.
bool latin1_of(const std::string &utf8, std::string &latin1);

// `text` (UTF-8) with each backslash doubled: text from an archive as a
// line shows it, so that once the line is escaped a backslash and an 'n'
// never read like a newline. The user's own paths are shown as typed.
std::string doubled_backslashes(const std::string &text);

// Archive text (ISO-8859-1) as a line shows it: UTF-8, backslashes doubled.
std::string shown_text(const std::string &latin1);

// `text` (UTF-8) with every control character escaped: C0 controls and
// DEL as \t, \n, \r or \xHH, the C1 controls U+0080 to U+009F as \xHH
// (their ISO-8859-1 byte), and any byte that is not part of valid UTF-8
// as \xHH as well. Everything else passes unchanged.
std::string escape_for_terminal(const std::string &text);

// Writes `line` escaped, then a newline: the one way a line reaches the
// terminal.
void print_line(std::ostream &stream, const std::string &line);

// A count and its noun, the noun plural unless the count is one: "1
// member", "2 members".
std::string count_of(size_t count, const std::string &noun);

} // namespace lzx_tool

#endif
