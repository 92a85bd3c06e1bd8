// super(type, obj): attribute loads that search the bases of type on behalf of obj, and the
// super-method lookup of the interpreter, which does the same on a record on the stack.

#include "py/objtype.h"
#include "py/runtime.h"
#include "py/mpprint.h"
#include "py/vm_ops.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t super_make_new(const zy_obj_type_t *type_in, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    // The compiler turns super() into super(__class__, first parameter).
    zy_arg_check_num(n_args, n_kw, 2, 2, false);
    if (!zy_obj_is_exact_type(args[0], &zy_type_type)) {
        zy_raise_TypeError(ZY_MSG(super_arg1_must_be_type));
    }
    zy_obj_t tested = args[1];
    if (!zy_obj_is_exact_type(tested, &zy_type_type)) {
        tested = ZY_OBJ_FROM_PTR(zy_obj_get_type(tested));
    }
    if (!zy_obj_is_subclass_fast(tested, args[0])) {
        zy_raise_TypeError(nullptr);
    }
    zy_obj_super_t *o = zy_obj_malloc<zy_obj_super_t>(type_in);
    o->type = args[0];
    o->obj = args[1];
    return ZY_OBJ_FROM_PTR(o);
}

static void super_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_super_t *self = ZY_OBJ_TO_PTR<zy_obj_super_t>(self_in);
    zy_print_str(print, "<super: ");
    zy_obj_print_helper(print, self->type, PRINT_STR);
    zy_print_str(print, ", ");
    zy_obj_print_helper(print, self->obj, PRINT_STR);
    zy_print_str(print, ">");
}

static void super_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // stores and deletes are not supported
    }
    zy_obj_super_t *self = ZY_OBJ_TO_PTR<zy_obj_super_t>(self_in);
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<const zy_obj_type_t>(self->type);
    // __init__ may be answered by a built-in base's constructor: the native part is then
    // built through the init wrapper.
    class_lookup_data lookup = {self->obj, attr,
                                attr == ZY_QSTR___init__ ? ZY_CLASS_SLOT_OFFSET(make_new) : 0, dest,
                                false};
    const void *parent = ZY_OBJ_TYPE_GET_SLOT_OR_NULL(type, parent);
    if (parent == nullptr) {
        // no bases: only object's dictionary below
    } else if (static_cast<const zy_obj_base_t *>(parent)->type == &zy_type_tuple) {
        const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
        for (size_t i = 0; i < bases->len && dest[0] == ZY_OBJ_NULL; i++) {
            const zy_obj_type_t *b = ZY_OBJ_TO_PTR<const zy_obj_type_t>(bases->items[i]);
            if (b != &zy_type_object) {
                zy_obj_class_lookup(&lookup, b);
            }
        }
    } else if (parent != &zy_type_object) {
        zy_obj_class_lookup(&lookup, static_cast<const zy_obj_type_t *>(parent));
    }

    if (dest[0] == ZY_OBJ_SENTINEL) {
        dest[0] = ZY_OBJ_FROM_PTR(&zy_native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] != ZY_OBJ_NULL) {
        zy_obj_t member = dest[0];
        if (zy_obj_is_exact_type(member, &zy_type_property)) {
            size_t n;
            const zy_obj_t *proxy = zy_obj_property_get(member, &n);
            if (proxy[0] == zy_const_none) {
                zy_raise_AttributeError(ZY_MSG(unreadable_attribute));
            }
            dest[0] = zy_call_function_1(proxy[0], self->obj);
            return;
        }
        zy_obj_t get[4];
        zy_load_method_maybe(member, ZY_QSTR___get__, get);
        if (get[0] != ZY_OBJ_NULL) {
            get[2] = self->obj;
            get[3] = ZY_OBJ_FROM_PTR(zy_obj_get_type(self->obj));
            dest[0] = zy_call_method_n_kw(2, 0, get);
            dest[1] = ZY_OBJ_NULL;
        }
        return;
    }
    // object never stands in for a native slot, so its own dictionary is searched plainly.
    lookup.slot_offset = 0;
    zy_obj_class_lookup(&lookup, &zy_type_object);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_super, ZY_QSTR_super, ZY_TYPE_FLAG_NONE, make_new, super_make_new,
                         print, super_print, attr, super_attr);

void zy_load_super_method(qstr attr, zy_obj_t *dest) {
    // The class comes from the stack (the __class__ cell for compiled code): the lookup reads it
    // as a type record.
    if (!zy_obj_is_exact_type(dest[1], &zy_type_type)) {
        zy_raise_TypeError(ZY_MSG(super_arg1_must_be_type));
    }
    zy_obj_super_t super = {{&zy_type_super}, dest[1], dest[2]};
    zy_load_method(ZY_OBJ_FROM_PTR(&super), attr, dest);
}
