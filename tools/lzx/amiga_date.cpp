/*
 * amiga_date.cpp - entry-header dates as text and as the system's time
 */
#include "amiga_date.h"

#include <cstdio>

namespace lzx_tool {

std::string format_date(const lzx_date &d)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{d.year},
                  unsigned{d.month}, unsigned{d.day}, unsigned{d.hour}, unsigned{d.minute},
                  unsigned{d.second});
    return text;
}

bool local_time_of(const lzx_date &d, std::time_t &moment)
{
    if (!d.is_date)
        return false;
    std::tm local{};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    local.tm_hour = d.hour;
    local.tm_min = d.minute;
    local.tm_sec = d.second;
    local.tm_isdst = -1; // whatever summer time says on that day
    moment = std::mktime(&local);
    return moment != static_cast<std::time_t>(-1);
}

uint32_t pack_date(std::time_t moment, bool &outside)
{
    std::tm local{};
    lzx_date d{};
    if (localtime_r(&moment, &local) == nullptr) {
        d.year = 0; // before every year written: the first second is stored
    } else {
        const int year = local.tm_year + 1900;
        d.year = static_cast<uint16_t>(year < 0 ? 0 : year > UINT16_MAX ? UINT16_MAX : year);
        d.month = static_cast<uint8_t>(local.tm_mon + 1);
        d.day = static_cast<uint8_t>(local.tm_mday);
        d.hour = static_cast<uint8_t>(local.tm_hour);
        d.minute = static_cast<uint8_t>(local.tm_min);
        d.second = static_cast<uint8_t>(local.tm_sec);
    }
    uint32_t packed = 0;
    const bool as_given = lzx_pack_date(&d, &packed) == 1;
    // A leap second is stored as the second before it, without a word.
    outside = !as_given && (d.year < LZX_DATE_FIRST_YEAR || d.year > LZX_DATE_LAST_YEAR);
    return packed;
}

} // namespace lzx_tool
