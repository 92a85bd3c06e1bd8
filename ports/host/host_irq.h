#pragma once
// The simulated board's interrupt controller. Interrupt handlers run on one interrupt thread;
// masking interrupts (zr_irq_disable) holds that thread off, so a handler never runs inside a
// critical section of the main thread, exactly as on the chip. Sources: readable descriptors
// (the console), timers on the host's monotonic clock (the system tick, the RTC alarm,
// scheduled button presses).

#include <cstddef>
#include <cstdint>

// Starts the interrupt thread (once; later calls do nothing).
void host_irq_init();
// True on the interrupt thread, that is inside a handler.
bool host_in_isr();

// Nanoseconds of the board's clock since the simulated board powered up: the host's monotonic
// clock less the time the host took from the main thread while it had interrupts masked (see
// host_irq.cpp). host_power_up_ns is the power-up time on the host's clock (kept across a
// reset).
uint64_t host_now_ns();
uint64_t host_power_up_ns();
// True on the main thread while it has interrupts masked.
bool host_irq_masked();

// Watches fd for input: on_readable(fd) runs as a handler whenever it is readable (or hung
// up). At most HOST_IRQ_MAX_FDS watches; fd -1 removes the watch in that slot.
// Slots: 0 the console, 1 the drive's NBD server, 4 to 7 the USB transports (host_usb.h).
constexpr int HOST_IRQ_MAX_FDS = 8;
void host_irq_watch_fd(int slot, int fd, void (*on_readable)(int fd));
// Stops watching the fd of a slot until host_irq_resume_fd (the handler's buffer is full).
void host_irq_pause_fd(int slot);
void host_irq_resume_fd(int slot);

// Timers: one per slot; handler(now_ns) runs once at or after deadline_ns (host_now_ns()
// time). A deadline of 0 cancels the slot. A handler may re-arm its own slot. HOST_TIMER_BUS
// serves the bus controllers and bench devices (their events and interrupt lines).
enum host_timer_slot_t {
    HOST_TIMER_TICK,
    HOST_TIMER_ALARM,
    HOST_TIMER_PINS,
    HOST_TIMER_USB, // the USB transports look at the device core now and then
    HOST_TIMER_BUS,
    HOST_TIMER_COUNT
};
void host_irq_set_timer(host_timer_slot_t slot, uint64_t deadline_ns, void (*handler)(uint64_t));

// Waits, with interrupts masked by the caller or not, until any handler has run after the
// call began (the main thread's wait-for-interrupt). Returns at once if `still_idle()` is
// false once the mask is held.
void host_irq_wait_for_interrupt(bool (*still_idle)());

// Powers the board off from any thread: runs the power-off hooks (terminal restored, traces
// flushed) and ends the process with status.
[[noreturn]] void host_power_off(int status);
// Hooks run by host_power_off (and before a reset restarts the program), in the order added
// (at most 8). host_run_power_off_hooks runs them once.
void host_at_power_off(void (*hook)());
void host_run_power_off_hooks();
// True while the hooks run for a reset rather than a power-off: keep what the restarted board
// takes over (the pseudo-terminal and its link, the trace file).
bool host_is_resetting();
