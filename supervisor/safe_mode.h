#pragma once
// Safe mode: the reasons the board restarts with the user's code skipped, and the reset that
// records one. The reason travels across the reset in a saved word and is reported at the next
// boot. The numbers are part of the board contract (the Python-visible reason names follow them).

#include <cstdint>

enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_ZARNIC = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

// Records reason for the next boot and resets the processor (on the host: reports it and exits).
// If the board already runs in safe mode for a serious reason, it stops instead of looping
// through resets.
[[noreturn]] void reset_into_safe_mode(int reason);

// The reason the board runs with now (set once at start-up).
safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);
// Asks for safe mode with reason at the next reset.
void safe_mode_on_next_reset(safe_mode_t reason);
// The start-up window: a reset now requests safe mode (reason USER). Returns the reason the
// saved word asked for, else SAFE_MODE_NONE after the window.
safe_mode_t wait_for_safe_mode_reset();
// Prints why the board runs in safe mode (nothing for SAFE_MODE_NONE).
void print_safe_mode_message(safe_mode_t reason);

struct zy_print_t;
struct compressed_string;
void print_safe_mode_message_to(const zy_print_t *print, safe_mode_t reason);
// The explanation of a reason (*internal: it is an internal error) and the reason's name as the
// supervisor.SafeModeReason member is called.
const compressed_string *safe_mode_explanation(safe_mode_t reason, bool *internal);
const char *safe_mode_reason_name(safe_mode_t reason);
