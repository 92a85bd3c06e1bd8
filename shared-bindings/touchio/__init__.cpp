// The touchio module: touch sensing on bare pins.

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-bindings/touchio/TouchIn.h"

static const zy_rom_map_elem_t touchio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_touchio)},
    {ZY_ROM_QSTR(ZY_QSTR_TouchIn), ZY_ROM_PTR(&touchio_touchin_type)},
};
ZY_DEFINE_CONST_DICT(touchio_module_globals, touchio_module_globals_table);

extern const zy_obj_module_t touchio_module;
const zy_obj_module_t touchio_module = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&touchio_module_globals)};
