#pragma once
// Reload: stopping the running program so that a fresh interpreter starts, at once or, after
// the host wrote files, once the writes have settled (auto-reload). Also why each run started.

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

// Bits of the auto-reload suspension set.
enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

// Milliseconds the host's writes must have been quiet before an auto-reload runs.
constexpr uint32_t AUTORELOAD_SETTLE_MS = 750;

extern supervisor_run_reason_t _run_reason;
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// Stops the running program at its next safe point (the reload exception) for a new run.
void reload_initiate(supervisor_run_reason_t run_reason);

void autoreload_trigger();
bool autoreload_ready();
bool autoreload_pending();
void autoreload_reset();
void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
