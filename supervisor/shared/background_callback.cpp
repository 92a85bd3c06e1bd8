// The queue of background callbacks: interrupt handlers and drivers queue a record, and the main
// thread runs the queue at its safe points. Every change to the queue happens with interrupts
// masked, so a handler may queue while the main thread takes the queue apart.

#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"

void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();

namespace {

background_callback_t *volatile callback_head;
background_callback_t *volatile callback_tail;
// Non-zero while the queue runs: a callback that calls back into the run (a delay inside a
// callback) must not run the remaining records again.
unsigned background_prevention_count;

bool is_queued(const background_callback_t *cb) {
    return cb->prev != nullptr || callback_head == cb;
}

// Appends cb at the tail; interrupts are masked.
void append(background_callback_t *cb) {
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        callback_head = cb;
    }
    callback_tail = cb;
}

} // namespace

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    if (!is_queued(cb)) {
        append(cb);
    }
    common_hal_mcu_enable_interrupts();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_run_all() {
    port_background_task();
    // One plain read on the way through: this runs at every jump of the interpreter loop.
    if (__atomic_load_n(&callback_head, __ATOMIC_RELAXED) == nullptr) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count++;
    // Take the whole queue: records queued by the callbacks below go to the next round.
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != nullptr) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        cb = next;
    }
    background_prevention_count--;
    common_hal_mcu_enable_interrupts();
}

bool background_callback_pending() {
    return __atomic_load_n(&callback_head, __ATOMIC_RELAXED) != nullptr;
}

void background_callback_reset() {
    common_hal_mcu_disable_interrupts();
    background_callback_t *cb = callback_head;
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        // Records on the heap, or working on heap data, die with the interpreter.
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            append(cb);
        }
        cb = next;
    }
    background_prevention_count = 0;
    common_hal_mcu_enable_interrupts();
}

void background_callback_gc_collect() {
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb->data);
    }
}
