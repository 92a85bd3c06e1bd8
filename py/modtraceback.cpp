// The traceback module: print_exception and format_exception over the exception printer.

#include "py/compile.h"
#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Output to a file object: each piece goes to its write method as a str.
struct tb_file_printer_t {
    // Slots 0 and 1 take the method and self found by the lookup; slot 2 is refilled with the text
    // of each call.
    zy_obj_t write[3];
};

// Runs once per piece of output, so one traceback can reach the file's write method as many small
// strings. An exception from write unwinds through the exception printer to the handler in
// print_and_restore.
static void tb_file_print_strn(void *data, const char *str, size_t len) {
    tb_file_printer_t *p = static_cast<tb_file_printer_t *>(data);
    p->write[2] = zy_obj_new_str(str, len);
    zy_call_method_n_kw(1, 0, p->write);
}

// Prints inside a handler and puts the saved traceback and chain back on every path.
static void print_and_restore(const zy_print_t *print, zy_obj_t exc, zy_int_t limit,
                              zy_obj_exception_t *native, zy_obj_traceback_t *saved_tb,
                              zy_obj_t saved_cause, zy_obj_t saved_context) {
    nlr_buf_t nlr;
    // nlr_push gives 0 when the handler is set and nonzero when a raise lands here, so ok is false
    // only after a failed print.
    bool ok = nlr_push(&nlr) == 0;
    if (ok) {
        zy_obj_print_exception_with_limit(print, exc, limit);
        nlr_pop();
    }
    // Both outcomes pass through here. The caller's exception object was altered for printing, so
    // its fields must be put back before the error travels on.
    native->traceback = saved_tb;
    native->cause = saved_cause;
    native->context = saved_context;
    if (!ok) {
        nlr_jump(nlr.ret_val);
    }
}

// Shared by both functions; print is where the text goes.
static void traceback_exception_common(bool is_print_exception, const zy_print_t *print,
                                       size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    // These indexes must keep the order of the table below, because the parsed values are read by
    // position.
    enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_exc, ZY_ARG_OBJ | ZY_ARG_REQUIRED, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_value, ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_tb, ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_limit, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_file, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_chain, ZY_ARG_BOOL, {.u_bool = true}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);

    zy_obj_t value = args[ARG_value].u_obj;
    zy_obj_t tb = args[ARG_tb].u_obj;
    // Null means the argument was left out, so an explicit None for tb counts as given. Passing
    // value without tb, or the reverse, raises ValueError.
    if ((value == ZY_OBJ_NULL) != (tb == ZY_OBJ_NULL)) {
        zy_raise_ValueError_varg(ZY_MSG(q_and_q_must_be_given_together), (qstr)ZY_QSTR_value,
                                 (qstr)ZY_QSTR_tb);
    }
    // With value present, the first argument is not looked at any further.
    zy_obj_t exc = value != ZY_OBJ_NULL ? value : args[ARG_exc].u_obj;

    tb_file_printer_t fp;
    zy_print_t file_print = {&fp, tb_file_print_strn};
    zy_obj_t file = args[ARG_file].u_obj;
    if (file != zy_const_none) {
        // Only a file other than None is refused for format_exception, whose text must end up in
        // its own buffer.
        if (!is_print_exception) {
            zy_raise_TypeError_varg(ZY_MSG(unexpected_kwarg_q), (qstr)ZY_QSTR_file);
        }
        zy_load_method_maybe(file, ZY_QSTR_write, fp.write);
        if (fp.write[0] == ZY_OBJ_NULL) {
            zy_raise_OSError(ZY_EOPNOTSUPP);
        }
        print = &file_print;
    }

    if (!zy_obj_is_exception_instance(exc)) {
        zy_raise_TypeError(ZY_MSG(invalid_exception));
    }
    zy_int_t limit = 0;
    bool limit_given = args[ARG_limit].u_obj != zy_const_none;
    if (limit_given) {
        // Converting the limit can raise, so it happens before any field of the exception is
        // changed.
        limit = zy_obj_get_int(args[ARG_limit].u_obj);
    }

    zy_obj_exception_t *native = zy_obj_exception_get_native(exc);
    zy_obj_traceback_t *saved_tb = native->traceback;
    zy_obj_t saved_cause = native->cause;
    zy_obj_t saved_context = native->context;
    // Unlinking cause and context leaves the printer no chained exceptions to follow.
    if (!args[ARG_chain].u_bool) {
        native->cause = ZY_OBJ_NULL;
        native->context = ZY_OBJ_NULL;
    }
    if (tb != ZY_OBJ_NULL) {
        // An explicit limit of 0 asks for no entries; an absent limit prints them all.
        if (tb == zy_const_none || (limit_given && limit == 0)) {
            native->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
        } else if (zy_obj_is_exact_type(tb, &zy_type_traceback)) {
            native->traceback = ZY_OBJ_TO_PTR<zy_obj_traceback_t>(tb);
        } else {
            // This raise bypasses print_and_restore, so the fields are put back by hand; with
            // chain=False, cause and context have already been cleared.
            native->traceback = saved_tb;
            native->cause = saved_cause;
            native->context = saved_context;
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_tb,
                                    (qstr)ZY_QSTR_traceback, (qstr)zy_obj_get_type_qstr(tb));
        }
    }

    print_and_restore(print, exc, limit, native, saved_tb, saved_cause, saved_context);
}

static zy_obj_t traceback_print_exception(size_t n_args, const zy_obj_t *args, zy_map_t *kw) {
    traceback_exception_common(true, &zy_sys_stdout_print, n_args, args, kw);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static zy_obj_t traceback_format_exception(size_t n_args, const zy_obj_t *args, zy_map_t *kw) {
    vstr_t vstr;
    zy_print_t print;
    vstr_init_print(&vstr, 64, &print);
    traceback_exception_common(false, &print, n_args, args, kw);
    // The str is built before vstr_clear, which releases the buffer the text is read from.
    zy_obj_t text = zy_obj_new_str(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    // The list holds the whole text as a single str, not one entry per line.
    return zy_obj_new_list(1, &text);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

static const zy_rom_map_elem_t traceback_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_traceback)},
    {ZY_ROM_QSTR(ZY_QSTR_format_exception), ZY_ROM_PTR(&traceback_format_exception_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_print_exception), ZY_ROM_PTR(&traceback_print_exception_obj)},
};
ZY_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

const zy_obj_module_t zy_module_traceback = {
    {&zy_type_module}, const_cast<zy_obj_dict_t *>(&traceback_module_globals)};
