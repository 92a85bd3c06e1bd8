// The msgpack module: pack and unpack over streams, with the ExtType class for extension
// values. Argument checks live here; the format itself in shared-module/msgpack.

#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/msgpack/ExtType.h"
#include "shared-module/msgpack/__init__.h"
#include "supervisor/shared/translate/translate.h"

// A default or ext_hook handler: None, or something to call.
static zy_obj_t msgpack_validate_handler(zy_obj_t handler, qstr arg_name) {
    if (handler != zy_const_none && !zy_obj_is_callable(handler)) {
        zy_raise_ValueError_varg(ZY_MSG(msgpack_q_must_be_callable), arg_name);
    }
    return handler;
}

static zy_obj_t msgpack_pack(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_obj, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_stream, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_default, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args, args);
    zy_obj_t stream = args[ARG_stream].u_obj;
    zy_get_stream_raise(stream, ZY_STREAM_OP_WRITE);
    zy_obj_t handler = msgpack_validate_handler(args[ARG_default].u_obj, ZY_QSTR_default);
    shared_module_msgpack_pack(args[ARG_obj].u_obj, stream, handler);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

static zy_obj_t msgpack_unpack(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_stream, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_ext_hook, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_use_list, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = true}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args, args);
    zy_obj_t stream = args[ARG_stream].u_obj;
    zy_get_stream_raise(stream, ZY_STREAM_OP_READ);
    zy_obj_t hook = msgpack_validate_handler(args[ARG_ext_hook].u_obj, ZY_QSTR_ext_hook);
    return shared_module_msgpack_unpack(stream, hook, args[ARG_use_list].u_bool);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

static const zy_rom_map_elem_t msgpack_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_msgpack)},
    {ZY_ROM_QSTR(ZY_QSTR_ExtType), ZY_ROM_PTR(&mod_msgpack_exttype_type)},
    {ZY_ROM_QSTR(ZY_QSTR_pack), ZY_ROM_PTR(&msgpack_pack_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unpack), ZY_ROM_PTR(&msgpack_unpack_obj)},
};
static ZY_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

extern const zy_obj_module_t msgpack_module;
const zy_obj_module_t msgpack_module = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&msgpack_module_globals)};
