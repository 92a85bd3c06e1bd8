// The board layer of `time`: the supervisor's tick clock.

#include "shared-bindings/time/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms() {
    return supervisor_ticks_ms64();
}

uint64_t common_hal_time_monotonic_ns() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // A tick is 1/1024 s = 976562.5 ns; a sub-tick (1/32768 s) counts as 30518 ns.
    return ticks * 1953125 / 2 + (uint64_t)subticks * 30518;
}

void common_hal_time_delay_ms(uint32_t ms) {
    zy_hal_delay_ms(ms);
}
