/*
 * damage_report.h - what the plain commands say about a damaged archive
 *
 * Without --salvage the commands read through lzx_open, which refuses an
 * archive whole at its first bad entry and says only why, and which lists
 * a cut archive as far as its headers go. The user needs to hear where
 * the damage lies and that --salvage can still take out what is intact;
 * and a listing of a cut archive must not pass for a sound one.
 */
#ifndef LZX_TOOL_DAMAGE_REPORT_H
#define LZX_TOOL_DAMAGE_REPORT_H

#include <ostream>
#include <string>

#include "archive_reader.h"

namespace lzx_tool {

// Reports that `archive` could not be opened, and why (`failure`, from
// archive_reader). When the failure lies in an entry, the tolerant walk
// finds which one: its number and offset go into the message, and a
// second line points to --salvage.
void report_open_failure(const std::string &archive, const std::string &failure,
                         std::ostream &err);

// When the last member's packed data runs past the end of the file, or
// the catalogue ends inside a merged group, warns naming that member and
// returns EXIT_MEMBER_FAILED; otherwise EXIT_ALL_OK.
int warn_if_truncated(const archive_reader &reader, const std::string &archive,
                      std::ostream &err);

} // namespace lzx_tool

#endif
