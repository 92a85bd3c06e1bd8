// The exit-callback table: one heap array of records, grown by one per registration.

#include "shared-bindings/atexit/__init__.h"

#include "py/gc.h"
#include "py/mpprint.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared/runtime/pyexec.h"

static atexit_callback_t *callback;
static size_t callback_len;

void atexit_reset() {
    // The array lived on the interpreter's heap, which is handed back as a whole.
    callback = nullptr;
    callback_len = 0;
}

void atexit_gc_collect() {
    gc_collect_root(reinterpret_cast<void **>(&callback), 1);
}

void shared_module_atexit_register(zy_obj_t func, size_t n_pos, size_t n_kw, const zy_obj_t *args) {
    size_t n_args = n_pos + 2 * n_kw;
    zy_obj_t *copy = nullptr;
    if (n_args > 0) {
        copy = m_new<zy_obj_t>(n_args);
        for (size_t i = 0; i < n_args; i++) {
            copy[i] = args[i];
        }
    }
    // The new array is filled before it replaces the old one, so a collection during the
    // growth never sees a half-written record.
    callback = m_renew(callback, callback_len + 1);
    callback[callback_len] = {n_pos, n_kw, func, copy};
    callback_len++;
}

void shared_module_atexit_unregister(zy_obj_t func) {
    for (size_t i = 0; i < callback_len; i++) {
        if (callback[i].func == func) {
            callback[i] = {0, 0, zy_const_none, nullptr};
        }
    }
}

__attribute__((weak)) int pyexec_exit_handler(const atexit_callback_t *cb,
                                              pyexec_result_t *result) {
    (void)result;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_call_function_n_kw(cb->func, cb->n_pos, cb->n_kw, cb->args);
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        return 0;
    }
    zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    if (exc == ZY_STATE_VM(zy_reload_exception)) {
        return 0x800; // a reload request
    }
    if (zy_obj_is_exception_instance(exc) && zy_obj_exception_match(exc, &zy_type_SystemExit)) {
        zy_int_t code = 0;
        zy_obj_t value = zy_obj_exception_get_value(exc);
        if (value != zy_const_none && !zy_obj_get_int_maybe(value, &code)) {
            code = 1;
        }
        return 0x100 | (int)(code & 0xFF);
    }
    zy_obj_print_exception(&zy_plat_print, exc);
    if (zy_obj_is_exception_instance(exc) &&
        zy_obj_exception_match(exc, &zy_type_KeyboardInterrupt)) {
        return 130;
    }
    return 1;
}

void shared_module_atexit_execute(pyexec_result_t *result) {
    // A callback may register or unregister others while it runs: the table is read afresh
    // on every step, and only the records present at the start are run.
    for (size_t i = callback_len; i-- > 0;) {
        if (callback == nullptr || i >= callback_len) {
            break;
        }
        atexit_callback_t cb = callback[i];
        if (cb.func == zy_const_none) {
            continue;
        }
        // A handler's own result matters only when it asks for deep sleep: then it replaces
        // the program's whole record; otherwise the record keeps how the program ended.
        pyexec_result_t own = {};
        int ret = pyexec_exit_handler(&cb, result != nullptr ? &own : nullptr);
        if (result != nullptr && (ret & PYEXEC_DEEP_SLEEP)) {
            *result = own;
        }
    }
}
