// The tick clock and the delay that keeps the board responsive while it waits.

#include "supervisor/shared/tick.h"

#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();

volatile uint32_t system_ticks;

static uint32_t tick_enable_count;

uint64_t supervisor_ticks_ms64() {
    return port_get_raw_ticks(nullptr) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32() {
    return (uint32_t)supervisor_ticks_ms64();
}

void supervisor_enable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0 && --tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

// Time in 1/32768 s since boot.
static uint64_t now_subticks() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 32 + subticks;
}

void zy_hal_delay_ms(uint32_t ms) {
    uint64_t target = now_subticks() + (uint64_t)ms * 32768 / 1000;
    for (;;) {
        uint64_t now = now_subticks();
        if (now >= target || zy_hal_is_interrupted()) {
            return;
        }
        background_callback_run_all();
        if (zy_hal_is_interrupted()) {
            return;
        }
        uint64_t remaining = target - now;
        // Sleep through whole ticks; the last fraction of a tick is waited out here.
        if (remaining >= 32) {
            port_interrupt_after_ticks((uint32_t)(remaining / 32));
            port_idle_until_interrupt();
        }
    }
}
