/*
 * amiga_date.cpp - splitting, checking and packing entry-header dates
 *
 * Packing goes through the library's lzx_make_date, which holds the bit
 * layout; it clamps years to 1970 to 2033, so a year from 2034 on is
 * handed over as the year 64 earlier, which has the same six bits.
 */
#include "amiga_date.h"

#include <cstdio>

#include "lzx_writer.h"

namespace lzx_tool {
namespace {

constexpr unsigned YEAR_BASE = 1970;
constexpr unsigned YEAR_CYCLE = 64; // six bits

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(unsigned year, unsigned month)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

} // namespace

amiga_date split_date(uint32_t packed)
{
    unsigned year = YEAR_BASE + ((packed >> 17) & 0x3Fu);
    if (year < FIRST_YEAR)
        year += YEAR_CYCLE;
    return {year,
            ((packed >> 23) & 0x0Fu) + 1,
            (packed >> 27) & 0x1Fu,
            (packed >> 12) & 0x1Fu,
            (packed >> 6) & 0x3Fu,
            packed & 0x3Fu};
}

bool is_calendar_date(const amiga_date &d)
{
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month) &&
           d.hour < 24 && d.minute < 60 && d.second < 60;
}

std::string format_date(const amiga_date &d)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day,
                  d.hour, d.minute, d.second);
    return text;
}

bool local_time_of(const amiga_date &d, std::time_t &moment)
{
    if (!is_calendar_date(d))
        return false;
    std::tm local{};
    local.tm_year = static_cast<int>(d.year) - 1900;
    local.tm_mon = static_cast<int>(d.month) - 1;
    local.tm_mday = static_cast<int>(d.day);
    local.tm_hour = static_cast<int>(d.hour);
    local.tm_min = static_cast<int>(d.minute);
    local.tm_sec = static_cast<int>(d.second);
    local.tm_isdst = -1; // whatever summer time says on that day
    moment = std::mktime(&local);
    return moment != static_cast<std::time_t>(-1);
}

uint32_t pack_date(std::time_t moment, bool &outside)
{
    std::tm local{};
    outside = localtime_r(&moment, &local) == nullptr;
    amiga_date d{static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday),        static_cast<unsigned>(local.tm_hour),
                 static_cast<unsigned>(local.tm_min),         static_cast<unsigned>(local.tm_sec)};
    if (outside || local.tm_year + 1900 < static_cast<int>(FIRST_YEAR)) {
        outside = true;
        d = {FIRST_YEAR, 1, 1, 0, 0, 0};
    } else if (d.year > LAST_YEAR) {
        outside = true;
        d = {LAST_YEAR, 12, 31, 23, 59, 59};
    }
    if (d.second > 59)
        d.second = 59; // a leap second
    const unsigned year = d.year >= YEAR_BASE + YEAR_CYCLE ? d.year - YEAR_CYCLE : d.year;
    return lzx_make_date(year, d.month, d.day, d.hour, d.minute, d.second);
}

} // namespace lzx_tool
