// Named tuples: namedtuple(name, fields) makes a heap type record whose instances are tuples
// (same layout) that also answer their field names as attributes.

#include "py/mpprint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static const zy_obj_namedtuple_type_t *namedtuple_type_of(zy_obj_t o) {
    return reinterpret_cast<const zy_obj_namedtuple_type_t *>(zy_obj_get_type(o));
}

static size_t namedtuple_find_field(const zy_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return i;
        }
    }
    return (size_t)-1;
}

static void namedtuple_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_namedtuple_type_t *type = namedtuple_type_of(o_in);
    zy_printf(print, "%q", (qstr)type->base.name);
    zy_obj_attrtuple_print_helper(print, type->fields, ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o_in));
}

static void namedtuple_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // store and delete: refused, which the runtime reports as AttributeError
    }
    size_t id = namedtuple_find_field(namedtuple_type_of(self_in), attr);
    if (id != (size_t)-1) {
        dest[0] = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self_in)->items[id];
    }
}

static zy_obj_t namedtuple_make_new(const zy_obj_type_t *type_in, size_t n_args, size_t n_kw,
                                    const zy_obj_t *args) {
    const zy_obj_namedtuple_type_t *type =
        reinterpret_cast<const zy_obj_namedtuple_type_t *>(type_in);
    size_t num_fields = type->n_fields;
    if (n_args + n_kw != num_fields) {
        zy_raise_TypeError_varg(ZY_MSG(function_takes_d_args_d_given), (int)num_fields,
                                (int)(n_args + n_kw));
    }
    // Made as a plain tuple and then given its class, so the items start out null.
    zy_obj_t tuple = zy_obj_new_tuple(num_fields, nullptr);
    if (num_fields == 0) {
        return tuple; // the shared empty tuple: nothing to name
    }
    zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(tuple);
    t->base.type = type_in;
    for (size_t i = 0; i < n_args; i++) {
        t->items[i] = args[i];
    }
    for (size_t i = n_args; i < n_args + 2 * n_kw; i += 2) {
        qstr kw = zy_obj_str_get_qstr(args[i]);
        size_t id = namedtuple_find_field(type, kw);
        if (id == (size_t)-1) {
            zy_raise_TypeError_varg(ZY_MSG(unexpected_kwarg_q), kw);
        }
        if (t->items[id] != ZY_OBJ_NULL) {
            zy_raise_TypeError_varg(ZY_MSG(vm_multiple_values_for_argument_q), kw);
        }
        t->items[id] = args[i + 1];
    }
    return tuple;
}

zy_obj_t zy_obj_new_namedtuple_type(qstr name, size_t n_fields, const zy_obj_t *fields) {
    zy_obj_namedtuple_type_t *o = static_cast<zy_obj_namedtuple_type_t *>(
        m_malloc0(sizeof(zy_obj_namedtuple_type_t) + n_fields * sizeof(qstr)));
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        o->fields[i] = zy_obj_str_get_qstr(fields[i]);
    }
    zy_obj_full_type_t *type = &o->base;
    type->base.type = &zy_type_type;
    type->flags = ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;
    type->name = (uint16_t)name;
    // Slot positions, in the order make_new, print, unary_op, binary_op, attr, subscr, iter,
    // parent; the positions are 1-based indexes into `slots`.
    zy_obj_type_t *t = reinterpret_cast<zy_obj_type_t *>(type);
    t->slot_index_make_new = 1;
    type->slots[0].make_new = namedtuple_make_new;
    t->slot_index_print = 2;
    type->slots[1].print = namedtuple_print;
    t->slot_index_unary_op = 3;
    type->slots[2].unary_op = zy_obj_tuple_unary_op;
    t->slot_index_binary_op = 4;
    type->slots[3].binary_op = zy_obj_tuple_binary_op;
    t->slot_index_attr = 5;
    type->slots[4].attr = namedtuple_attr;
    t->slot_index_subscr = 6;
    type->slots[5].subscr = zy_obj_tuple_subscr;
    t->slot_index_iter = 7;
    type->slots[6].getiter = zy_obj_tuple_getiter;
    t->slot_index_parent = 8;
    type->slots[7].parent = &zy_type_tuple;
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t new_namedtuple_type(zy_obj_t name_in, zy_obj_t fields_in) {
    qstr name = zy_obj_str_get_qstr(name_in);
    size_t n_fields;
    zy_obj_t *fields;
    if (zy_obj_is_str(fields_in)) {
        // Split on whitespace as str.split() does: commas stay part of the names.
        fields_in = zy_obj_str_split(1, &fields_in);
    }
    zy_obj_get_array(fields_in, &n_fields, &fields);
    for (size_t i = 0; i < n_fields; i++) {
        zy_arg_validate_type_string(fields[i], ZY_QSTR_fields);
    }
    return zy_obj_new_namedtuple_type(name, n_fields, fields);
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_namedtuple_obj, new_namedtuple_type);
