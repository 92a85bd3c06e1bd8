// Safe mode: the reason carried across a reset in the saved word, the start-up window in which
// a reset asks for safe mode, and the explanation shown at boot.

#include "supervisor/safe_mode.h"

#include "py/mpprint.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The saved word: a guard pattern in bits 24-31 and 0-7, the requested reason in bits 8-15.
constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AFu;
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FFu;

// Reset reasons the chip reports that skip the start-up window.
constexpr int RESET_REASON_BROWNOUT = 1;
constexpr int RESET_REASON_WATCHDOG = 5;
constexpr int RESET_REASON_RESCUE_DEBUG = 7;

constexpr uint32_t SAFE_MODE_DEFAULT_WINDOW_MS = 1000;
constexpr uint32_t SAFE_MODE_BLINK_PERIOD_MS = 250;
constexpr uint32_t SAFE_MODE_BLINK_ON_MS = 125;

safe_mode_t current_safe_mode = SAFE_MODE_NONE;

// Sleeps about ms milliseconds, running background work (there is no interpreter yet).
void idle_ms(uint32_t ms) {
    uint64_t end = supervisor_ticks_ms64() + ms;
    for (;;) {
        uint64_t now = supervisor_ticks_ms64();
        if (now >= end) {
            return;
        }
        background_callback_run_all();
        uint32_t ticks = (uint32_t)((end - now) * 1024 / 1000);
        port_interrupt_after_ticks(ticks > 0 ? ticks : 1);
        port_idle_until_interrupt();
    }
}

// The window's length: ZARNIC_SAFE_MODE_DELAY seconds from settings.toml, 1 s by default or
// when the value is outside 0 to 2^32 s (or not a number).
uint32_t safe_mode_window_ms() {
    zy_float_t seconds = 1.0f;
    if (settings_get_float("ZARNIC_SAFE_MODE_DELAY", &seconds) != SETTINGS_OK) {
        return SAFE_MODE_DEFAULT_WINDOW_MS;
    }
    if (!(seconds >= 0.0f && seconds <= 4294967296.0f)) {
        return SAFE_MODE_DEFAULT_WINDOW_MS;
    }
    float ms = seconds * 1000.0f;
    // Longer than the 32-bit millisecond tick can measure is as long as it can.
    return ms >= 4294967295.0f ? 0xFFFFFFFFu : (uint32_t)ms;
}

} // namespace

// The chip's reset reason (microcontroller.ResetReason values); this board always reports 6.
__attribute__((weak)) int common_hal_mcu_processor_get_reset_reason_value() {
    return 6;
}

safe_mode_t get_safe_mode() {
    return current_safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    current_safe_mode = reason;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8));
}

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t reset_state = port_get_saved_word();
    safe_mode_t reason = (safe_mode_t)((reset_state >> 8) & 0xFF);
    if ((reset_state & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD &&
        reason != SAFE_MODE_NONE) {
        port_set_saved_word(SAFE_MODE_DATA_GUARD);
        current_safe_mode = reason;
        return reason;
    }
    current_safe_mode = SAFE_MODE_NONE;
    int reset_reason = common_hal_mcu_processor_get_reset_reason_value();
    if (reset_reason == RESET_REASON_BROWNOUT || reset_reason == RESET_REASON_WATCHDOG ||
        reset_reason == RESET_REASON_RESCUE_DEBUG) {
        return SAFE_MODE_NONE;
    }
    // A reset during the window finds this and boots into safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    uint32_t window_ms = safe_mode_window_ms();
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        uint32_t elapsed = (uint32_t)(supervisor_ticks_ms64() - start);
        if (elapsed >= window_ms) {
            break;
        }
        uint32_t phase = elapsed % SAFE_MODE_BLINK_PERIOD_MS;
        bool on = phase < SAFE_MODE_BLINK_ON_MS;
        new_status_color(on ? STATUS_YELLOW : STATUS_BLACK);
        uint32_t until_change = (on ? SAFE_MODE_BLINK_ON_MS : SAFE_MODE_BLINK_PERIOD_MS) - phase;
        uint32_t left = window_ms - elapsed;
        idle_ms(until_change < left ? until_change : left);
    }
    new_status_color(STATUS_BLACK);
    status_led_deinit();
    port_set_saved_word(reset_state);
    return SAFE_MODE_NONE;
}

// The explanation of an internal error, by reason - 2.
static const compressed_string *internal_error_message(safe_mode_t reason) {
    static const compressed_string *const table[] = {
        ZY_MSG(safe_mode_flash_write),      // FLASH_WRITE_FAIL
        ZY_MSG(safe_mode_gc_outside_vm),    // GC_ALLOC_OUTSIDE_VM
        ZY_MSG(safe_mode_hard_fault),       // HARD_FAULT
        ZY_MSG(safe_mode_interrupt_error),  // INTERRUPT_ERROR
        ZY_MSG(safe_mode_manual),           // MANUAL
        ZY_MSG(safe_mode_nlr_jump_fail),    // NLR_JUMP_FAIL
        ZY_MSG(safe_mode_no_drive),         // NO_ZARNIC
        ZY_MSG(safe_mode_no_heap),          // NO_HEAP
        ZY_MSG(safe_mode_programmatic),     // PROGRAMMATIC
        ZY_MSG(safe_mode_safemode_py),      // SAFEMODE_PY_ERROR
        ZY_MSG(safe_mode_sdk_fatal),        // SDK_FATAL_ERROR
    };
    static_assert(sizeof(table) / sizeof(table[0]) == 11);
    size_t index = (size_t)reason - 2;
    return reason >= 2 && index < 11 ? table[index] : ZY_MSG(safe_mode_unknown);
}

const compressed_string *safe_mode_explanation(safe_mode_t reason, bool *internal) {
    *internal = false;
    switch (reason) {
    case SAFE_MODE_BROWNOUT:
        return ZY_MSG(safe_mode_brownout);
    case SAFE_MODE_NO_ZARNIC:
        return ZY_MSG(safe_mode_no_drive);
    case SAFE_MODE_PROGRAMMATIC:
        return ZY_MSG(safe_mode_programmatic);
    case SAFE_MODE_SAFEMODE_PY_ERROR:
        return ZY_MSG(safe_mode_safemode_py);
    case SAFE_MODE_STACK_OVERFLOW:
        return ZY_MSG(safe_mode_stack_overflow);
    case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
        return ZY_MSG(safe_mode_usb_boot_device);
    case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
        return ZY_MSG(safe_mode_usb_endpoints);
    case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
        return ZY_MSG(safe_mode_usb_names);
    case SAFE_MODE_USER:
        return ZY_MSG(safe_mode_user);
    case SAFE_MODE_WATCHDOG:
        return ZY_MSG(safe_mode_watchdog);
    default:
        *internal = true;
        return internal_error_message(reason);
    }
}

const char *safe_mode_reason_name(safe_mode_t reason) {
    static const char *const names[] = {
        "NONE",
        "BROWNOUT",
        "FLASH_WRITE_FAIL",
        "GC_ALLOC_OUTSIDE_VM",
        "HARD_FAULT",
        "INTERRUPT_ERROR",
        "MANUAL",
        "NLR_JUMP_FAIL",
        "NO_ZARNIC",
        "NO_HEAP",
        "PROGRAMMATIC",
        "SAFEMODE_PY_ERROR",
        "SDK_FATAL_ERROR",
        "STACK_OVERFLOW",
        "USB_BOOT_DEVICE_NOT_INTERFACE_ZERO",
        "USB_TOO_MANY_ENDPOINTS",
        "USB_TOO_MANY_INTERFACE_NAMES",
        "USER",
        "WATCHDOG",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == SAFE_MODE_WATCHDOG + 1);
    return (size_t)reason < sizeof(names) / sizeof(names[0]) ? names[reason] : "UNKNOWN";
}

void print_safe_mode_message_to(const zy_print_t *print, safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    zy_printf(print, "%S", ZY_MSG(safe_mode_heading));
    bool internal;
    const compressed_string *text = safe_mode_explanation(reason, &internal);
    if (internal) {
        zy_printf(print, "%S%S%S", ZY_MSG(safe_mode_internal_heading), text,
                  ZY_MSG(safe_mode_report));
    } else {
        zy_printf(print, "%S", text);
    }
    zy_printf(print, "%S", ZY_MSG(safe_mode_closing));
}

void print_safe_mode_message(safe_mode_t reason) {
    print_safe_mode_message_to(&zy_plat_print, reason);
}

void reset_into_safe_mode(int reason) {
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        // Already in safe mode for a fault: resetting again would loop. Halt; the interrupt
        // handlers (and on the host the console's power-off key) keep running.
        for (;;) {
            port_idle_until_interrupt();
        }
    }
    safe_mode_on_next_reset((safe_mode_t)reason);
    reset_cpu();
}
