#pragma once
// The pin trace: a Value Change Dump of every pin of the simulated board (one 1-bit variable
// per pin, named as on `board`, in the scope `board`), timed in nanoseconds of the board's
// clock since power-up. The writer buffers and is not thread-safe: the GPIO model calls it
// under its own lock.

#include <cstddef>
#include <cstdint>

// Starts the trace into path with the pins' levels at time 0, or, in a board restarted by a
// reset, goes on appending to the trace the previous program handed over. False (errno set)
// when the file cannot be created.
bool host_vcd_start(const char *path, int n_pins, const char *const *names, const uint8_t *levels);
bool host_vcd_active();
// Records that pin now shows level (the caller only reports real changes, in time order).
void host_vcd_change(uint64_t now_ns, int pin, bool level);
// When buffered changes are due to be written (0: nothing waits); host_vcd_flush writes them.
uint64_t host_vcd_flush_deadline();
void host_vcd_flush();
// Power-off: writes what is buffered and the end time, then closes the file; during a reset,
// writes what is buffered and hands the file to the restarted program.
void host_vcd_stop(uint64_t now_ns, bool resetting);
