// The onewireio module: 1-Wire bus timing on one pin.

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-bindings/onewireio/OneWire.h"

static const zy_rom_map_elem_t onewireio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_onewireio)},
    {ZY_ROM_QSTR(ZY_QSTR_OneWire), ZY_ROM_PTR(&onewireio_onewire_type)},
};
ZY_DEFINE_CONST_DICT(onewireio_module_globals, onewireio_module_globals_table);

extern const zy_obj_module_t onewireio_module;
const zy_obj_module_t onewireio_module = {{&zy_type_module},
                                          const_cast<zy_obj_dict_t *>(&onewireio_module_globals)};
