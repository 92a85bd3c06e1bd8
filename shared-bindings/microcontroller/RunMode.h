#pragma once
// microcontroller.RunMode: what the next reset starts (on_next_reset). The four members are
// plain singletons, told apart by identity.

#include <cstdint>

#include "py/obj.h"

enum mcu_runmode_t : uint8_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

struct mcu_runmode_obj_t {
    zy_obj_base_t base;
};

extern const zy_obj_type_t mcu_runmode_type;
extern const mcu_runmode_obj_t mcu_runmode_uf2_obj;
extern const mcu_runmode_obj_t mcu_runmode_normal_obj;
extern const mcu_runmode_obj_t mcu_runmode_safe_mode_obj;
extern const mcu_runmode_obj_t mcu_runmode_bootloader_obj;

// The mode obj stands for; ValueError for an invalid arg_name when obj is no RunMode member.
mcu_runmode_t validate_obj_is_runmode(zy_obj_t obj, qstr arg_name);
