// busio.SPI: argument checks, the lock rule and buffer slicing over the board layer.

#include "shared-bindings/busio/SPI.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/busio/bus_args.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/translate/translate.h"

namespace {

busio_spi_obj_t *native_self(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<busio_spi_obj_t>(zy_obj_cast_to_native_base(self_in, &busio_spi_type));
}

busio_spi_obj_t *live_self(zy_obj_t self_in) {
    busio_spi_obj_t *self = native_self(self_in);
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

busio_spi_obj_t *locked_self(zy_obj_t self_in) {
    busio_spi_obj_t *self = live_self(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        zy_raise_RuntimeError(ZY_MSG(bus_needs_lock));
    }
    return self;
}

void check_ok(bool ok) {
    if (!ok) {
        zy_raise_OSError(5); // EIO
    }
}

} // namespace

static zy_obj_t busio_spi_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zy_obj_t *all_args) {
    (void)type;
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_clock, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_MOSI, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_MISO, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_half_duplex, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(args[ARG_clock].u_obj, ZY_QSTR_clock);
    const mcu_pin_obj_t *mosi =
        validate_obj_is_free_pin_or_none(args[ARG_MOSI].u_obj, ZY_QSTR_MOSI);
    const mcu_pin_obj_t *miso =
        validate_obj_is_free_pin_or_none(args[ARG_MISO].u_obj, ZY_QSTR_MISO);
    busio_spi_obj_t *self = zy_obj_malloc_with_finaliser<busio_spi_obj_t>(&busio_spi_type);
    self->sck = nullptr;
    common_hal_busio_spi_construct(self, clock, mosi, miso, args[ARG_half_duplex].u_bool);
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t busio_spi_deinit(zy_obj_t self_in) {
    common_hal_busio_spi_deinit(native_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_spi_deinit_obj, busio_spi_deinit);

static zy_obj_t busio_spi___enter__(zy_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_spi___enter___obj, busio_spi___enter__);

static zy_obj_t busio_spi___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    return busio_spi_deinit(args[0]);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_spi___exit___obj, 4, 4, busio_spi___exit__);

static zy_obj_t busio_spi_configure(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_baudrate, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 100000}},
        {ZY_QSTR_polarity, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_phase, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_bits, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked_self(pos_args[0]);
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                     args);
    uint8_t polarity =
        (uint8_t)zy_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, ZY_QSTR_polarity);
    uint8_t phase = (uint8_t)zy_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, ZY_QSTR_phase);
    uint8_t bits = (uint8_t)zy_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, ZY_QSTR_bits);
    zy_int_t baudrate = args[ARG_baudrate].u_int;
    if (baudrate < 1) {
        zy_arg_error_invalid(ZY_QSTR_baudrate);
    }
    common_hal_busio_spi_configure(self, (uint32_t)baudrate, polarity, phase, bits);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_configure);

// try_lock works even on a deinitialised bus.
static zy_obj_t busio_spi_try_lock(zy_obj_t self_in) {
    return zy_obj_new_bool(common_hal_busio_spi_try_lock(native_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_try_lock);

static zy_obj_t busio_spi_unlock(zy_obj_t self_in) {
    common_hal_busio_spi_unlock(live_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_unlock);

static zy_obj_t busio_spi_write(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    busio_spi_obj_t *self = locked_self(pos_args[0]);
    bus_buffer_args_t a =
        bus_parse_buffer_args(n_args, pos_args, kw_args, false, ZY_BUFFER_READ, false);
    check_ok(common_hal_busio_spi_write(self, a.buf.data, a.buf.len));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_write);

static zy_obj_t busio_spi_readinto(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    busio_spi_obj_t *self = locked_self(pos_args[0]);
    bus_buffer_args_t a =
        bus_parse_buffer_args(n_args, pos_args, kw_args, false, ZY_BUFFER_WRITE, true);
    check_ok(common_hal_busio_spi_read(self, a.buf.data, a.buf.len,
                                       (uint8_t)(a.write_value & 0xFF)));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_readinto);

static zy_obj_t busio_spi_write_readinto(size_t n_args, const zy_obj_t *pos_args,
                                         zy_map_t *kw_args) {
    busio_spi_obj_t *self = locked_self(pos_args[0]);
    bus_pair_args_t a = bus_parse_pair_args(n_args, pos_args, kw_args, false);
    if (a.out.len != a.in.len) {
        zy_raise_ValueError(ZY_MSG(buffer_slices_differ));
    }
    check_ok(common_hal_busio_spi_transfer(self, a.out.data, a.in.data, a.out.len));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_write_readinto);

static zy_obj_t busio_spi_get_frequency(zy_obj_t self_in) {
    return zy_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_get_frequency);
ZY_DEFINE_CONST_PROPERTY_GETTER(busio_spi_frequency_obj, &busio_spi_get_frequency_obj);

static const zy_rom_map_elem_t busio_spi_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_deinit), ZY_ROM_PTR(&busio_spi_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&busio_spi_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&busio_spi___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&busio_spi___exit___obj)},
    {ZY_ROM_QSTR(ZY_QSTR_configure), ZY_ROM_PTR(&busio_spi_configure_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_try_lock), ZY_ROM_PTR(&busio_spi_try_lock_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unlock), ZY_ROM_PTR(&busio_spi_unlock_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&busio_spi_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&busio_spi_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write_readinto), ZY_ROM_PTR(&busio_spi_write_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_frequency), ZY_ROM_PTR(&busio_spi_frequency_obj)},
};
ZY_DEFINE_CONST_DICT(busio_spi_locals_dict, busio_spi_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(busio_spi_type, ZY_QSTR_SPI, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         busio_spi_make_new, locals_dict, &busio_spi_locals_dict);
