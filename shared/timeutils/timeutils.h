#pragma once
// The calendar: conversions between seconds since 1970-01-01 and broken-down dates, valid for
// the years 2000 to 2099 (every fourth year is a leap year there, with no exception).

#include <cstdint>

struct timeutils_struct_time_t {
    uint16_t tm_year; // the full year
    uint8_t tm_mon;   // 1 to 12
    uint8_t tm_mday;  // 1 to 31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday;  // 0 = Monday ... 6 = Sunday
    uint16_t tm_yday; // 1 to 366
};

// Seconds from 1970-01-01 to 2000-01-01.
constexpr uint32_t TIMEUTILS_SECONDS_1970_TO_2000 = 946684800u;

bool timeutils_is_leap_year(uint32_t year);
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);
// Fields taken as they are (no normalisation); unsigned 32-bit arithmetic.
uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                      uint32_t minute, uint32_t second);
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);
// Out-of-range fields carry into the next larger one with floor semantics (second -1 is the
// last second of the minute before, month 13 is January of the next year, day 0 the last day
// of the month before) before the conversion.
uint32_t timeutils_mktime_1970(uint32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second);
