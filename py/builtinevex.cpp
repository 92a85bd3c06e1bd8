// compile, eval and exec: source text (or a code object) run with chosen globals and locals.

#include "py/compile.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// What compile() returns: the compiled module function, not yet run.
struct zy_obj_code_t {
    zy_obj_base_t base;
    // Set by zy_builtin_compile and called with no arguments by eval_exec.
    zy_obj_t module_fun;
};

// A type with no slots at all (the definition macro needs at least one).
const zy_obj_type_t zy_type_code = {
    {&zy_type_type}, ZY_TYPE_FLAG_NONE, ZY_QSTR_code, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};

// Strings and bytes are read through their own data; any other source must offer a readable
// buffer.
static zy_lexer_t *lexer_for_source(zy_obj_t source, qstr source_name) {
    zy_buffer_info_t bufinfo;
    if (zy_obj_is_qstr(source) || zy_obj_is_str_or_bytes(source)) {
        size_t len;
        const char *s = zy_obj_str_get_data(source, &len);
        return zy_lexer_new_from_str_len(source_name, s, len, 0);
    }
    zy_get_buffer_raise(source, &bufinfo, ZY_BUFFER_READ);
    return zy_lexer_new_from_str_len(source_name, static_cast<const char *>(bufinfo.buf),
                                     bufinfo.len, 0);
}

// Takes source, filename and mode, in that order. Up to three further arguments are accepted but
// not read.
static zy_obj_t zy_builtin_compile(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    size_t len;
    const char *mode =
        zy_obj_str_get_data(zy_arg_validate_type_string(args[2], ZY_QSTR_mode), &len);
    unsigned kind;
    // The length is compared first, so memcmp stays within the string and a longer word such as
    // "execute" does not match.
    if (len == 4 && memcmp(mode, "exec", 4) == 0) {
        kind = ZY_PARSE_FILE_INPUT;
    } else if (len == 4 && memcmp(mode, "eval", 4) == 0) {
        kind = ZY_PARSE_EVAL_INPUT;
    } else if (len == 6 && memcmp(mode, "single", 6) == 0) {
        kind = ZY_PARSE_SINGLE_INPUT;
    } else {
        zy_raise_ValueError(ZY_MSG(bad_compile_mode));
    }
    size_t name_len;
    const char *name =
        zy_obj_str_get_data(zy_arg_validate_type_string(args[1], ZY_QSTR_filename), &name_len);
    zy_lexer_t *lex = lexer_for_source(args[0], qstr_from_strn(name, name_len));
    zy_obj_code_t *code = zy_obj_malloc<zy_obj_code_t>(&zy_type_code);
    // Null globals and locals ask for the compiled function instead of running it.
    code->module_fun = zy_parse_compile_execute(lex, kind, nullptr, nullptr);
    return ZY_OBJ_FROM_PTR(code);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_compile_obj, 3, 6, zy_builtin_compile);

static zy_obj_dict_t *dict_arg(zy_obj_t o) {
    // The test is for the exact type, so an instance of a dict subclass is refused as well.
    if (!zy_obj_is_exact_type(o, &zy_type_dict)) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_globals,
                                (qstr)ZY_QSTR_dict, (qstr)zy_obj_get_type_qstr(o));
    }
    return ZY_OBJ_TO_PTR<zy_obj_dict_t>(o);
}

static zy_obj_t eval_exec(size_t n_args, const zy_obj_t *args, unsigned kind) {
    zy_obj_dict_t *globals = zy_globals_get();
    zy_obj_dict_t *locals = zy_locals_get();
    // Globals given alone serve as locals too, while None counts as not given. With (src, None, d)
    // the current globals stay and d becomes the locals.
    if (n_args >= 2 && args[1] != zy_const_none) {
        globals = locals = dict_arg(args[1]);
    }
    if (n_args >= 3 && args[2] != zy_const_none) {
        locals = dict_arg(args[2]);
    }
    // A code object had its kind fixed by compile(), so kind is not used on this path.
    if (zy_obj_is_exact_type(args[0], &zy_type_code)) {
        // Run with the chosen scope installed, restored on every path.
        nlr_jump_callback_node_globals_locals_t ctx;
        // The caller's scope must be saved before the two set calls replace it, since the callback
        // restores from ctx.
        ctx.globals = zy_globals_get();
        ctx.locals = zy_locals_get();
        zy_globals_set(globals);
        zy_locals_set(locals);
        nlr_push_jump_callback(&ctx.callback, zy_globals_locals_set_from_nlr_jump_callback);
        zy_obj_t fun = ZY_OBJ_TO_PTR<zy_obj_code_t>(args[0])->module_fun;
        if (zy_obj_is_exact_type(fun, &zy_type_fun_bc)) {
            // The code's functions read their globals from its module context (one per
            // compile), so point that at the chosen dictionary.
            const zy_module_context_t *context = ZY_OBJ_TO_PTR<zy_obj_fun_bc_t>(fun)->context;
            // The pointer stays on the chosen dictionary after the return, so functions that the
            // code leaves behind still find their globals there.
            const_cast<zy_module_context_t *>(context)->module.globals = globals;
        }
        zy_obj_t ret = zy_call_function_0(fun);
        // Passing true runs the callback as it is removed, which restores the scope after a normal
        // return; an exception from the call triggers it during the unwind.
        nlr_pop_jump_callback(true);
        return ret;
    }
    zy_lexer_t *lex = lexer_for_source(args[0], ZY_QSTR__lt_string_gt_);
    // Source text is compiled and run in one step, with the chosen scope handed over instead of
    // being installed here.
    return zy_parse_compile_execute(lex, kind, globals, locals);
}

static zy_obj_t zy_builtin_eval(size_t n_args, const zy_obj_t *args) {
    return eval_exec(n_args, args, ZY_PARSE_EVAL_INPUT);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_eval_obj, 1, 3, zy_builtin_eval);

static zy_obj_t zy_builtin_exec(size_t n_args, const zy_obj_t *args) {
    // The result is dropped, so exec returns None even when a code object compiled in "eval" mode
    // yields a value.
    eval_exec(n_args, args, ZY_PARSE_FILE_INPUT);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_exec_obj, 1, 3, zy_builtin_exec);
