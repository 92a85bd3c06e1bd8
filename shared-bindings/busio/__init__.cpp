// The busio module: the chip's I2C, SPI and UART controllers.

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

static const zy_rom_map_elem_t busio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_busio)},
    {ZY_ROM_QSTR(ZY_QSTR_I2C), ZY_ROM_PTR(&busio_i2c_type)},
    {ZY_ROM_QSTR(ZY_QSTR_SPI), ZY_ROM_PTR(&busio_spi_type)},
    {ZY_ROM_QSTR(ZY_QSTR_UART), ZY_ROM_PTR(&busio_uart_type)},
};
ZY_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

extern const zy_obj_module_t busio_module;
const zy_obj_module_t busio_module = {{&zy_type_module},
                                      const_cast<zy_obj_dict_t *>(&busio_module_globals)};
