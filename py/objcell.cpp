// Cells: the boxes that hold variables shared between a function and the functions defined
// inside it. A cell's content is null while the variable is unbound.

#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/vm.h"

static void cell_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_cell_t *self = ZY_OBJ_TO_PTR<zy_obj_cell_t>(self_in);
    zy_printf(print, "<cell %p ", ZY_OBJ_TO_PTR(self_in));
    if (self->obj == ZY_OBJ_NULL) {
        zy_print_str(print, "(nil)");
    } else {
        zy_obj_print_helper(print, self->obj, PRINT_REPR);
    }
    zy_print_str(print, ">");
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_cell, ZY_QSTR_cell, ZY_TYPE_FLAG_NONE, print, cell_print);

zy_obj_t zy_obj_new_cell(zy_obj_t obj) {
    zy_obj_cell_t *o = zy_obj_malloc<zy_obj_cell_t>(&zy_type_cell);
    o->obj = obj;
    return ZY_OBJ_FROM_PTR(o);
}
