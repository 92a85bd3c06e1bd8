#pragma once
// The `time` module: the monotonic clock, sleeping, and struct_time with the conversions to
// and from the calendar's broken-down time, which rtc shares.

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared/timeutils/timeutils.h"

extern const zy_obj_module_t time_module;
extern const zy_obj_type_t struct_time_type;

// t must be a tuple or struct_time of 9 items (TypeError otherwise): year, month, day, hour,
// minute, second and weekday from items 0 to 6, year-day from item 7; item 8 is ignored. A
// month outside 1 to 12 is a ValueError.
void struct_time_to_tm(zy_obj_t t, timeutils_struct_time_t *tm);
// A struct_time of tm with weekday and year-day recomputed from the date, tm_isdst -1.
zy_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm);

// The board layer: milliseconds and nanoseconds since boot, and the delay that keeps
// background work running (it returns early when a keyboard interrupt is pending).
uint64_t common_hal_time_monotonic_ms();
uint64_t common_hal_time_monotonic_ns();
void common_hal_time_delay_ms(uint32_t ms);
