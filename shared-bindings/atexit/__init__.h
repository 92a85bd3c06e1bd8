#pragma once
// The `atexit` module: functions to call when the program (or a console session) ends, last
// registered first, each with the arguments it was registered with.

#include "py/obj.h"

struct atexit_callback_t {
    size_t n_pos;
    size_t n_kw;
    zy_obj_t func;  // None once unregistered
    zy_obj_t *args; // n_pos positionals, then n_kw key/value pairs; null when there are none
};

// The console runner's result record (see the supervisor's code runner).
struct pyexec_result_t;

void shared_module_atexit_register(zy_obj_t func, size_t n_pos, size_t n_kw, const zy_obj_t *args);
void shared_module_atexit_unregister(zy_obj_t func);
// Runs every registered callback, last registered first, through pyexec_exit_handler, which
// prints what a callback raises. Called when a program run or a console session ends.
void shared_module_atexit_execute(pyexec_result_t *result);
// Forgets every callback; called when the interpreter is torn down (its heap goes with it).
void atexit_reset();
// Marks the callback table for the collector.
void atexit_gc_collect();

// Runs one callback with its arguments: an exception is printed with its traceback (SystemExit
// and the reload request quietly) and becomes the returned result code. The supervisor's code
// runner provides the full version; a weak one that records nothing stands in without it.
int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result);
