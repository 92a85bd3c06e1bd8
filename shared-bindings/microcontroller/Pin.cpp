// microcontroller.Pin: printing under the board's name and the pin argument validators.

#include "shared-bindings/microcontroller/Pin.h"

#include "py/mpprint.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"
#include "supervisor/shared/translate/translate.h"

static void mcu_pin_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    const mcu_pin_obj_t *self = ZY_OBJ_TO_PTR<const mcu_pin_obj_t>(self_in);
    qstr name = board_pin_name(self);
    if (name != ZY_QSTRnull) {
        zy_printf(print, "%q.%q", (qstr)ZY_QSTR_board, name);
    } else {
        // Every pad is on the board table; this only guards against a table that lost one.
        zy_printf(print, "<%q P%u_%u>", (qstr)ZY_QSTR_Pin, (unsigned)self->port, mcu_pin_pad(self));
    }
}

ZY_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, ZY_QSTR_Pin, ZY_TYPE_FLAG_NONE, print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(zy_obj_t obj, qstr arg_name) {
    zy_arg_validate_type(obj, &mcu_pin_type, arg_name);
    return ZY_OBJ_TO_PTR<const mcu_pin_obj_t>(obj);
}

void raise_ValueError_pin_in_use(const mcu_pin_obj_t *pin) {
    qstr name = board_pin_name(pin);
    zy_raise_ValueError_varg(ZY_MSG(q_in_use), name != ZY_QSTRnull ? name : (qstr)ZY_QSTR_Pin);
}

const mcu_pin_obj_t *validate_obj_is_free_pin(zy_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    if (!common_hal_mcu_pin_is_free(pin)) {
        raise_ValueError_pin_in_use(pin);
    }
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(zy_obj_t obj, qstr arg_name) {
    if (obj == zy_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void raise_ValueError_invalid_pins() {
    zy_arg_error_invalid(ZY_QSTR_pins);
}
