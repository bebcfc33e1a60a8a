/*
 * date.cpp - the entry header's date, split and packed by one rule
 *
 * Both directions live here so that the year's reading and its writing
 * cannot drift apart: every year written (1978 to 2027) reads back as
 * itself. The reading and why it is the right one: lzx_format.h.
 */
#include "lzx_format.h"

namespace {

constexpr uint32_t DAY_SHIFT = 27, MONTH_SHIFT = 23, YEAR_SHIFT = 17, HOUR_SHIFT = 12,
                   MINUTE_SHIFT = 6;
constexpr uint32_t YEAR_BITS = 0x3F;

/* The stored year field's calendar year. */
constexpr uint16_t calendar_year(uint32_t field)
{
    return static_cast<uint16_t>(field < 8 ? 2006 + field : field < 58 ? 1970 + field : 1942 + field);
}
static_assert(calendar_year(8) == LZX_DATE_FIRST_YEAR && calendar_year(57) == LZX_DATE_LAST_YEAR,
              "the years written as they stand are the ones read back by 1970 + field");
static_assert(calendar_year(58) == 2000 && calendar_year(63) == 2005 && calendar_year(0) == 2006 &&
                  calendar_year(7) == 2013,
              "the original packer's years after 1999");

constexpr bool is_leap(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr uint32_t days_in_month(uint32_t year, uint32_t month)
{
    constexpr uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

bool names_a_second(const lzx_date &d)
{
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month) &&
           d.hour < 24 && d.minute < 60 && d.second < 60;
}

/* `value` brought into [low, high]; `as_given` cleared when it moved. */
uint8_t within(uint32_t value, uint32_t low, uint32_t high, int &as_given)
{
    const uint32_t kept = value < low ? low : value > high ? high : value;
    if (kept != value)
        as_given = 0;
    return static_cast<uint8_t>(kept);
}

/* Packs the fields; 1 when they are stored as given (lzx_pack_date). */
int pack(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
         uint32_t second, uint32_t &packed)
{
    int as_given = 1;
    if (year < LZX_DATE_FIRST_YEAR) {
        year = LZX_DATE_FIRST_YEAR, month = 1, day = 1, hour = 0, minute = 0, second = 0;
        as_given = 0;
    } else if (year > LZX_DATE_LAST_YEAR) {
        year = LZX_DATE_LAST_YEAR, month = 12, day = 31, hour = 23, minute = 59, second = 59;
        as_given = 0;
    }
    packed = uint32_t{within(day, 1, 31, as_given)} << DAY_SHIFT |
             (within(month, 1, 12, as_given) - 1u) << MONTH_SHIFT |
             (year - 1970) << YEAR_SHIFT | uint32_t{within(hour, 0, 23, as_given)} << HOUR_SHIFT |
             uint32_t{within(minute, 0, 59, as_given)} << MINUTE_SHIFT |
             within(second, 0, 59, as_given);
    return as_given;
}

} // namespace

extern "C" lzx_date lzx_split_date(uint32_t packed)
{
    lzx_date d;
    d.year_field = static_cast<uint8_t>((packed >> YEAR_SHIFT) & YEAR_BITS);
    d.year = calendar_year(d.year_field);
    d.month = static_cast<uint8_t>(((packed >> MONTH_SHIFT) & 0x0F) + 1);
    d.day = static_cast<uint8_t>((packed >> DAY_SHIFT) & 0x1F);
    d.hour = static_cast<uint8_t>((packed >> HOUR_SHIFT) & 0x1F);
    d.minute = static_cast<uint8_t>((packed >> MINUTE_SHIFT) & 0x3F);
    d.second = static_cast<uint8_t>(packed & 0x3F);
    d.is_date = names_a_second(d) ? 1 : 0;
    return d;
}

extern "C" int lzx_pack_date(const lzx_date *date, uint32_t *packed)
{
    return pack(date->year, date->month, date->day, date->hour, date->minute, date->second,
                *packed);
}

extern "C" uint32_t lzx_make_date(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                  uint32_t minute, uint32_t second)
{
    uint32_t packed = 0;
    pack(year, month, day, hour, minute, second, packed);
    return packed;
}
