// Reload and auto-reload. A trigger stops the running program at once, but the next run waits
// until the host's writes have been quiet for the settle time, so a burst of writes (a file
// saved in several blocks) gives one restart after the last of them.

#include "supervisor/shared/reload.h"

#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/tick.h"

supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;

namespace {

bool autoreload_enabled;
uint32_t autoreload_suspended;
// Tick of the latest trigger; 0 means none is pending.
volatile uint64_t last_autoreload_trigger;

} // namespace

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    _run_reason = reason;
}

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    zy_obj_t reload = ZY_STATE_VM(zy_reload_exception);
    if (reload == ZY_OBJ_NULL) {
        return; // no interpreter runs: the run loop sees the request through its own state
    }
    // A fresh traceback each time: the pre-built object is raised once per run at most.
    common_hal_mcu_disable_interrupts();
    zy_obj_exception_t *exc = ZY_OBJ_TO_PTR<zy_obj_exception_t>(reload);
    exc->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
    exc->cause = ZY_OBJ_NULL;
    exc->context = ZY_OBJ_NULL;
    exc->suppress_context = 0;
    exc->marked = 0;
    ZY_STATE_VM(zy_pending_exception) = reload;
    common_hal_mcu_enable_interrupts();
}

void autoreload_trigger() {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint64_t now = supervisor_ticks_ms64();
    if (now == 0) {
        now = 1; // 0 means no trigger
    }
    bool was_pending = last_autoreload_trigger != 0;
    last_autoreload_trigger = now;
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready() {
    uint64_t last = last_autoreload_trigger;
    uint64_t now = supervisor_ticks_ms64();
    // A trigger in the first millisecond is recorded as 1, which may be later than now.
    return last != 0 && autoreload_suspended == 0 && now > last &&
           now - last > AUTORELOAD_SETTLE_MS;
}

bool autoreload_pending() {
    return last_autoreload_trigger != 0;
}

void autoreload_reset() {
    last_autoreload_trigger = 0;
}

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() {
    autoreload_enabled = false;
}

bool autoreload_is_enabled() {
    return autoreload_enabled;
}

void autoreload_suspend(uint32_t mask) {
    autoreload_suspended |= mask;
}

void autoreload_resume(uint32_t mask) {
    autoreload_suspended &= ~mask;
}
