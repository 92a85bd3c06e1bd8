// The `rainbowio` module.

#include "shared-bindings/rainbowio/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

static zy_obj_t rainbowio_colorwheel(zy_obj_t n) {
    return ZY_OBJ_NEW_SMALL_INT(colorwheel(zy_obj_get_float(n)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const zy_rom_map_elem_t rainbowio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_rainbowio)},
    {ZY_ROM_QSTR(ZY_QSTR_colorwheel), ZY_ROM_PTR(&rainbowio_colorwheel_obj)},
};
ZY_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);
extern const zy_obj_module_t rainbowio_module;
const zy_obj_module_t rainbowio_module = {{&zy_type_module},
                                          const_cast<zy_obj_dict_t *>(&rainbowio_module_globals)};
