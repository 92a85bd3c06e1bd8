// The `digitalio` module.

#include "shared-bindings/digitalio/__init__.h"

#include "py/objmodule.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

static const zy_rom_map_elem_t digitalio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_digitalio)},
    {ZY_ROM_QSTR(ZY_QSTR_DigitalInOut), ZY_ROM_PTR(&digitalio_digitalinout_type)},
    {ZY_ROM_QSTR(ZY_QSTR_Direction), ZY_ROM_PTR(&digitalio_direction_type)},
    {ZY_ROM_QSTR(ZY_QSTR_DriveMode), ZY_ROM_PTR(&digitalio_drive_mode_type)},
    {ZY_ROM_QSTR(ZY_QSTR_Pull), ZY_ROM_PTR(&digitalio_pull_type)},
};
ZY_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

const zy_obj_module_t digitalio_module = {{&zy_type_module},
                                          const_cast<zy_obj_dict_t *>(&digitalio_module_globals)};
