// The outside drivers of the simulated board's pins, their listeners and the time line they
// share with the GPIO model: see host_lines.h. Everything runs under the GPIO model's lock.

#include <cstdio>
#include <cstdlib>

#include "ports/host/host_irq.h"
#include "ports/host/host_lines.h"

namespace {

// ---- drivers ----

constexpr int MAX_DRIVERS = 512;
host_line_driver_t drivers[MAX_DRIVERS];
const host_line_driver_t *driver_list[MAX_DRIVERS];
int n_drivers;
bool dirty;

// ---- listeners ----

struct listener_t {
    int pin;
    host_line_listener_fn fn;
    void *ctx;
};
constexpr int MAX_LISTENERS = 512;
listener_t listeners[MAX_LISTENERS];
int n_listeners;
// Per pin: whether any listener hears it (most changes concern no listener).
bool heard[HOST_GPIO_PIN_COUNT];

struct reader_t {
    host_line_read_fn fn;
    void *ctx;
};
constexpr int MAX_READERS = HOST_GPIO_PIN_COUNT;
reader_t readers[MAX_READERS];
int n_readers;

// ---- the event queue: a binary heap ordered by (time, sequence) ----

struct event_t {
    uint64_t t;
    uint64_t seq; // order of queueing, so that events of equal time keep it
    host_line_event_fn fn;
    void *ctx;
    bool wake;
};
constexpr int MAX_EVENTS = 4096;
event_t heap[MAX_EVENTS];
int n_events;
uint64_t next_seq;
uint64_t line_now;   // the time of the last event run or access made
uint64_t armed_wake; // the wake-up timer's deadline (0: not armed)
bool in_advance;     // events queued meanwhile are run by the same round
bool in_timer;       // the wake-up timer's own round is running the events

bool before(const event_t &a, const event_t &b) {
    return a.t != b.t ? a.t < b.t : a.seq < b.seq;
}

void sift_up(int k) {
    while (k > 0) {
        int parent = (k - 1) / 2;
        if (!before(heap[k], heap[parent])) {
            break;
        }
        event_t e = heap[k];
        heap[k] = heap[parent];
        heap[parent] = e;
        k = parent;
    }
}

void sift_down(int k) {
    for (;;) {
        int l = 2 * k + 1;
        int r = l + 1;
        int m = k;
        if (l < n_events && before(heap[l], heap[m])) {
            m = l;
        }
        if (r < n_events && before(heap[r], heap[m])) {
            m = r;
        }
        if (m == k) {
            return;
        }
        event_t e = heap[k];
        heap[k] = heap[m];
        heap[m] = e;
        k = m;
    }
}

void pop_top() {
    heap[0] = heap[--n_events];
    if (n_events > 0) {
        sift_down(0);
    }
}

void timer_handler(uint64_t now);

void arm(uint64_t t) {
    if (t != armed_wake) {
        armed_wake = t;
        host_irq_set_timer(HOST_TIMER_BUS, t, t != 0 ? timer_handler : nullptr);
    }
}

// The earliest wake event still queued (0: none).
uint64_t earliest_wake() {
    uint64_t best = 0;
    for (int k = 0; k < n_events; k++) {
        if (heap[k].wake && (best == 0 || heap[k].t < best)) {
            best = heap[k].t;
        }
    }
    return best;
}

void settle_at(uint64_t t) {
    // A listener that moves a driver makes another round necessary; a bound keeps two devices
    // that answer each other at the same instant from spinning for ever.
    for (int round = 0; round < 16 && host_lines_take_dirty(); round++) {
        host_gpio_update(t);
    }
}

void timer_handler(uint64_t now) {
    (void)now;
    host_gpio_lock();
    armed_wake = 0; // the slot fired and is free
    in_timer = true;
    host_lines_advance();
    in_timer = false;
    arm(earliest_wake());
    host_gpio_unlock();
    host_nvic_dispatch();
}

} // namespace

host_line_driver_t *host_line_driver_new(int pin) {
    if (n_drivers >= MAX_DRIVERS) {
        fprintf(stderr, "zarnic: too many devices drive the pins\n");
        abort();
    }
    host_line_driver_t *d = &drivers[n_drivers];
    *d = {(int16_t)pin, LINE_RELEASE, LINE_NO_PULL};
    driver_list[n_drivers++] = d;
    return d;
}

void host_line_set(host_line_driver_t *d, host_line_drive_t drive) {
    if (d->drive != drive) {
        d->drive = drive;
        dirty |= d->pin >= 0;
    }
}

void host_line_set_pull(host_line_driver_t *d, host_line_pull_t pull) {
    if (d->pull != pull) {
        d->pull = pull;
        dirty |= d->pin >= 0;
    }
}

void host_line_move(host_line_driver_t *d, int pin) {
    if (d->pin != pin) {
        dirty |= (d->pin >= 0 || pin >= 0) && (d->drive != LINE_RELEASE || d->pull != LINE_NO_PULL);
        d->pin = (int16_t)pin;
    }
}

size_t host_line_drivers(const host_line_driver_t *const **out) {
    *out = driver_list;
    return (size_t)n_drivers;
}

bool host_lines_take_dirty() {
    bool was = dirty;
    dirty = false;
    return was;
}

void host_line_listen(int pin, host_line_listener_fn fn, void *ctx) {
    if (n_listeners >= MAX_LISTENERS || pin < 0 || pin >= HOST_GPIO_PIN_COUNT) {
        fprintf(stderr, "zarnic: too many devices listen to the pins\n");
        abort();
    }
    listeners[n_listeners++] = {pin, fn, ctx};
    heard[pin] = true;
}

void host_lines_changed(int pin, bool level, uint64_t t) {
    if (!heard[pin]) {
        return;
    }
    for (int k = 0; k < n_listeners; k++) {
        if (listeners[k].pin == pin) {
            listeners[k].fn(listeners[k].ctx, pin, level, t);
        }
    }
}

void host_line_on_input_read(host_line_read_fn fn, void *ctx) {
    if (n_readers < MAX_READERS) {
        readers[n_readers++] = {fn, ctx};
    }
}

void host_lines_input_read(int port) {
    for (int k = 0; k < n_readers; k++) {
        readers[k].fn(readers[k].ctx, port);
    }
}

void host_line_at(uint64_t t, host_line_event_fn fn, void *ctx, bool wake) {
    if (n_events >= MAX_EVENTS) {
        fprintf(stderr, "zarnic: the bus models' event queue overflowed\n");
        abort();
    }
    heap[n_events] = {t, next_seq++, fn, ctx, wake};
    sift_up(n_events++);
    if (wake && !in_advance && (armed_wake == 0 || t < armed_wake)) {
        arm(t);
    }
}

void host_line_cancel(void *ctx) {
    int kept = 0;
    for (int k = 0; k < n_events; k++) {
        if (heap[k].ctx != ctx) {
            heap[kept++] = heap[k];
        }
    }
    n_events = kept;
    // Rebuild the heap from the survivors.
    for (int k = n_events / 2 - 1; k >= 0; k--) {
        sift_down(k);
    }
}

uint64_t host_lines_now() {
    // Outside an event, what is due runs first: the line's time may only pass an event's time
    // by running it.
    if (!in_advance) {
        host_lines_advance();
    }
    return line_now;
}

void host_lines_advance() {
    if (in_advance) {
        return;
    }
    in_advance = true;
    uint64_t real = host_now_ns();
    settle_at(line_now > real ? line_now : real);
    // A wake event promises an interrupt round after it (the round's handlers are what take a
    // byte out of a UART, for one): when another thread gets to it first, because the timer
    // runs late on a busy host, the round is still owed, now.
    bool owe_round = false;
    while (n_events > 0 && heap[0].t <= real) {
        event_t e = heap[0];
        pop_top();
        if (e.t > line_now) {
            line_now = e.t;
        }
        owe_round |= e.wake && !in_timer;
        e.fn(e.ctx, line_now);
        settle_at(line_now);
    }
    if (real > line_now) {
        line_now = real;
    }
    in_advance = false;
    uint64_t wake = earliest_wake();
    if (owe_round && (wake == 0 || real < wake)) {
        wake = real > 0 ? real : 1; // 0 would mean "not armed"
    }
    if (wake != 0 && (armed_wake == 0 || wake < armed_wake)) {
        arm(wake);
    }
}

void host_lines_settle() {
    settle_at(host_lines_now());
}
