// busio.UART: argument checks, the stream protocol and the properties over the board layer;
// busio.UART.Parity.

#include "shared-bindings/busio/UART.h"

#include "py/mpprint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/translate/translate.h"

// ---- busio.UART.Parity ----

static void parity_print(const zy_print_t *print, zy_obj_t self, zy_print_kind_t kind) {
    (void)kind;
    const zr_enum_obj_t *member = ZY_OBJ_TO_PTR<zr_enum_obj_t>(self);
    zy_printf(print, "%q.%q.%q.%q", (qstr)ZY_QSTR_busio, (qstr)ZY_QSTR_UART, (qstr)ZY_QSTR_Parity,
              (qstr)member->name);
}

ZR_ENUM_MEMBER(busio_uart_parity_odd_obj, busio_uart_parity_type, BUSIO_UART_PARITY_ODD,
               ZY_QSTR_ODD);
ZR_ENUM_MEMBER(busio_uart_parity_even_obj, busio_uart_parity_type, BUSIO_UART_PARITY_EVEN,
               ZY_QSTR_EVEN);
static const zy_rom_map_elem_t parity_locals_table[] = {
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_ODD, busio_uart_parity_odd_obj),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_EVEN, busio_uart_parity_even_obj),
};
ZY_DEFINE_CONST_DICT(parity_locals_dict, parity_locals_table);
ZR_DEFINE_ENUM_TYPE(busio_uart_parity_type, ZY_QSTR_Parity, parity_print, parity_locals_dict);

// ---- busio.UART ----

namespace {

busio_uart_obj_t *native_self(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<busio_uart_obj_t>(zy_obj_cast_to_native_base(self_in, &busio_uart_type));
}

busio_uart_obj_t *live_self(zy_obj_t self_in) {
    busio_uart_obj_t *self = native_self(self_in);
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// A timeout argument: any number, whose whole part must be 0 to 100.
zy_float_t validate_timeout(zy_obj_t obj) {
    zy_float_t t = zy_obj_get_float(obj);
    zy_int_t whole = (zy_int_t)t;
    zy_arg_validate_int_range(whole, 0, 100, ZY_QSTR_timeout);
    return t;
}

constexpr uint32_t BAUDRATES[] = {9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

} // namespace

static zy_obj_t busio_uart_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const zy_obj_t *all_args) {
    (void)type;
    enum {
        ARG_tx,
        ARG_rx,
        ARG_baudrate,
        ARG_bits,
        ARG_parity,
        ARG_stop,
        ARG_timeout,
        ARG_receiver_buffer_size,
        ARG_rts,
        ARG_cts,
        ARG_rs485_dir,
        ARG_rs485_invert,
    };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_tx, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_rx, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_baudrate, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 9600}},
        {ZY_QSTR_bits, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 8}},
        {ZY_QSTR_parity, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_stop, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 1}},
        {ZY_QSTR_timeout, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NEW_SMALL_INT(1)}},
        {ZY_QSTR_receiver_buffer_size, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 64}},
        {ZY_QSTR_rts, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_cts, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_rs485_dir, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_rs485_invert, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    const mcu_pin_obj_t *rx = validate_obj_is_free_pin_or_none(args[ARG_rx].u_obj, ZY_QSTR_rx);
    const mcu_pin_obj_t *tx = validate_obj_is_free_pin_or_none(args[ARG_tx].u_obj, ZY_QSTR_tx);
    const mcu_pin_obj_t *rts = validate_obj_is_free_pin_or_none(args[ARG_rts].u_obj, ZY_QSTR_rts);
    const mcu_pin_obj_t *cts = validate_obj_is_free_pin_or_none(args[ARG_cts].u_obj, ZY_QSTR_cts);
    const mcu_pin_obj_t *rs485_dir =
        validate_obj_is_free_pin_or_none(args[ARG_rs485_dir].u_obj, ZY_QSTR_rs485_dir);
    // Every pin given must be a different one.
    if (tx != nullptr) {
        if (tx == rx || tx == rts || tx == cts || tx == rs485_dir) {
            raise_ValueError_invalid_pins();
        }
    } else if (rx == nullptr) {
        raise_ValueError_invalid_pins();
    }
    if (rx != nullptr && (rx == rts || rx == cts || rx == rs485_dir)) {
        raise_ValueError_invalid_pins();
    }
    if ((rts != nullptr && (rts == cts || rts == rs485_dir)) ||
        (cts != nullptr && cts == rs485_dir)) {
        raise_ValueError_invalid_pins();
    }
    uint8_t bits = (uint8_t)zy_arg_validate_int_range(args[ARG_bits].u_int, 5, 9, ZY_QSTR_bits);
    busio_uart_parity_t parity = BUSIO_UART_PARITY_NONE;
    zy_obj_t parity_obj = args[ARG_parity].u_obj;
    if (parity_obj == ZY_OBJ_FROM_PTR(&busio_uart_parity_odd_obj)) {
        parity = BUSIO_UART_PARITY_ODD;
    } else if (parity_obj == ZY_OBJ_FROM_PTR(&busio_uart_parity_even_obj)) {
        parity = BUSIO_UART_PARITY_EVEN;
    } else if (parity_obj != zy_const_none) {
        zy_arg_error_invalid(ZY_QSTR_parity);
    }
    uint32_t buffer_size = (uint32_t)zy_arg_validate_int_range(
        args[ARG_receiver_buffer_size].u_int, 1, 65535, ZY_QSTR_receiver_buffer_size);
    uint8_t stop = (uint8_t)zy_arg_validate_int_range(args[ARG_stop].u_int, 1, 2, ZY_QSTR_stop);
    zy_float_t timeout = validate_timeout(args[ARG_timeout].u_obj);
    zy_int_t baudrate = args[ARG_baudrate].u_int;
    if (baudrate < 1) {
        zy_arg_error_invalid(ZY_QSTR_baudrate);
    }
    busio_uart_obj_t *self = zy_obj_malloc_with_finaliser<busio_uart_obj_t>(&busio_uart_type);
    self->uart_id = 0xFF; // deinitialised until the board layer has the UART
    common_hal_busio_uart_construct(self, tx, rx, rts, cts, rs485_dir,
                                    args[ARG_rs485_invert].u_bool, (uint32_t)baudrate, bits, parity,
                                    stop, timeout, buffer_size);
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t busio_uart_deinit(zy_obj_t self_in) {
    common_hal_busio_uart_deinit(native_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_uart_deinit_obj, busio_uart_deinit);

static zy_obj_t busio_uart___enter__(zy_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_uart___enter___obj, busio_uart___enter__);

static zy_obj_t busio_uart___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    return busio_uart_deinit(args[0]);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart___exit___obj, 4, 4, busio_uart___exit__);

// ---- the stream protocol ----

static zy_uint_t busio_uart_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    busio_uart_obj_t *self = live_self(self_in);
    return common_hal_busio_uart_read(self, static_cast<uint8_t *>(buf), size, errcode);
}

static zy_uint_t busio_uart_write(zy_obj_t self_in, const void *buf, zy_uint_t size, int *errcode) {
    busio_uart_obj_t *self = live_self(self_in);
    return common_hal_busio_uart_write(self, static_cast<const uint8_t *>(buf), size, errcode);
}

static zy_uint_t busio_uart_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg,
                                  int *errcode) {
    busio_uart_obj_t *self = live_self(self_in);
    if (request != ZY_STREAM_POLL) {
        *errcode = 22; // EINVAL
        return ZY_STREAM_ERROR;
    }
    zy_uint_t flags = arg;
    zy_uint_t ret = 0;
    if ((flags & ZY_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(self) > 0) {
        ret |= ZY_STREAM_POLL_RD;
    }
    if ((flags & ZY_STREAM_POLL_WR) && common_hal_busio_uart_ready_to_tx(self)) {
        ret |= ZY_STREAM_POLL_WR;
    }
    return ret;
}

static const zy_stream_p_t busio_uart_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = busio_uart_read,
    .write = busio_uart_write,
    .ioctl = busio_uart_ioctl,
    .is_text = 0,
    .pyserial_readinto_compatibility = 1,
    .pyserial_read_compatibility = 1,
    .pyserial_dont_return_none_compatibility = 1,
};

// ---- methods and properties ----

static zy_obj_t busio_uart_reset_input_buffer(zy_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(live_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_input_buffer_obj, busio_uart_reset_input_buffer);

static zy_obj_t busio_uart_get_baudrate(zy_obj_t self_in) {
    return zy_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_baudrate_obj, busio_uart_get_baudrate);

static zy_obj_t busio_uart_set_baudrate(zy_obj_t self_in, zy_obj_t value) {
    busio_uart_obj_t *self = live_self(self_in);
    zy_int_t baud = zy_obj_get_int(value);
    for (uint32_t rate : BAUDRATES) {
        if (baud == (zy_int_t)rate) {
            common_hal_busio_uart_set_baudrate(self, rate);
            return zy_const_none;
        }
    }
    zy_arg_error_invalid(ZY_QSTR_baudrate);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_baudrate_obj, busio_uart_set_baudrate);
ZY_DEFINE_CONST_PROPERTY_GETSET(busio_uart_baudrate_obj, &busio_uart_get_baudrate_obj,
                                &busio_uart_set_baudrate_obj);

static zy_obj_t busio_uart_get_in_waiting(zy_obj_t self_in) {
    return zy_obj_new_int_from_uint(
        common_hal_busio_uart_rx_characters_available(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_in_waiting_obj, busio_uart_get_in_waiting);
ZY_DEFINE_CONST_PROPERTY_GETTER(busio_uart_in_waiting_obj, &busio_uart_get_in_waiting_obj);

static zy_obj_t busio_uart_get_timeout(zy_obj_t self_in) {
    return zy_obj_new_float(common_hal_busio_uart_get_timeout(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(busio_uart_get_timeout_obj, busio_uart_get_timeout);

static zy_obj_t busio_uart_set_timeout(zy_obj_t self_in, zy_obj_t value) {
    busio_uart_obj_t *self = live_self(self_in);
    zy_float_t t = validate_timeout(value);
    // Whole seconds: the fraction is dropped.
    common_hal_busio_uart_set_timeout(self, (zy_float_t)(zy_int_t)t);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(busio_uart_set_timeout_obj, busio_uart_set_timeout);
ZY_DEFINE_CONST_PROPERTY_GETSET(busio_uart_timeout_obj, &busio_uart_get_timeout_obj,
                                &busio_uart_set_timeout_obj);

static const zy_rom_map_elem_t busio_uart_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&busio_uart_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_deinit), ZY_ROM_PTR(&busio_uart_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&busio_uart___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&busio_uart___exit___obj)},
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readline), ZY_ROM_PTR(&zy_stream_unbuffered_readline_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset_input_buffer), ZY_ROM_PTR(&busio_uart_reset_input_buffer_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_baudrate), ZY_ROM_PTR(&busio_uart_baudrate_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_in_waiting), ZY_ROM_PTR(&busio_uart_in_waiting_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_timeout), ZY_ROM_PTR(&busio_uart_timeout_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_Parity), ZY_ROM_PTR(&busio_uart_parity_type)},
};
ZY_DEFINE_CONST_DICT(busio_uart_locals_dict, busio_uart_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(busio_uart_type, ZY_QSTR_UART, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, busio_uart_make_new, protocol, &busio_uart_stream_p, locals_dict,
                         &busio_uart_locals_dict);
