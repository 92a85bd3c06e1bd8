#include "shared-bindings/busio/bus_args.h"

#include "py/runtime.h"

namespace {

constexpr zy_int_t NO_END = 2147483647;

} // namespace

bus_buffer_args_t bus_parse_buffer_args(size_t n_args, const zy_obj_t *pos_args,
                                        zy_map_t *kw_args, bool with_address, unsigned flags,
                                        bool with_write_value) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_address, ZY_ARG_REQUIRED | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_buffer, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_start, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_end, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = NO_END}},
        {ZY_QSTR_write_value, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 0}},
    };
    // Without an address the table starts one entry later; without write_value it ends one
    // entry earlier.
    size_t first = with_address ? 0 : 1;
    size_t count = ZY_ARRAY_SIZE(allowed_args) - first - (with_write_value ? 0 : 1);
    zy_arg_val_t parsed[ZY_ARRAY_SIZE(allowed_args)];
    parsed[ARG_address].u_int = 0;
    parsed[ARG_write_value].u_int = 0;
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, count, allowed_args + first,
                     parsed + first);
    bus_buffer_args_t r;
    r.address = parsed[ARG_address].u_int;
    r.buf = buffer_slice(parsed[ARG_buffer].u_obj, flags, (int32_t)parsed[ARG_start].u_int,
                         (int32_t)parsed[ARG_end].u_int);
    r.write_value = parsed[ARG_write_value].u_int;
    return r;
}

bus_pair_args_t bus_parse_pair_args(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args,
                                    bool with_address) {
    enum { ARG_address, ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_address, ZY_ARG_REQUIRED | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_out_buffer, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_in_buffer, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_out_start, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_out_end, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = NO_END}},
        {ZY_QSTR_in_start, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_in_end, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = NO_END}},
    };
    size_t first = with_address ? 0 : 1;
    zy_arg_val_t parsed[ZY_ARRAY_SIZE(allowed_args)];
    parsed[ARG_address].u_int = 0;
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed_args) - first,
                     allowed_args + first, parsed + first);
    bus_pair_args_t r;
    r.address = parsed[ARG_address].u_int;
    r.out = buffer_slice(parsed[ARG_out].u_obj, ZY_BUFFER_READ, (int32_t)parsed[ARG_out_start].u_int,
                         (int32_t)parsed[ARG_out_end].u_int);
    r.in = buffer_slice(parsed[ARG_in].u_obj, ZY_BUFFER_WRITE, (int32_t)parsed[ARG_in_start].u_int,
                        (int32_t)parsed[ARG_in_end].u_int);
    return r;
}

zy_obj_t bus_i2c_scan(void *bus, bool (*probe)(void *bus, uint8_t address)) {
    zy_obj_t list = zy_obj_new_list(0, nullptr);
    for (int addr = 0x08; addr <= 0x77; addr++) {
        if (probe(bus, (uint8_t)addr)) {
            zy_obj_list_append(list, ZY_OBJ_NEW_SMALL_INT(addr));
        }
    }
    return list;
}
