// microcontroller.ResetReason.

#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/enum.h"

ZR_ENUM_MEMBER(reset_reason_POWER_ON, mcu_reset_reason_type, RESET_REASON_POWER_ON,
               ZY_QSTR_POWER_ON);
ZR_ENUM_MEMBER(reset_reason_BROWNOUT, mcu_reset_reason_type, RESET_REASON_BROWNOUT,
               ZY_QSTR_BROWNOUT);
ZR_ENUM_MEMBER(reset_reason_SOFTWARE, mcu_reset_reason_type, RESET_REASON_SOFTWARE,
               ZY_QSTR_SOFTWARE);
ZR_ENUM_MEMBER(reset_reason_DEEP_SLEEP_ALARM, mcu_reset_reason_type, RESET_REASON_DEEP_SLEEP_ALARM,
               ZY_QSTR_DEEP_SLEEP_ALARM);
ZR_ENUM_MEMBER(reset_reason_RESET_PIN, mcu_reset_reason_type, RESET_REASON_RESET_PIN,
               ZY_QSTR_RESET_PIN);
ZR_ENUM_MEMBER(reset_reason_WATCHDOG, mcu_reset_reason_type, RESET_REASON_WATCHDOG,
               ZY_QSTR_WATCHDOG);
ZR_ENUM_MEMBER(reset_reason_UNKNOWN, mcu_reset_reason_type, RESET_REASON_UNKNOWN, ZY_QSTR_UNKNOWN);
ZR_ENUM_MEMBER(reset_reason_RESCUE_DEBUG, mcu_reset_reason_type, RESET_REASON_RESCUE_DEBUG,
               ZY_QSTR_RESCUE_DEBUG);

static const zy_rom_map_elem_t reset_reason_locals_table[] = {
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_POWER_ON, reset_reason_POWER_ON),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_BROWNOUT, reset_reason_BROWNOUT),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_SOFTWARE, reset_reason_SOFTWARE),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_DEEP_SLEEP_ALARM, reset_reason_DEEP_SLEEP_ALARM),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_RESET_PIN, reset_reason_RESET_PIN),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_WATCHDOG, reset_reason_WATCHDOG),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_UNKNOWN, reset_reason_UNKNOWN),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_RESCUE_DEBUG, reset_reason_RESCUE_DEBUG),
};
ZY_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);

ZR_ENUM_PRINT_FUN(reset_reason_print, ZY_QSTR_microcontroller)
ZR_DEFINE_ENUM_TYPE(mcu_reset_reason_type, ZY_QSTR_ResetReason, reset_reason_print,
                    reset_reason_locals_dict);
