// Raw code objects and making functions and closures from them.

#include "py/emitglue.h"

#include "py/bc.h"
#include "py/compile.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "supervisor/shared/translate/translate.h"

// Fills in raw codes and turns them into function objects. A raw code starts zeroed and reserved,
// and must be given its bytecode and child table before a function can be made from it. The
// closure path builds the plain function first, then wraps it together with its cells.
zy_raw_code_t *zy_emit_glue_new_raw_code() {
    zy_raw_code_t *rc = static_cast<zy_raw_code_t *>(m_malloc0(sizeof(zy_raw_code_t)));
    rc->kind = ZY_CODE_RESERVED;
    return rc;
}

void zy_emit_glue_assign_bytecode(zy_raw_code_t *rc, const uint8_t *code, size_t len,
                                  zy_raw_code_t **children, size_t n_children,
                                  uint16_t scope_flags) {
    rc->kind = ZY_CODE_BYTECODE;
    rc->is_generator = (scope_flags & ZY_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & ZY_SCOPE_FLAG_ASYNC) != 0;
    // Code and child table are kept by pointer, not copied, so both must stay valid while rc is in
    // use.
    rc->fun_data = code;
    rc->fun_data_len = (uint32_t)len;
    rc->children = children;
    rc->n_children = (uint16_t)n_children;
}

zy_obj_t zy_make_function_from_proto_fun(const zy_raw_code_t *rc,
                                         const zy_module_context_t *context,
                                         const zy_obj_t *def_args) {
    zy_assert(rc != nullptr && rc->kind == ZY_CODE_BYTECODE);
    // Argument binding reads exactly the defaults the signature declares: D positional
    // defaults from the tuple and, with DEFKWARGS, the keyword-only defaults dictionary. Code
    // made by the compiler always passes them so; code from a file must too.
    zy_bc_prelude_sig_t sig = {};
    if (rc->fun_data[0] & 0x80) {
        const uint8_t *ip = rc->fun_data;
        zy_bc_prelude_sig_decode(&ip, &sig);
    }
    zy_obj_t pos = def_args == nullptr ? ZY_OBJ_NULL : def_args[0];
    zy_obj_t kw = def_args == nullptr ? ZY_OBJ_NULL : def_args[1];
    size_t n_pos = 0;
    if (pos != ZY_OBJ_NULL) {
        if (!zy_obj_is_exact_type(pos, &zy_type_tuple)) {
            zy_raise_TypeError(ZY_MSG(fun_defaults_mismatch));
        }
        n_pos = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(pos)->len;
    }
    if (n_pos != sig.n_def_pos_args ||
        (kw != ZY_OBJ_NULL && !zy_obj_is_exact_type(kw, &zy_type_dict)) ||
        ((sig.scope_flags & ZY_SCOPE_FLAG_DEFKWARGS) && kw == ZY_OBJ_NULL)) {
        zy_raise_TypeError(ZY_MSG(fun_defaults_mismatch));
    }
    zy_obj_t fun = zy_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    zy_obj_fun_bc_t *f = ZY_OBJ_TO_PTR<zy_obj_fun_bc_t>(fun);
    if (rc->is_async) {
        f->base.type = &zy_type_coro_wrap;
    } else if (rc->is_generator) {
        f->base.type = &zy_type_gen_wrap;
    }
    return fun;
}

zy_obj_t zy_make_closure_from_proto_fun(const zy_raw_code_t *rc, const zy_module_context_t *context,
                                        size_t n_closed_over, const zy_obj_t *args) {
    zy_obj_t fun;
    // For 0x102, args[0] and args[1] are the defaults and the 2 cells are args[2] and args[3]; for
    // 0x002 the cells start at args[0].
    if (n_closed_over & 0x100) {
        fun = zy_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = zy_make_function_from_proto_fun(rc, context, nullptr);
    }
    return zy_obj_new_closure(fun, n_closed_over & 0xff, args);
}
