#pragma once
// What the simulated board's pins meet beyond their own pads: bus controllers and the device
// models of the bench file. They drive and pull the pins' nets like any other driver, watch
// the levels the nets show, and act at given times on one time line with the GPIO model.
//
// Design note. Everything here runs under the GPIO model's lock (host_gpio_lock). The time
// line is the board's clock in nanoseconds since power-up (host_now_ns), kept monotonic:
//   - an event queue holds actions due at given times (a controller's next clock edge, a
//     device's reply, a UART frame's end). Every register access first runs the events that
//     are due, in time order, so a read sees exactly what the line shows at that moment and
//     the trace receives the changes in order; events marked `wake` also arm a timer on the
//     interrupt thread, for the ones nobody polls for (a byte arriving on a UART);
//   - drivers are the outside drivers of one pin each: drive low, drive high, release, and a
//     pull-up or pull-down resistor. They join the pads' own drives in the nets (wired-AND:
//     low wins). A change takes effect at the current time on the line and is settled by the
//     caller (host_lines_settle) or after the event that made it;
//   - listeners hear every level change of a pin, with its time. They may set drivers and
//     queue events, but never wait.

#include <cstddef>
#include <cstdint>

// ---- the GPIO model's side (ports/host/gpio_model.cpp) ----

void host_gpio_lock();
void host_gpio_unlock();
// Recomputes every net's level at time t after drivers changed (listeners hear the changes).
void host_gpio_update(uint64_t t);
// The level pin shows now, and the net it belongs to (the same number for joined pins).
bool host_gpio_level(int pin);
int host_gpio_net(int pin);
// Joins two pins as a jumper wire does.
void host_gpio_join(int a, int b);
// The function a pad is set to: 0 for plain GPIO, n for alternate function n (1 to 4); 1 for a
// port-4 pad given to the always-on domain.
int host_gpio_pad_function(int pin);
// Pin numbers: 0 to 107 in port-major order. By board name (P1_7, LED0): -1 when there is none.
int host_gpio_pin_by_name(const char *name);
const char *host_gpio_pin_name(int pin);
constexpr int HOST_GPIO_PIN_COUNT = 108;
constexpr int host_gpio_pin(int port, int pad) {
    return port < 4 ? port * 32 + pad : 106 + pad; // port 3 has ten pads, port 4 two
}

// ---- drivers, listeners and the time line (ports/host/lines.cpp) ----

enum host_line_drive_t : uint8_t { LINE_RELEASE, LINE_LOW, LINE_HIGH };
enum host_line_pull_t : uint8_t { LINE_NO_PULL, LINE_PULL_UP, LINE_PULL_DOWN };

struct host_line_driver_t {
    int16_t pin; // -1: not connected (changes are kept but drive nothing)
    host_line_drive_t drive;
    host_line_pull_t pull;
};

// A new driver on pin (released, no pull), from a fixed pool (more than a bench file can use).
host_line_driver_t *host_line_driver_new(int pin);
void host_line_set(host_line_driver_t *d, host_line_drive_t drive);
void host_line_set_pull(host_line_driver_t *d, host_line_pull_t pull);
// Moves a driver to another pin (-1: none), keeping what it does.
void host_line_move(host_line_driver_t *d, int pin);
// Every driver, for the GPIO model's net computation.
size_t host_line_drivers(const host_line_driver_t *const **out);
// True (and cleared) when a driver changed since the last call: the nets need recomputing.
bool host_lines_take_dirty();

typedef void (*host_line_listener_fn)(void *ctx, int pin, bool level, uint64_t t);
void host_line_listen(int pin, host_line_listener_fn fn, void *ctx);
// Called by the GPIO model for every level change of a pin.
void host_lines_changed(int pin, bool level, uint64_t t);

typedef void (*host_line_event_fn)(void *ctx, uint64_t t);
// Runs fn(ctx, t) at time t (now if t is past); events of equal time run in the order queued.
void host_line_at(uint64_t t, host_line_event_fn fn, void *ctx, bool wake = false);
// Drops the queued events of ctx (a controller being shut down).
void host_line_cancel(void *ctx);
// The current time on the line (running what is due first, outside an event): never before
// the last event run, never past one that has not run.
uint64_t host_lines_now();
// Runs every event due by host_now_ns(); then the line's time is at least that.
void host_lines_advance();
// Settles the nets after drivers changed outside an event (at the line's current time).
void host_lines_settle();

// ---- the bus controllers' register blocks (ports/host/bus_model.cpp) ----

struct zr_reg32_t;
// True when reg belongs to a bus controller's block; the access is then done here.
bool host_bus_reg_read(const zr_reg32_t *reg, uint32_t *value);
bool host_bus_reg_write(zr_reg32_t *reg, uint32_t value);
// The pads of port were read through its `in` register (touch pads count the reads).
void host_lines_input_read(int port);
typedef void (*host_line_read_fn)(void *ctx, int port);
void host_line_on_input_read(host_line_read_fn fn, void *ctx);
// Runs, on the interrupt thread after each round of the wake-up timer, the handlers of the
// interrupt lines that are asserted and enabled (without the GPIO model's lock held).
void host_nvic_dispatch();
