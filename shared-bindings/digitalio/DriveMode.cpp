// digitalio.DriveMode.

#include "shared-bindings/digitalio/DriveMode.h"

#include "py/runtime.h"

ZR_ENUM_MEMBER(digitalio_drive_mode_push_pull_obj, digitalio_drive_mode_type, DRIVE_MODE_PUSH_PULL,
               ZY_QSTR_PUSH_PULL);
ZR_ENUM_MEMBER(digitalio_drive_mode_open_drain_obj, digitalio_drive_mode_type,
               DRIVE_MODE_OPEN_DRAIN, ZY_QSTR_OPEN_DRAIN);

static const zy_rom_map_elem_t drive_mode_locals_table[] = {
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_PUSH_PULL, digitalio_drive_mode_push_pull_obj),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_OPEN_DRAIN, digitalio_drive_mode_open_drain_obj),
};
ZY_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);

ZR_ENUM_PRINT_FUN(drive_mode_print, ZY_QSTR_digitalio)
ZR_DEFINE_ENUM_TYPE(digitalio_drive_mode_type, ZY_QSTR_DriveMode, drive_mode_print,
                    drive_mode_locals_dict);

zy_obj_t digitalio_drive_mode_to_obj(digitalio_drive_mode_t mode) {
    return ZY_OBJ_FROM_PTR(mode == DRIVE_MODE_OPEN_DRAIN ? &digitalio_drive_mode_open_drain_obj
                                                         : &digitalio_drive_mode_push_pull_obj);
}

digitalio_drive_mode_t validate_drive_mode(zy_obj_t obj, qstr arg_name) {
    if (obj == ZY_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj)) {
        return DRIVE_MODE_PUSH_PULL;
    }
    if (obj == ZY_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)) {
        return DRIVE_MODE_OPEN_DRAIN;
    }
    zy_arg_error_invalid(arg_name);
}
