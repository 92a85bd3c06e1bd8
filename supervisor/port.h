#pragma once
// The board port contract of the supervisor: what every port (the board, the simulated board)
// provides below the portable supervisor. The port heap's part is in supervisor/port_heap.h.

#include <cstddef>
#include <cstdint>

#include "supervisor/safe_mode.h"

// Brings up clock, GPIO, real-time clock and random-number generator. Returns the safe-mode
// reason to start with (SAFE_MODE_NONE normally).
safe_mode_t port_init();
void reset_port();
void reset_port_early();
void port_boot_info();
void board_init();
bool port_boot_button_pressed();

// Ticks of 1/1024 s since boot; *subticks (if not null) gets the 1/32768 s units (0 to 31)
// within the current tick.
uint64_t port_get_raw_ticks(uint8_t *subticks);
void port_enable_tick();
void port_disable_tick();
// Arms a wake-up `ticks` ticks from now for port_idle_until_interrupt.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until an interrupt; returns at once when background work is pending.
void port_idle_until_interrupt();
// The port's own background task, run first by background_callback_run_all (at every jump of
// the interpreter loop, so it must be cheap when it has nothing to do).
void port_background_task();

// One word kept in RAM across a warm reset.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word();

uint32_t *port_stack_get_limit();
uint32_t *port_stack_get_top();

[[noreturn]] void reset_cpu();
[[noreturn]] void reset_to_bootloader();

// The chip's 12-byte unique serial number.
void port_get_serial_number(uint8_t out[12]);

// Fills buf with len bytes from the hardware random-number generator; false when the
// generator cannot deliver (buf is then undefined).
bool port_random_bytes(uint8_t *buf, size_t len);
