// microcontroller.RunMode: four singletons that print as members of an enumeration.

#include "shared-bindings/microcontroller/RunMode.h"

#include "py/mpprint.h"
#include "py/runtime.h"

const mcu_runmode_obj_t mcu_runmode_uf2_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_normal_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_safe_mode_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_bootloader_obj = {{&mcu_runmode_type}};

static void runmode_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    const void *self = ZY_OBJ_TO_PTR(self_in);
    qstr name = ZY_QSTR_NORMAL;
    if (self == &mcu_runmode_uf2_obj) {
        name = ZY_QSTR_UF2;
    } else if (self == &mcu_runmode_safe_mode_obj) {
        name = ZY_QSTR_SAFE_MODE;
    } else if (self == &mcu_runmode_bootloader_obj) {
        name = ZY_QSTR_BOOTLOADER;
    }
    zy_printf(print, "%q.%q.%q", (qstr)ZY_QSTR_microcontroller, (qstr)ZY_QSTR_RunMode, name);
}

static const zy_rom_map_elem_t runmode_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_UF2), ZY_ROM_PTR(&mcu_runmode_uf2_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_NORMAL), ZY_ROM_PTR(&mcu_runmode_normal_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_SAFE_MODE), ZY_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_BOOTLOADER), ZY_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
ZY_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, ZY_QSTR_RunMode, ZY_TYPE_FLAG_NONE, print, runmode_print,
                         locals_dict, &runmode_locals_dict);

mcu_runmode_t validate_obj_is_runmode(zy_obj_t obj, qstr arg_name) {
    const void *p = zy_obj_is_obj(obj) ? ZY_OBJ_TO_PTR(obj) : nullptr;
    if (p == &mcu_runmode_uf2_obj) {
        return RUNMODE_UF2;
    }
    if (p == &mcu_runmode_normal_obj) {
        return RUNMODE_NORMAL;
    }
    if (p == &mcu_runmode_safe_mode_obj) {
        return RUNMODE_SAFE_MODE;
    }
    if (p == &mcu_runmode_bootloader_obj) {
        return RUNMODE_BOOTLOADER;
    }
    zy_arg_error_invalid(arg_name);
}
