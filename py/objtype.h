#pragma once
// Python classes and their instances, and the types that shape attribute lookup on them:
// `type`, `object`, `super`, `staticmethod`, `classmethod` and `property`.
//
// Design note. A class is a heap type record whose slots all point to the generic instance
// handlers of objinstance.cpp; the class dictionary is its locals_dict and its bases are the
// parent slot (one type, or a tuple of types). Slot positions in a class record are fixed
// (make_new 1 ... buffer 9, locals_dict 10, parent 11, protocol 12), and only the slots used
// are allocated. An instance is {class, member map, native part}: the native part exists only
// when the class derives from exactly one built-in type other than `object`, and it holds the
// init-wrapper marker until that built-in object has been constructed. Special methods are
// found by the one depth-first, left-to-right class lookup, which answers "native delegation"
// (ZY_OBJ_SENTINEL) when a built-in base has the slot that stands in for the method.

#include "py/obj.h"

struct zy_obj_instance_t {
    zy_obj_base_t base;
    zy_map_t members;
    zy_obj_t subobj[]; // zero or one entry: the native part
};

// A lookup of attr along a class and its bases. obj is the instance (or, with is_type, the
// class) the lookup is for, and may be NULL; slot_offset, when not 0, is the byte offset of a
// slot_index_* field naming the native slot that can stand in for the special method.
struct class_lookup_data {
    zy_obj_t obj;
    qstr attr;
    size_t slot_offset;
    zy_obj_t *dest;
    bool is_type;
};

#define ZY_CLASS_SLOT_OFFSET(f) (offsetof(zy_obj_type_t, slot_index_##f))
static_assert(ZY_CLASS_SLOT_OFFSET(make_new) == 8 && ZY_CLASS_SLOT_OFFSET(print) == 9 &&
              ZY_CLASS_SLOT_OFFSET(call) == 10 && ZY_CLASS_SLOT_OFFSET(unary_op) == 11 &&
              ZY_CLASS_SLOT_OFFSET(binary_op) == 12 && ZY_CLASS_SLOT_OFFSET(subscr) == 14 &&
              ZY_CLASS_SLOT_OFFSET(iter) == 15 && ZY_CLASS_SLOT_OFFSET(buffer) == 16);

// A built-in type (not a Python class). Cannot raise.
inline bool zy_obj_type_is_native(const zy_obj_type_t *type) {
    return !(type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE);
}
// An instance of a Python class. Cannot raise.
inline bool zy_obj_is_instance(zy_obj_t o) {
    return zy_obj_is_obj(o) && !zy_obj_type_is_native(ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type);
}

// ---- classes (objtype.cpp) ----

// Enters with dest[0] = dest[1] = NULL; never searches `object`.
void zy_obj_class_lookup(class_lookup_data *lookup, const zy_obj_type_t *type);
// type(name, bases, dict).
zy_obj_t zy_obj_new_type(qstr name, zy_obj_t bases_tuple, zy_obj_t locals_dict);
// Number of built-in bases other than `object` below type; *last receives the last one seen.
size_t zy_obj_type_count_native_bases(const zy_obj_type_t *type, const zy_obj_type_t **last);
// True or False: a is classinfo or derives from it (classinfo a type or a tuple of types).
zy_obj_t zy_obj_is_subclass(zy_obj_t object, zy_obj_t classinfo);

// ---- instances (objinstance.cpp) ----

// A new instance of cls with empty members and, when cls has a native base, the marker as
// its native part; *native_base receives that base or NULL.
zy_obj_instance_t *zy_obj_new_instance(const zy_obj_type_t *cls, const zy_obj_type_t **native_base);
zy_obj_t zy_obj_instance_make_new(const zy_obj_type_t *self, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args);
void zy_obj_instance_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind);
zy_obj_t zy_obj_instance_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args);
zy_obj_t zy_obj_instance_unary_op(zy_unary_op_t op, zy_obj_t self_in);
zy_obj_t zy_obj_instance_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in);
void zy_obj_instance_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest);
zy_obj_t zy_obj_instance_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value);
zy_obj_t zy_obj_instance_getiter(zy_obj_t self_in, zy_obj_iter_buf_t *iter_buf);
int zy_obj_instance_get_buffer(zy_obj_t self_in, zy_buffer_info_t *bufinfo, zy_uint_t flags);
// Raises NotImplementedError when native is the marker of a native part not yet constructed.
void zy_obj_assert_native_inited(zy_obj_t native);

// The marker held by an unconstructed native part; called as a method of the instance it
// constructs that native part.
extern const zy_obj_fun_builtin_var_t zy_native_base_init_wrapper_obj;

// ---- super (objsuper.cpp) ----

struct zy_obj_super_t {
    zy_obj_base_t base;
    zy_obj_t type; // the class whose bases are searched
    zy_obj_t obj;  // the instance or class
};
extern const zy_obj_type_t zy_type_super;

// ---- property (objproperty.cpp) ----

// Properties made at run time always have three accessors (None when absent). Constant
// properties of built-in types may carry fewer: the count is implied by the linker section
// the record lies in, so use the macros below for them.
struct zy_obj_property_t {
    zy_obj_base_t base;
    zy_obj_t proxy[3]; // getter, setter, deleter
};
extern const zy_obj_type_t zy_type_property;
// Accessor array of a property and their number (1, 2 or 3). Cannot raise.
const zy_obj_t *zy_obj_property_get(zy_obj_t self_in, size_t *n_proxy);

struct zy_obj_property_getter_t {
    zy_obj_base_t base;
    zy_obj_t proxy[1];
};
struct zy_obj_property_getset_t {
    zy_obj_base_t base;
    zy_obj_t proxy[2];
};
#define ZY_PROPERTY_SECTION_GETTER "zy_rom_property_getter"
#define ZY_PROPERTY_SECTION_GETSET "zy_rom_property_getset"
#define ZY_DEFINE_CONST_PROPERTY_GETTER(obj_name, getter)                                          \
    __attribute__((section(ZY_PROPERTY_SECTION_GETTER), used))                                     \
    const zy_obj_property_getter_t obj_name = {{&zy_type_property}, {ZY_ROM_PTR(getter)}}
#define ZY_DEFINE_CONST_PROPERTY_GETSET(obj_name, getter, setter)                                  \
    __attribute__((section(ZY_PROPERTY_SECTION_GETSET), used))                                     \
    const zy_obj_property_getset_t obj_name = {{&zy_type_property},                                \
                                               {ZY_ROM_PTR(getter), ZY_ROM_PTR(setter)}}
#define ZY_DEFINE_CONST_PROPERTY_GETSETDEL(obj_name, getter, setter, deleter)                      \
    const zy_obj_property_t obj_name = {                                                           \
        {&zy_type_property}, {ZY_ROM_PTR(getter), ZY_ROM_PTR(setter), ZY_ROM_PTR(deleter)}}
