// supervisor.RunReason and supervisor.SafeModeReason: enumeration members whose values are the
// supervisor's own run-reason and safe-mode numbers.

#include "py/enum.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/reload.h"

// ---- RunReason ----

ZR_ENUM_MEMBER(run_reason_STARTUP, supervisor_run_reason_type, RUN_REASON_STARTUP,
               ZY_QSTR_STARTUP);
ZR_ENUM_MEMBER(run_reason_AUTO_RELOAD, supervisor_run_reason_type, RUN_REASON_AUTO_RELOAD,
               ZY_QSTR_AUTO_RELOAD);
ZR_ENUM_MEMBER(run_reason_SUPERVISOR_RELOAD, supervisor_run_reason_type,
               RUN_REASON_SUPERVISOR_RELOAD, ZY_QSTR_SUPERVISOR_RELOAD);
ZR_ENUM_MEMBER(run_reason_REPL_RELOAD, supervisor_run_reason_type, RUN_REASON_REPL_RELOAD,
               ZY_QSTR_REPL_RELOAD);

static const zy_rom_map_elem_t run_reason_locals_table[] = {
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_STARTUP, run_reason_STARTUP),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_AUTO_RELOAD, run_reason_AUTO_RELOAD),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_SUPERVISOR_RELOAD, run_reason_SUPERVISOR_RELOAD),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_REPL_RELOAD, run_reason_REPL_RELOAD),
};
ZY_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);
ZR_ENUM_PRINT_FUN(run_reason_print, ZY_QSTR_supervisor)
ZR_DEFINE_ENUM_TYPE(supervisor_run_reason_type, ZY_QSTR_RunReason, run_reason_print,
                    run_reason_locals_dict);

// ---- SafeModeReason: every reason but MANUAL and SAFEMODE_PY_ERROR ----

// The names are pasted together, so they are listed for the interned-string generator:
// ZY_QSTR_NONE ZY_QSTR_BROWNOUT ZY_QSTR_FLASH_WRITE_FAIL ZY_QSTR_GC_ALLOC_OUTSIDE_VM
// ZY_QSTR_HARD_FAULT ZY_QSTR_INTERRUPT_ERROR ZY_QSTR_NLR_JUMP_FAIL ZY_QSTR_NO_ZARNIC
// ZY_QSTR_NO_HEAP ZY_QSTR_PROGRAMMATIC ZY_QSTR_SDK_FATAL_ERROR ZY_QSTR_STACK_OVERFLOW
// ZY_QSTR_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO ZY_QSTR_USB_TOO_MANY_ENDPOINTS
// ZY_QSTR_USB_TOO_MANY_INTERFACE_NAMES ZY_QSTR_USER ZY_QSTR_WATCHDOG
#define SAFE_MODE_REASON_MEMBERS(X)                                                                \
    X(NONE)                                                                                        \
    X(BROWNOUT)                                                                                    \
    X(FLASH_WRITE_FAIL)                                                                            \
    X(GC_ALLOC_OUTSIDE_VM)                                                                         \
    X(HARD_FAULT)                                                                                  \
    X(INTERRUPT_ERROR)                                                                             \
    X(NLR_JUMP_FAIL)                                                                               \
    X(NO_ZARNIC)                                                                                   \
    X(NO_HEAP)                                                                                     \
    X(PROGRAMMATIC)                                                                                \
    X(SDK_FATAL_ERROR)                                                                             \
    X(STACK_OVERFLOW)                                                                              \
    X(USB_BOOT_DEVICE_NOT_INTERFACE_ZERO)                                                          \
    X(USB_TOO_MANY_ENDPOINTS)                                                                      \
    X(USB_TOO_MANY_INTERFACE_NAMES)                                                                \
    X(USER)                                                                                        \
    X(WATCHDOG)

#define SAFE_MODE_REASON_MEMBER(name)                                                              \
    ZR_ENUM_MEMBER(safe_mode_reason_##name, supervisor_safe_mode_reason_type, SAFE_MODE_##name,   \
                   ZY_QSTR_##name);
SAFE_MODE_REASON_MEMBERS(SAFE_MODE_REASON_MEMBER)
#undef SAFE_MODE_REASON_MEMBER

#define SAFE_MODE_REASON_ENTRY(name) ZR_ENUM_MAP_ENTRY(ZY_QSTR_##name, safe_mode_reason_##name),
static const zy_rom_map_elem_t safe_mode_reason_locals_table[] = {
    SAFE_MODE_REASON_MEMBERS(SAFE_MODE_REASON_ENTRY)};
#undef SAFE_MODE_REASON_ENTRY
static_assert(ZY_ARRAY_SIZE(safe_mode_reason_locals_table) == 17);
ZY_DEFINE_CONST_DICT(safe_mode_reason_locals_dict, safe_mode_reason_locals_table);
ZR_ENUM_PRINT_FUN(safe_mode_reason_print, ZY_QSTR_supervisor)
ZR_DEFINE_ENUM_TYPE(supervisor_safe_mode_reason_type, ZY_QSTR_SafeModeReason,
                    safe_mode_reason_print, safe_mode_reason_locals_dict);
