// The board layer of rtc: the wall clock is whole seconds of uptime plus rtc_offset.

#include "shared-bindings/rtc/RTC.h"
#include "supervisor/port.h"

// Seconds added to the uptime; zero at power-up and kept across interpreter runs.
static int32_t rtc_offset;

static uint32_t uptime_seconds() {
    return (uint32_t)(port_get_raw_ticks(nullptr) >> 10);
}

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    uint32_t now = uptime_seconds() + (uint32_t)rtc_offset + TIMEUTILS_SECONDS_1970_TO_2000;
    timeutils_seconds_since_1970_to_struct_time(now, tm);
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    uint32_t secs = timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour,
                                                 tm->tm_min, tm->tm_sec);
    rtc_offset = (int32_t)(secs - uptime_seconds() - TIMEUTILS_SECONDS_1970_TO_2000);
}

int common_hal_rtc_get_calibration() {
    return 0;
}
