// property(fget, fset, fdel, doc): the accessor record that instance attribute access runs,
// and its getter/setter/deleter copies.

#include "py/objtype.h"
#include "py/runtime.h"

// Constant properties with fewer than three accessors live in their own linker sections;
// the section bounds tell how many accessors a record has. The references are weak so that
// a build without such properties still links.
extern "C" {
extern const zy_obj_property_getter_t __start_zy_rom_property_getter[] __attribute__((weak));
extern const zy_obj_property_getter_t __stop_zy_rom_property_getter[] __attribute__((weak));
extern const zy_obj_property_getset_t __start_zy_rom_property_getset[] __attribute__((weak));
extern const zy_obj_property_getset_t __stop_zy_rom_property_getset[] __attribute__((weak));
}

static bool in_section(const void *p, const void *start, const void *stop) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return start != nullptr && a >= reinterpret_cast<uintptr_t>(start) &&
           a < reinterpret_cast<uintptr_t>(stop);
}

const zy_obj_t *zy_obj_property_get(zy_obj_t self_in, size_t *n_proxy) {
    const void *p = ZY_OBJ_TO_PTR(self_in);
    if (in_section(p, __start_zy_rom_property_getter, __stop_zy_rom_property_getter)) {
        *n_proxy = 1;
    } else if (in_section(p, __start_zy_rom_property_getset, __stop_zy_rom_property_getset)) {
        *n_proxy = 2;
    } else {
        *n_proxy = 3;
    }
    return ZY_OBJ_TO_PTR<zy_obj_property_t>(self_in)->proxy;
}

static zy_obj_t property_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args) {
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    // The empty name makes the first three positional-only.
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_doc, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all_kw_array(n_args, n_kw, args, ZY_ARRAY_SIZE(allowed), allowed, vals);
    zy_obj_property_t *o = zy_obj_malloc<zy_obj_property_t>(type);
    o->proxy[0] = vals[ARG_fget].u_obj;
    o->proxy[1] = vals[ARG_fset].u_obj;
    o->proxy[2] = vals[ARG_fdel].u_obj;
    return ZY_OBJ_FROM_PTR(o); // the doc string is not kept
}

// A new property equal to self with accessor i replaced.
static zy_obj_t property_with(zy_obj_t self_in, size_t i, zy_obj_t fun) {
    size_t n;
    const zy_obj_t *proxy = zy_obj_property_get(self_in, &n);
    zy_obj_property_t *o = zy_obj_malloc<zy_obj_property_t>(&zy_type_property);
    for (size_t k = 0; k < 3; k++) {
        o->proxy[k] = k < n ? proxy[k] : zy_const_none;
    }
    o->proxy[i] = fun;
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t property_getter(zy_obj_t self_in, zy_obj_t fun) {
    return property_with(self_in, 0, fun);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static zy_obj_t property_setter(zy_obj_t self_in, zy_obj_t fun) {
    return property_with(self_in, 1, fun);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static zy_obj_t property_deleter(zy_obj_t self_in, zy_obj_t fun) {
    return property_with(self_in, 2, fun);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const zy_rom_map_elem_t property_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_getter), ZY_ROM_PTR(&property_getter_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_setter), ZY_ROM_PTR(&property_setter_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_deleter), ZY_ROM_PTR(&property_deleter_obj)},
};
static ZY_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_property, ZY_QSTR_property, ZY_TYPE_FLAG_NONE, make_new,
                         property_make_new, locals_dict, &property_locals_dict);
