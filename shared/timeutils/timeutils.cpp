// The calendar of shared/timeutils/timeutils.h.

#include "shared/timeutils/timeutils.h"

// Days before the first of each month in a common year, and the year's length.
static const uint16_t days_since_jan1[13] = {0,   31,  59,  90,  120, 151, 181,
                                             212, 243, 273, 304, 334, 365};
// Month lengths from March on, so that February (and its leap day) comes last.
static const uint8_t days_in_month_from_march[12] = {31, 30, 31, 30, 31, 31,
                                                     30, 31, 30, 31, 31, 29};

bool timeutils_is_leap_year(uint32_t year) {
    return year % 4 == 0;
}

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    uint32_t n = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        n++;
    }
    return n;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t yday = day + days_since_jan1[month - 1];
    if (month >= 3 && timeutils_is_leap_year(year)) {
        yday++;
    }
    return yday;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                      uint32_t minute, uint32_t second) {
    uint32_t days =
        timeutils_year_day(year, month, day) + 365 * year + ((year - 1969) >> 2) - 719051;
    return days * 86400 + 3600 * hour + 60 * minute + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    uint32_t days = seconds / 86400;
    uint32_t secs = seconds % 86400;
    tm->tm_hour = (uint8_t)(secs / 3600);
    tm->tm_min = (uint8_t)((secs / 60) % 60);
    tm->tm_sec = (uint8_t)(secs % 60);
    tm->tm_wday = (uint8_t)((days + 3) % 7); // 1970-01-01 was a Thursday

    // Count from 1968-03-01, the start of a four-year cycle whose leap day comes last.
    uint32_t d = days + 671;
    uint32_t cycles = d / 1461;
    uint32_t in_cycle = d % 1461;
    uint32_t y = in_cycle / 365;
    if (y > 3) {
        y = 3; // the leap day at the very end of the cycle
    }
    uint32_t year = 1968 + 4 * cycles + y;
    uint32_t rem = in_cycle - 365 * y;
    int m = 0;
    while (rem >= days_in_month_from_march[m]) {
        rem -= days_in_month_from_march[m];
        m++;
    }
    if (m >= 10) {
        // January and February belong to the next calendar year.
        year++;
        m -= 12;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)(m + 3);
    tm->tm_mday = (uint8_t)(rem + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day(year, tm->tm_mon, tm->tm_mday);
}

// Floor division and the matching remainder (0 <= remainder < d).
static int32_t floor_div(int32_t n, int32_t d) {
    int32_t q = n / d;
    return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
}
static int32_t floor_mod(int32_t n, int32_t d) {
    return n - floor_div(n, d) * d;
}

uint32_t timeutils_mktime_1970(uint32_t year, int32_t month, int32_t day, int32_t hour,
                               int32_t minute, int32_t second) {
    minute += floor_div(second, 60);
    second = floor_mod(second, 60);
    hour += floor_div(minute, 60);
    minute = floor_mod(minute, 60);
    day += floor_div(hour, 24);
    hour = floor_mod(hour, 24);
    month -= 1;
    year += (uint32_t)floor_div(month, 12);
    month = floor_mod(month, 12) + 1;
    while (day <= 0) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        day += (int32_t)timeutils_days_in_month(year, (uint32_t)month);
    }
    while ((uint32_t)day > timeutils_days_in_month(year, (uint32_t)month)) {
        day -= (int32_t)timeutils_days_in_month(year, (uint32_t)month);
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970(year, (uint32_t)month, (uint32_t)day, (uint32_t)hour,
                                        (uint32_t)minute, (uint32_t)second);
}
