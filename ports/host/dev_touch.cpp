// A touch pad on a simulated board's pin, with its external resistor.
//
// Design note. The touch module charges the pin, lets go of it and counts how many reads of
// the pin still find it charged, ten rounds to a reading. The pad's capacitance is what keeps
// the level up after the pin lets go: here it holds the line at the charge level for a number
// of reads of the pin's port, so that the ten rounds add up to exactly the raw reading the
// bench file gives (counting reads rather than time keeps the reading independent of how fast
// this computer is). Then the resistor pulls the line to its rest level. A pin charged to the
// level its resistor already pulls to never discharges, as on the board.

#include <cstdlib>

#include "ports/host/bench_devices.h"
#include "ports/host/host_lines.h"

namespace {

constexpr int MAX_INTERVALS = 32;
constexpr int ROUNDS = 10; // rounds of one reading

struct pad_t {
    int pin;
    int port;
    bool resistor_up;
    uint16_t raw, touched_raw;
    host_interval_t touched[MAX_INTERVALS];
    int n_touched;
    host_line_driver_t *resistor, *charge;
    bool holding;
    uint32_t reads_left;
    uint32_t charges; // rounds so far, for spreading a reading's remainder
};

uint16_t reading_at(const pad_t *p, uint64_t t) {
    uint64_t ms = t / 1000000;
    for (int k = 0; k < p->n_touched; k++) {
        if (ms >= p->touched[k].from_ms && ms < p->touched[k].to_ms) {
            return p->touched_raw;
        }
    }
    return p->raw;
}

void listener(void *ctx, int pin, bool level, uint64_t t) {
    (void)pin;
    pad_t *p = static_cast<pad_t *>(ctx);
    // Charged: the line went to the level its resistor pulls away from.
    bool charge_level = !p->resistor_up;
    if (level != charge_level || p->holding) {
        return;
    }
    uint32_t r = reading_at(p, t);
    uint32_t round = p->charges++ % ROUNDS;
    p->reads_left = r / ROUNDS + (round < r % ROUNDS ? 1u : 0u);
    p->holding = true;
    host_line_set(p->charge, charge_level ? LINE_HIGH : LINE_LOW);
}

void on_read(void *ctx, int port) {
    pad_t *p = static_cast<pad_t *>(ctx);
    if (port != p->port || !p->holding) {
        return;
    }
    if (p->reads_left == 0) {
        // Discharged: the resistor takes the line to its rest level for this read.
        p->holding = false;
        host_line_set(p->charge, LINE_RELEASE);
        return;
    }
    p->reads_left--;
}

} // namespace

void host_touch_add_pad(int pin, uint16_t raw, uint16_t touched_raw, const host_interval_t *touched,
                        int n_touched, bool resistor_up) {
    pad_t *p = static_cast<pad_t *>(calloc(1, sizeof(pad_t)));
    p->pin = pin;
    p->port = pin < 96 ? pin / 32 : pin < 106 ? 3 : 4;
    p->resistor_up = resistor_up;
    p->raw = raw;
    p->touched_raw = touched_raw;
    p->n_touched = n_touched < MAX_INTERVALS ? n_touched : MAX_INTERVALS;
    for (int k = 0; k < p->n_touched; k++) {
        p->touched[k] = touched[k];
    }
    host_gpio_lock();
    p->resistor = host_line_driver_new(pin);
    p->charge = host_line_driver_new(pin);
    host_line_set_pull(p->resistor, resistor_up ? LINE_PULL_UP : LINE_PULL_DOWN);
    host_line_listen(pin, listener, p);
    host_line_on_input_read(on_read, p);
    host_lines_settle();
    host_gpio_unlock();
}
