// The warnings action lives in the interpreter state (a new interpreter starts with the
// default action).

#include "shared-bindings/warnings/__init__.h"

#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/zystate.h"

static warnings_action_t warnings_action() {
    zy_obj_t action = ZY_STATE_VM(warnings_action);
    return action == ZY_OBJ_NULL ? WARNINGS_DEFAULT
                                 : (warnings_action_t)ZY_OBJ_SMALL_INT_VALUE(action);
}

void shared_module_warnings_simplefilter(warnings_action_t action) {
    ZY_STATE_VM(warnings_action) = ZY_OBJ_NEW_SMALL_INT(action);
}

void shared_module_warnings_warn(zy_obj_t message, zy_obj_t category) {
    switch (warnings_action()) {
    case WARNINGS_IGNORE:
        return;
    case WARNINGS_ERROR:
        nlr_raise(zy_call_function_1(category, message));
    default:
        // "Category: message" on the console; the message is shown as str() shows it.
        zy_printf(&zy_plat_print, "%q: ", (qstr)ZY_OBJ_TO_PTR<zy_obj_type_t>(category)->name);
        zy_obj_print_helper(&zy_plat_print, message, PRINT_STR);
        zy_print_str(&zy_plat_print, "\n");
        return;
    }
}
