/*
 * amiga_date.h - the entry header's date between the archive and the clock
 *
 * The library splits and packs the date (lzx_format.h, which also says
 * how the year is read). What the tool adds: the date as text, and the
 * conversion from and to the system's time. The stored time is local
 * time, as a DOS time in a zip archive is.
 */
#ifndef LZX_TOOL_AMIGA_DATE_H
#define LZX_TOOL_AMIGA_DATE_H

#include <cstdint>
#include <ctime>
#include <string>

#include "lzx_format.h"

namespace lzx_tool {

// "YYYY-MM-DD HH:MM:SS", the fields as stored even when no calendar date.
std::string format_date(const lzx_date &date);

// The moment a date names in local time; false for one that is no
// calendar date or that this system's time cannot hold.
bool local_time_of(const lzx_date &date, std::time_t &moment);

// The packed date of `moment` in local time. A moment outside the years
// the format writes as they stand is stored as the nearest second inside,
// and `outside` says so.
uint32_t pack_date(std::time_t moment, bool &outside);

} // namespace lzx_tool

#endif
