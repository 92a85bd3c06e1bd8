#pragma once
// Background work queued by interrupt handlers and drivers, run on the interpreter thread at
// safe points (delays, console reads, object printing, the interpreter loop).

struct background_callback_t;
typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

void background_callback_run_all();
bool background_callback_pending();
void background_callback_add_core(background_callback_t *cb);
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
void background_callback_reset();
void background_callback_gc_collect();
