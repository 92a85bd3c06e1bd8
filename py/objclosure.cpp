// Calling closures: a function together with the cells of the variables it uses from enclosing
// functions. The cells reach the function as hidden leading positional arguments, which the
// compiler counts among its parameters, so binding needs no special case for them.

#include "py/mpprint.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/vm.h"

// Up to this many argument words (cells, positionals, keyword pairs) are assembled on the
// machine stack; longer argument lists take a heap block for the duration of the call.
#define CLOSURE_STACK_ARGS_MAX (5)

zy_obj_t zy_obj_closure_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    zy_obj_closure_t *self = ZY_OBJ_TO_PTR<zy_obj_closure_t>(self_in);
    size_t n_closed = self->n_closed;
    size_t n_words = n_closed + n_args + 2 * n_kw;
    zy_obj_t local[CLOSURE_STACK_ARGS_MAX];
    zy_obj_t *all = n_words <= CLOSURE_STACK_ARGS_MAX ? local : m_new<zy_obj_t>(n_words);
    memcpy(all, self->closed, n_closed * sizeof(zy_obj_t));
    memcpy(all + n_closed, args, (n_args + 2 * n_kw) * sizeof(zy_obj_t));
    zy_obj_t ret = zy_call_function_n_kw(self->fun, n_closed + n_args, n_kw, all);
    if (all != local) {
        m_free(all);
    }
    return ret;
}

void zy_obj_closure_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // read-only
    }
    zy_obj_closure_t *self = ZY_OBJ_TO_PTR<zy_obj_closure_t>(self_in);
    zy_load_method_maybe(self->fun, attr, dest);
}
