/*
 * amiga_date.h - the entry header's date, read and written in one window
 *
 * The packed date holds, from the top: day (5 bits), month - 1 (4), year
 * (6), hour (5), minute (6), second (6). The six year bits count from 1970
 * modulo 64. No Amiga file is dated before 1978, so the values 0 to 7 are
 * read as 2034 to 2041: the window is 1978 to 2041, as the year-2000-fixed
 * packer has it. (Unfixed packers stored 2000 to 2005 as 58 to 63; those
 * cannot be told from 2028 to 2033 and are not guessed at.)
 *
 * The stored time is local time, as a DOS time in a zip archive is.
 */
#ifndef LZX_TOOL_AMIGA_DATE_H
#define LZX_TOOL_AMIGA_DATE_H

#include <cstdint>
#include <ctime>
#include <string>

namespace lzx_tool {

constexpr unsigned FIRST_YEAR = 1978;
constexpr unsigned LAST_YEAR = 2041;

struct amiga_date {
    unsigned year, month, day, hour, minute, second;
};

// The fields as stored, the year read in the window; not checked.
amiga_date split_date(uint32_t packed);

// Whether the fields name a real second (no February 31, no hour 25).
bool is_calendar_date(const amiga_date &date);

// "YYYY-MM-DD HH:MM:SS", the fields as stored even when no calendar date.
std::string format_date(const amiga_date &date);

// The moment a calendar date names in local time; false for one that is
// no calendar date or that this system's time cannot hold.
bool local_time_of(const amiga_date &date, std::time_t &moment);

// The packed date of `moment` in local time. A moment outside the window
// is stored as the window's first or last second, and `outside` says so.
uint32_t pack_date(std::time_t moment, bool &outside);

} // namespace lzx_tool

#endif
