// microcontroller.Processor: read-only properties over the board layer.

#include "shared-bindings/microcontroller/Processor.h"

#include "py/enum.h"
#include "py/objarray.h"
#include "py/objtype.h"
#include "py/runtime.h"

static zy_obj_t processor_get_architecture(zy_obj_t self) {
    (void)self;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(processor_get_architecture_obj, processor_get_architecture);
ZY_DEFINE_CONST_PROPERTY_GETTER(processor_architecture_obj, &processor_get_architecture_obj);

static zy_obj_t processor_get_frequency(zy_obj_t self) {
    (void)self;
    return zy_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
ZY_DEFINE_CONST_PROPERTY_GETTER(processor_frequency_obj, &processor_get_frequency_obj);

static zy_obj_t processor_get_reset_reason(zy_obj_t self) {
    (void)self;
    return zr_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
ZY_DEFINE_CONST_PROPERTY_GETTER(processor_reset_reason_obj, &processor_get_reset_reason_obj);

// A sensor reading, or None when the chip has no such sensor (the board layer says NaN).
static zy_obj_t sensor_value(zy_float_t value) {
    return __builtin_isnan(value) ? zy_const_none : zy_obj_new_float(value);
}

static zy_obj_t processor_get_temperature(zy_obj_t self) {
    (void)self;
    return sensor_value(common_hal_mcu_processor_get_temperature());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
ZY_DEFINE_CONST_PROPERTY_GETTER(processor_temperature_obj, &processor_get_temperature_obj);

static zy_obj_t processor_get_uid(zy_obj_t self) {
    (void)self;
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return zy_obj_new_bytearray(sizeof(raw_id), raw_id);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
ZY_DEFINE_CONST_PROPERTY_GETTER(processor_uid_obj, &processor_get_uid_obj);

static zy_obj_t processor_get_voltage(zy_obj_t self) {
    (void)self;
    return sensor_value(common_hal_mcu_processor_get_voltage());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
ZY_DEFINE_CONST_PROPERTY_GETTER(processor_voltage_obj, &processor_get_voltage_obj);

static const zy_rom_map_elem_t processor_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_architecture), ZY_ROM_PTR(&processor_architecture_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_frequency), ZY_ROM_PTR(&processor_frequency_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset_reason), ZY_ROM_PTR(&processor_reset_reason_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_temperature), ZY_ROM_PTR(&processor_temperature_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_uid), ZY_ROM_PTR(&processor_uid_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_voltage), ZY_ROM_PTR(&processor_voltage_obj)},
};
ZY_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, ZY_QSTR_Processor, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         locals_dict, &processor_locals_dict);
