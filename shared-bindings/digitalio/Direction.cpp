// digitalio.Direction.

#include "shared-bindings/digitalio/Direction.h"

ZR_ENUM_MEMBER(digitalio_direction_input_obj, digitalio_direction_type, DIRECTION_INPUT,
               ZY_QSTR_INPUT);
ZR_ENUM_MEMBER(digitalio_direction_output_obj, digitalio_direction_type, DIRECTION_OUTPUT,
               ZY_QSTR_OUTPUT);

static const zy_rom_map_elem_t direction_locals_table[] = {
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_INPUT, digitalio_direction_input_obj),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_OUTPUT, digitalio_direction_output_obj),
};
ZY_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

ZR_ENUM_PRINT_FUN(direction_print, ZY_QSTR_digitalio)
ZR_DEFINE_ENUM_TYPE(digitalio_direction_type, ZY_QSTR_Direction, direction_print,
                    direction_locals_dict);

zy_obj_t digitalio_direction_to_obj(digitalio_direction_t direction) {
    return ZY_OBJ_FROM_PTR(direction == DIRECTION_OUTPUT ? &digitalio_direction_output_obj
                                                         : &digitalio_direction_input_obj);
}
