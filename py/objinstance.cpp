// Instances of Python classes: creation (with __new__ and __init__ and the deferred
// construction of a native part), the generic handlers behind every slot of a class record,
// which find the special method by class lookup or forward to the native part, and attribute
// access with properties, descriptors and __getattr__/__setattr__/__delattr__.

#include "py/methodcache.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/mpprint.h"
#include "py/pystack.h"
#include "py/vm.h"
#include "supervisor/shared/translate/translate.h"

static inline zy_obj_instance_t *instance_of(zy_obj_t o) {
    return ZY_OBJ_TO_PTR<zy_obj_instance_t>(o);
}

static const zy_obj_t native_marker = ZY_ROM_PTR(&zy_native_base_init_wrapper_obj);

void zy_obj_assert_native_inited(zy_obj_t native) {
    if (native == native_marker) {
        zy_raise_NotImplementedError(ZY_MSG(call_super_init_first));
    }
}

// The native part of an instance whose lookup answered with native delegation; raises when
// it has not been constructed.
static zy_obj_t instance_native_part(zy_obj_t self_in) {
    zy_obj_t part = instance_of(self_in)->subobj[0];
    zy_obj_assert_native_inited(part);
    return part;
}

zy_obj_t zy_obj_cast_to_native_base(zy_obj_t self_in, const zy_obj_type_t *native_type) {
    const zy_obj_type_t *self_type = zy_obj_get_type(self_in);
    if (self_type == native_type) {
        return self_in;
    }
    if (!zy_obj_is_subclass_fast(ZY_OBJ_FROM_PTR(self_type), ZY_OBJ_FROM_PTR(native_type))) {
        return ZY_OBJ_NULL;
    }
    // Only a class instance has a separate native part, and only a built-in base other than
    // object can be one (a subclass of one built-in type of another has no native part).
    if (!zy_obj_is_instance(self_in) || !zy_obj_type_is_native(native_type) ||
        native_type == &zy_type_object) {
        return self_in;
    }
    return instance_of(self_in)->subobj[0];
}

// ---- creation ----

zy_obj_instance_t *zy_obj_new_instance(const zy_obj_type_t *cls,
                                       const zy_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t n_native = zy_obj_type_count_native_bases(cls, native_base);
    zy_assert(n_native < 2);
    zy_obj_instance_t *o = zy_obj_malloc_var<zy_obj_instance_t, zy_obj_t>(n_native, cls);
    zy_map_init(&o->members, 0);
    if (n_native > 0) {
        o->subobj[0] = native_marker;
    }
    return o;
}

// Calls a looked-up method (dest[1] set) or plain function with the given arguments.
static zy_obj_t call_found(const zy_obj_t *dest, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    if (dest[1] == ZY_OBJ_NULL) {
        return zy_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return zy_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
}

zy_obj_t zy_obj_instance_make_new(const zy_obj_type_t *self, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args) {
    zy_obj_t fn[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
    class_lookup_data lookup = {ZY_OBJ_NULL, ZY_QSTR___new__, ZY_CLASS_SLOT_OFFSET(make_new), fn,
                                false};
    zy_obj_class_lookup(&lookup, self);

    const zy_obj_type_t *native_base = nullptr;
    zy_obj_t o;
    if (fn[0] == ZY_OBJ_NULL || fn[0] == ZY_OBJ_SENTINEL) {
        // A blank instance; a native base is constructed after __init__ has had the chance to
        // do it through super().__init__().
        o = ZY_OBJ_FROM_PTR(zy_obj_new_instance(self, &native_base));
    } else {
        zy_obj_t cls = ZY_OBJ_FROM_PTR(self);
        o = zy_call_method_self_n_kw(fn[0], cls, n_args, n_kw, args);
        if (zy_obj_get_type(o) != self) {
            return o; // not an instance of this class: __init__ is not run
        }
        zy_obj_type_count_native_bases(self, &native_base);
    }

    fn[0] = fn[1] = ZY_OBJ_NULL;
    lookup = {o, ZY_QSTR___init__, 0, fn, false};
    zy_obj_class_lookup(&lookup, self);
    if (fn[0] != ZY_OBJ_NULL) {
        zy_obj_t ret = call_found(fn, n_args, n_kw, args);
        if (ret != zy_const_none) {
            zy_raise_TypeError_varg(ZY_MSG(init_should_return_none_not_s),
                                    zy_obj_get_type_str(ret));
        }
    }

    if (native_base != nullptr && instance_of(o)->subobj[0] == native_marker) {
        instance_of(o)->subobj[0] =
            ZY_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return o;
}

// Bound to an instance as super().__init__ when the base answering is built in: constructs
// the native part with the call's arguments.
static zy_obj_t native_base_init_wrapper(size_t n_args, const zy_obj_t *args, zy_map_t *kw_args) {
    const zy_obj_type_t *native_base = nullptr;
    if (!zy_obj_is_instance(args[0]) ||
        zy_obj_type_count_native_bases(zy_obj_get_type(args[0]), &native_base) == 0) {
        zy_raise_TypeError(nullptr);
    }
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    const zy_obj_t *flat = args + 1;
    zy_obj_t *copy = nullptr;
    if (n_kw > 0 && reinterpret_cast<const zy_obj_t *>(kw_args->table) != args + n_args) {
        // The keyword pairs must follow the positionals in one array.
        size_t n_words = n_args - 1 + 2 * n_kw;
        copy = static_cast<zy_obj_t *>(zy_pystack_alloc(n_words * sizeof(zy_obj_t)));
        memcpy(copy, args + 1, (n_args - 1) * sizeof(zy_obj_t));
        memcpy(copy + n_args - 1, kw_args->table, 2 * n_kw * sizeof(zy_obj_t));
        flat = copy;
    }
    zy_obj_t part =
        ZY_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, flat);
    if (copy != nullptr) {
        zy_pystack_free(copy);
    }
    instance_of(args[0])->subobj[0] = part;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(zy_native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// ---- special methods ----

// Class lookup of a special method for an instance.
static void lookup_special(zy_obj_t self_in, qstr attr, size_t slot_offset, zy_obj_t *dest) {
    dest[0] = dest[1] = ZY_OBJ_NULL;
    class_lookup_data lookup = {self_in, attr, slot_offset, dest, false};
    zy_obj_class_lookup(&lookup, instance_of(self_in)->base.type);
}

// Whether a native part prints the same for str() as for repr(): not so for exceptions
// (their message) and strings (their text), whose str form stands on its own.
static bool native_print_is_repr(zy_obj_t part) {
    return part != native_marker && !zy_obj_is_native_exception_instance(part) &&
           !zy_obj_is_str_or_bytes(part);
}

void zy_obj_instance_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    zy_obj_t member[2];
    unsigned k = kind & ~PRINT_EXC_SUBCLASS;
    lookup_special(self_in, k == PRINT_STR ? ZY_QSTR___str__ : ZY_QSTR___repr__,
                   ZY_CLASS_SLOT_OFFSET(print), member);
    if (k == PRINT_STR &&
        (member[0] == ZY_OBJ_NULL ||
         (member[0] == ZY_OBJ_SENTINEL && native_print_is_repr(instance_of(self_in)->subobj[0])))) {
        // No __str__ of the class's own: __repr__ speaks for it, and a __repr__ written in
        // Python comes before a native base whose text form is its repr.
        zy_obj_t repr[2];
        lookup_special(self_in, ZY_QSTR___repr__,
                       member[0] == ZY_OBJ_NULL ? 0 : ZY_CLASS_SLOT_OFFSET(print), repr);
        if (repr[0] != ZY_OBJ_NULL) {
            member[0] = repr[0];
            member[1] = repr[1];
        }
    }
    if (member[0] == ZY_OBJ_SENTINEL) {
        zy_obj_t part = instance_native_part(self_in);
        if (zy_obj_is_native_exception_instance(part)) {
            // The exception prints its message; the name printed is the subclass's.
            if (k == PRINT_REPR || k == PRINT_EXC) {
                zy_printf(print, "%q", (qstr)instance_of(self_in)->base.type->name);
            }
            zy_obj_print_helper(print, part, (zy_print_kind_t)(kind | PRINT_EXC_SUBCLASS));
        } else {
            zy_obj_print_helper(print, part, kind);
        }
        return;
    }
    if (member[0] != ZY_OBJ_NULL) {
        zy_obj_t r = member[1] == ZY_OBJ_NULL ? zy_call_function_1(member[0], self_in)
                                              : zy_call_method_n_kw(0, 0, member);
        zy_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    zy_printf(print, "<%q object at %p>", (qstr)instance_of(self_in)->base.type->name,
              ZY_OBJ_TO_PTR(self_in));
}

zy_obj_t zy_obj_instance_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    zy_obj_t member[2];
    lookup_special(self_in, ZY_QSTR___call__, ZY_CLASS_SLOT_OFFSET(call), member);
    if (member[0] == ZY_OBJ_NULL) {
        zy_raise_TypeError_varg(ZY_MSG(s_object_not_callable), zy_obj_get_type_str(self_in));
    }
    if (member[0] == ZY_OBJ_SENTINEL) {
        return zy_call_function_n_kw(instance_native_part(self_in), n_args, n_kw, args);
    }
    return call_found(member, n_args, n_kw, args);
}

bool zy_obj_instance_is_callable(zy_obj_t self_in) {
    zy_obj_t member[2];
    lookup_special(self_in, ZY_QSTR___call__, ZY_CLASS_SLOT_OFFSET(call), member);
    return member[0] != ZY_OBJ_NULL;
}

// Calls a special method found for an instance with the instance and n more arguments.
static zy_obj_t call_special(zy_obj_t *member, zy_obj_t self_in, size_t n_args,
                             const zy_obj_t *args) {
    if (member[1] == ZY_OBJ_NULL) {
        member[1] = self_in; // a method stored unbound still gets the instance
    }
    return zy_call_method_self_n_kw(member[0], member[1], n_args, 0, args);
}

zy_obj_t zy_obj_instance_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_t member[2];
    lookup_special(self_in, zy_unary_op_method_name[op], ZY_CLASS_SLOT_OFFSET(unary_op), member);
    if (member[0] == ZY_OBJ_SENTINEL) {
        return zy_unary_op(op, instance_native_part(self_in));
    }
    if (member[0] == zy_const_none && op == ZY_UNARY_OP_HASH) {
        return ZY_OBJ_NULL; // __hash__ = None: unhashable
    }
    if (member[0] != ZY_OBJ_NULL) {
        zy_obj_t val = call_special(member, self_in, 0, nullptr);
        if (op == ZY_UNARY_OP_HASH) {
            val = ZY_OBJ_NEW_SMALL_INT(zy_obj_get_int_truncated(val));
        } else if (op == ZY_UNARY_OP_INT_MAYBE && !zy_obj_is_int(val)) {
            zy_raise_TypeError(nullptr);
        }
        return val;
    }
    if (op == ZY_UNARY_OP_HASH) {
        // A class that defines equality but not a hash is unhashable; otherwise objects hash
        // by identity.
        lookup_special(self_in, ZY_QSTR___eq__, 0, member);
        if (member[0] == ZY_OBJ_NULL) {
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self_in);
        }
    }
    return ZY_OBJ_NULL;
}

zy_obj_t zy_obj_instance_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_obj_t member[2];
    lookup_special(lhs_in, zy_binary_op_method_name[op], ZY_CLASS_SLOT_OFFSET(binary_op), member);
    zy_obj_t res;
    if (member[0] == ZY_OBJ_SENTINEL) {
        // The native type's own operation on the native part; NULL lets the runtime go on
        // with its fallbacks.
        zy_obj_t part = instance_native_part(lhs_in);
        const zy_obj_type_t *type = zy_obj_get_type(part);
        if (op == ZY_BINARY_OP_EQUAL || op == ZY_BINARY_OP_NOT_EQUAL) {
            return zy_obj_equal_not_equal(op, part, rhs_in);
        }
        if (!ZY_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            return ZY_OBJ_NULL;
        }
        res = ZY_OBJ_TYPE_GET_SLOT(type, binary_op)(op, part, rhs_in);
        if (res == part && part != rhs_in) {
            return lhs_in; // an in-place operation keeps the object, which is the instance
        }
    } else if (member[0] != ZY_OBJ_NULL) {
        res = call_special(member, lhs_in, 1, &rhs_in);
        if (op == ZY_BINARY_OP_CONTAINS) {
            res = zy_obj_new_bool(zy_obj_is_true(res));
        }
    } else {
        return ZY_OBJ_NULL;
    }
    return res == zy_const_notimplemented ? ZY_OBJ_NULL : res;
}

zy_obj_t zy_obj_instance_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    zy_obj_t member[2];
    qstr attr = value == ZY_OBJ_SENTINEL ? ZY_QSTR___getitem__
                : value == ZY_OBJ_NULL   ? ZY_QSTR___delitem__
                                         : ZY_QSTR___setitem__;
    lookup_special(self_in, attr, ZY_CLASS_SLOT_OFFSET(subscr), member);
    if (member[0] == ZY_OBJ_SENTINEL) {
        // Native handlers work on their own record, so they get the native part.
        zy_obj_t part = instance_native_part(self_in);
        return ZY_OBJ_TYPE_GET_SLOT(zy_obj_get_type(part), subscr)(part, index, value);
    }
    if (member[0] == ZY_OBJ_NULL) {
        return ZY_OBJ_NULL;
    }
    zy_obj_t args[2] = {index, value};
    bool is_store = value != ZY_OBJ_SENTINEL && value != ZY_OBJ_NULL;
    zy_obj_t ret = call_special(member, self_in, is_store ? 2 : 1, args);
    return value == ZY_OBJ_SENTINEL ? ret : zy_const_none;
}

zy_obj_t zy_obj_instance_getiter(zy_obj_t self_in, zy_obj_iter_buf_t *iter_buf) {
    zy_obj_t member[2];
    lookup_special(self_in, ZY_QSTR___iter__, ZY_CLASS_SLOT_OFFSET(iter), member);
    if (member[0] == ZY_OBJ_NULL) {
        return ZY_OBJ_NULL;
    }
    if (member[0] != ZY_OBJ_SENTINEL) {
        return call_special(member, self_in, 0, nullptr);
    }
    zy_obj_t part = instance_native_part(self_in);
    const zy_obj_type_t *type = zy_obj_get_type(part);
    unsigned kind = type->flags & ZY_TYPE_FLAG_ITER_MASK;
    if (kind == ZY_TYPE_FLAG_ITER_IS_ITERNEXT || kind == ZY_TYPE_FLAG_ITER_IS_STREAM) {
        return part;
    }
    if (iter_buf == nullptr) {
        iter_buf = zy_obj_malloc<zy_obj_iter_buf_t>(&zy_type_polymorph_iter);
    }
    zy_getiter_fun_t getiter = kind == ZY_TYPE_FLAG_ITER_IS_CUSTOM
                                   ? ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iter_custom->getiter
                                   : ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).getiter;
    return getiter(part, iter_buf);
}

int zy_obj_instance_get_buffer(zy_obj_t self_in, zy_buffer_info_t *bufinfo, zy_uint_t flags) {
    zy_obj_t member[2];
    lookup_special(self_in, ZY_QSTR_, ZY_CLASS_SLOT_OFFSET(buffer), member);
    if (member[0] != ZY_OBJ_SENTINEL) {
        return 1; // Python classes cannot provide a buffer of their own
    }
    zy_obj_t part = instance_native_part(self_in);
    return ZY_OBJ_TYPE_GET_SLOT(zy_obj_get_type(part), buffer)(part, bufinfo, flags);
}

// ---- attributes ----

// Names that are never handed to __getattr__: it would otherwise be asked for the hooks of
// the very machinery that calls it.
static bool attr_skips_getattr(qstr attr) {
    switch (attr) {
    case ZY_QSTR___getattr__:
    case ZY_QSTR___delete__:
    case ZY_QSTR___get__:
    case ZY_QSTR___set__:
    case ZY_QSTR___delattr__:
    case ZY_QSTR___set_name__:
    case ZY_QSTR___setattr__:
        return true;
    default:
        return false;
    }
}

static void instance_load_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    zy_obj_instance_t *self = instance_of(self_in);
    zy_map_elem_t *elem = zy_map_lookup(&self->members, ZY_OBJ_NEW_QSTR(attr), ZY_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == ZY_QSTR___dict__) {
        // A read-only copy: stores into it do not reach the instance.
        zy_obj_dict_t view = {{&zy_type_dict}, self->members};
        dest[0] = zy_obj_dict_copy(ZY_OBJ_FROM_PTR(&view));
        ZY_OBJ_TO_PTR<zy_obj_dict_t>(dest[0])->map.is_fixed = 1;
        return;
    }
    class_lookup_data lookup = {self_in, attr, 0, dest, false};
    zy_obj_class_lookup(&lookup, self->base.type);
    zy_obj_t member = dest[0];
    if (member == ZY_OBJ_NULL) {
        if (attr_skips_getattr(attr)) {
            return;
        }
        zy_obj_t getattr[3];
        zy_load_method_maybe(self_in, ZY_QSTR___getattr__, getattr);
        if (getattr[0] != ZY_OBJ_NULL) {
            getattr[2] = ZY_OBJ_NEW_QSTR(attr);
            dest[0] = zy_call_method_n_kw(1, 0, getattr);
        }
        return;
    }
    if (!(self->base.type->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        return;
    }
    if (zy_obj_is_exact_type(member, &zy_type_property)) {
        size_t n;
        const zy_obj_t *proxy = zy_obj_property_get(member, &n);
        if (proxy[0] == zy_const_none) {
            zy_raise_AttributeError(ZY_MSG(unreadable_attribute));
        }
        dest[0] = zy_call_function_1(proxy[0], self_in);
        return;
    }
    zy_obj_t get[4];
    zy_load_method_maybe(member, ZY_QSTR___get__, get);
    if (get[0] != ZY_OBJ_NULL) {
        get[2] = self_in;
        get[3] = ZY_OBJ_FROM_PTR(self->base.type);
        dest[0] = zy_call_method_n_kw(2, 0, get);
        dest[1] = ZY_OBJ_NULL;
    }
}

// Store (value given) or delete (value NULL); false when the attribute cannot be changed.
static bool instance_store_attr(zy_obj_t self_in, qstr attr, zy_obj_t value) {
    zy_obj_instance_t *self = instance_of(self_in);
    zy_obj_t key = ZY_OBJ_NEW_QSTR(attr);
    bool classes_lack_attr = false;
    if (self->base.type->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        zy_obj_t member[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
        class_lookup_data lookup = {self_in, attr, 0, member, false};
        zy_obj_class_lookup(&lookup, self->base.type);
        if (member[0] != ZY_OBJ_NULL && zy_obj_is_exact_type(member[0], &zy_type_property)) {
            size_t n;
            const zy_obj_t *proxy = zy_obj_property_get(member[0], &n);
            size_t which = value == ZY_OBJ_NULL ? 2 : 1;
            if (n <= which || proxy[which] == zy_const_none) {
                return false;
            }
            if (value == ZY_OBJ_NULL) {
                zy_call_function_1(proxy[2], self_in);
            } else {
                zy_call_function_2(proxy[1], self_in, value);
            }
            return true;
        }
        if (member[0] != ZY_OBJ_NULL) {
            zy_obj_t meth[4];
            zy_load_method_maybe(member[0],
                                 value == ZY_OBJ_NULL ? ZY_QSTR___delete__ : ZY_QSTR___set__, meth);
            if (meth[0] != ZY_OBJ_NULL) {
                meth[2] = self_in;
                meth[3] = value;
                zy_call_method_n_kw(value == ZY_OBJ_NULL ? 1 : 2, 0, meth);
                return true;
            }
        }
        zy_obj_t hook[4];
        zy_load_method_maybe(
            self_in, value == ZY_OBJ_NULL ? ZY_QSTR___delattr__ : ZY_QSTR___setattr__, hook);
        if (hook[0] != ZY_OBJ_NULL) {
            hook[2] = key;
            hook[3] = value;
            zy_call_method_n_kw(value == ZY_OBJ_NULL ? 1 : 2, 0, hook);
            return true;
        }
        classes_lack_attr = member[0] == ZY_OBJ_NULL;
    }
    if (value == ZY_OBJ_NULL) {
        return zy_map_lookup(&self->members, key, ZY_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
    }
    zy_map_lookup(&self->members, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    if (classes_lack_attr) {
        zy_instance_store_cache_fill(self->base.type, attr);
    }
    return true;
}

void zy_obj_instance_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] == ZY_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else if (instance_store_attr(self_in, attr, dest[1])) {
        dest[0] = ZY_OBJ_NULL;
    }
}
