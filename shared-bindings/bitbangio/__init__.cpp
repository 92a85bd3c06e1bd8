// The bitbangio module: I2C and SPI in software on any pins (or digital-I/O objects).

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-bindings/bitbangio/I2C.h"
#include "shared-bindings/bitbangio/SPI.h"

static const zy_rom_map_elem_t bitbangio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_bitbangio)},
    {ZY_ROM_QSTR(ZY_QSTR_I2C), ZY_ROM_PTR(&bitbangio_i2c_type)},
    {ZY_ROM_QSTR(ZY_QSTR_SPI), ZY_ROM_PTR(&bitbangio_spi_type)},
};
ZY_DEFINE_CONST_DICT(bitbangio_module_globals, bitbangio_module_globals_table);

extern const zy_obj_module_t bitbangio_module;
const zy_obj_module_t bitbangio_module = {{&zy_type_module},
                                          const_cast<zy_obj_dict_t *>(&bitbangio_module_globals)};
