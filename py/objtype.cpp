// The type of types, the root type `object`, and the staticmethod/classmethod wrappers.
// Python classes (run-time type records) are built on these.

#include "py/runtime.h"
#include "py/mpprint.h"
#include "supervisor/shared/translate/translate.h"

static void type_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_type_t *self = ZY_OBJ_TO_PTR<const zy_obj_type_t>(self_in);
    zy_printf(print, "<class '%q'>", (qstr)self->name);
}

static zy_obj_t type_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    const zy_obj_type_t *self = ZY_OBJ_TO_PTR<const zy_obj_type_t>(self_in);
    if (!ZY_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_create_q_instances), (qstr)self->name);
    }
    return ZY_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_type, ZY_QSTR_type, ZY_TYPE_FLAG_NONE, print, type_print, call,
                         type_call);

static zy_obj_t object_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                const zy_obj_t *args) {
    (void)args;
    zy_arg_check_num(n_args, n_kw, 0, 0, false);
    zy_obj_base_t *o = zy_obj_malloc<zy_obj_base_t>(type);
    return ZY_OBJ_FROM_PTR(o);
}

static void object_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<%q object at %p>", (qstr)zy_obj_get_type_qstr(self_in),
              ZY_OBJ_TO_PTR(self_in));
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_object, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, make_new,
                         object_make_new, print, object_print);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_staticmethod, ZY_QSTR_staticmethod, ZY_TYPE_FLAG_NONE, print,
                         object_print);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_classmethod, ZY_QSTR_classmethod, ZY_TYPE_FLAG_NONE, print,
                         object_print);

// Whether `object` is `classinfo` or derives from it, walking parents (single or tuple).
bool zy_obj_is_subclass_fast(zy_obj_t object, zy_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!zy_obj_is_exact_type(object, &zy_type_type)) {
            return false;
        }
        const zy_obj_type_t *self = ZY_OBJ_TO_PTR<const zy_obj_type_t>(object);
        if (!ZY_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return classinfo == ZY_OBJ_FROM_PTR(&zy_type_object);
        }
        const void *parent = ZY_OBJ_TYPE_GET_SLOT(self, parent);
        if (parent == nullptr) {
            return classinfo == ZY_OBJ_FROM_PTR(&zy_type_object);
        }
        zy_obj_t p = ZY_OBJ_FROM_PTR(parent);
        if (zy_obj_is_exact_type(p, &zy_type_tuple)) {
            const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (zy_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            if (bases->len == 0) {
                return false;
            }
            object = bases->items[bases->len - 1];
        } else {
            object = p;
        }
    }
}

bool zy_obj_instance_is_callable(zy_obj_t self_in) {
    zy_obj_t dest[2];
    zy_load_method_maybe(self_in, ZY_QSTR___call__, dest);
    return dest[0] != ZY_OBJ_NULL;
}
