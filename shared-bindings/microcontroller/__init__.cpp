// The `microcontroller` module.

#include "shared-bindings/microcontroller/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"

static zy_obj_t mcu_delay_us(zy_obj_t delay_obj) {
    zy_int_t delay = zy_arg_validate_int_min(zy_obj_get_int(delay_obj), 0, ZY_QSTR_delay);
    common_hal_mcu_delay_us((uint32_t)delay);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static zy_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static zy_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static zy_obj_t mcu_on_next_reset(zy_obj_t run_mode_obj) {
    common_hal_mcu_on_next_reset(validate_obj_is_runmode(run_mode_obj, ZY_QSTR_run_mode));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static zy_obj_t mcu_reset() {
    common_hal_mcu_reset();
}
static ZY_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// microcontroller.pin: the chip's own pin names; this board names its pins only in `board`.
static const zy_obj_module_t mcu_pin_module = {
    {&zy_type_module}, const_cast<zy_obj_dict_t *>(&zy_const_empty_dict_obj)};

static const zy_rom_map_elem_t mcu_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_microcontroller)},
    {ZY_ROM_QSTR(ZY_QSTR_cpu), ZY_ROM_PTR(&common_hal_mcu_processor_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_delay_us), ZY_ROM_PTR(&mcu_delay_us_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_disable_interrupts), ZY_ROM_PTR(&mcu_disable_interrupts_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_enable_interrupts), ZY_ROM_PTR(&mcu_enable_interrupts_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_on_next_reset), ZY_ROM_PTR(&mcu_on_next_reset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset), ZY_ROM_PTR(&mcu_reset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_nvm), zy_const_none},
    {ZY_ROM_QSTR(ZY_QSTR_watchdog), zy_const_none},
    {ZY_ROM_QSTR(ZY_QSTR_ResetReason), ZY_ROM_PTR(&mcu_reset_reason_type)},
    {ZY_ROM_QSTR(ZY_QSTR_RunMode), ZY_ROM_PTR(&mcu_runmode_type)},
    {ZY_ROM_QSTR(ZY_QSTR_Pin), ZY_ROM_PTR(&mcu_pin_type)},
    {ZY_ROM_QSTR(ZY_QSTR_pin), ZY_ROM_PTR(&mcu_pin_module)},
    {ZY_ROM_QSTR(ZY_QSTR_Processor), ZY_ROM_PTR(&mcu_processor_type)},
};
ZY_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

const zy_obj_module_t microcontroller_module = {{&zy_type_module},
                                                const_cast<zy_obj_dict_t *>(&mcu_module_globals)};
