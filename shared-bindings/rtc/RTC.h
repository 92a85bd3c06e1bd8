#pragma once
// rtc.RTC: the board's one wall clock, and the board layer under it. The clock is the uptime
// plus an offset in seconds, so it reads 2000-01-01 00:00:00 at power-up.

#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

struct rtc_rtc_obj_t {
    zy_obj_base_t base;
};

extern const zy_obj_type_t rtc_rtc_type;
extern const rtc_rtc_obj_t rtc_rtc_obj;

void common_hal_rtc_get_time(timeutils_struct_time_t *tm);
void common_hal_rtc_set_time(const timeutils_struct_time_t *tm);
int common_hal_rtc_get_calibration();
