#pragma once
// The tick clock: milliseconds since boot from the port's 1/1024 s ticks, the reference-counted
// tick enable, and the delay that keeps background work running while it waits.

#include <cstdint>

uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
void supervisor_enable_tick();
void supervisor_disable_tick();
// Waits ms milliseconds running background work; returns early when a keyboard interrupt (or
// any pending exception) is waiting to be raised.
void zy_hal_delay_ms(uint32_t ms);

// Incremented by the 1 kHz system timer interrupt.
extern volatile uint32_t system_ticks;
