// The digital-I/O protocol: see DigitalInOutProtocol.h.

#include "shared-bindings/digitalio/DigitalInOutProtocol.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// True when obj has the member attr. A property declared by the object's class counts without
// its getter being run: a getter may rightly refuse in the current direction (as DigitalInOut's
// drive_mode does on an input), and the member is there all the same.
bool has_member(zy_obj_t obj, qstr attr) {
    zy_obj_t dest[2];
    if (zy_obj_is_instance(obj)) {
        zy_obj_instance_t *instance = ZY_OBJ_TO_PTR<zy_obj_instance_t>(obj);
        if (zy_map_lookup(&instance->members, ZY_OBJ_NEW_QSTR(attr), ZY_MAP_LOOKUP) != nullptr) {
            return true;
        }
        zy_load_method_protected(ZY_OBJ_FROM_PTR(zy_obj_get_type(obj)), attr, dest, false);
        if (dest[0] != ZY_OBJ_NULL) {
            return true;
        }
    }
    // Members made on demand (__getattr__, native attribute handlers).
    zy_load_method_protected(obj, attr, dest, false);
    return dest[0] != ZY_OBJ_NULL;
}

// The eight members a line object needs, in the order they are checked.
constexpr uint16_t required_members[] = {
    ZY_QSTR_deinit,    ZY_QSTR_switch_to_input, ZY_QSTR_switch_to_output, ZY_QSTR_deinited,
    ZY_QSTR_direction, ZY_QSTR_value,           ZY_QSTR_drive_mode,       ZY_QSTR_pull,
};

// Sets up the DigitalInOut record at self (its type already set) for pin; false when the pad
// cannot be configured.
bool construct_for_pin(digitalio_digitalinout_obj_t *self, const mcu_pin_obj_t *pin) {
    self->pin = nullptr;
    return common_hal_digitalio_digitalinout_construct(self, pin) == DIGITALINOUT_OK;
}

} // namespace

const digitalinout_p_t *digitalinout_get_protocol(zy_obj_t obj) {
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    if (!ZY_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    // Every protocol record starts with its 16-bit name.
    const digitalinout_p_t *p =
        static_cast<const digitalinout_p_t *>(ZY_OBJ_TYPE_GET_SLOT(type, protocol));
    if (p == nullptr || p->name != ZY_QSTR_DigitalInOut) {
        return nullptr;
    }
    return p;
}

zy_obj_t digitalinout_protocol_from_pin(zy_obj_t obj, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin) {
    *out_owns_pin = false;
    if (obj == zy_const_none && allow_none) {
        return zy_const_none;
    }
    if (zy_obj_is_exact_type(obj, &mcu_pin_type)) {
        const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
        digitalio_digitalinout_obj_t *self;
        if (use_port_allocation) {
            self = static_cast<digitalio_digitalinout_obj_t *>(
                port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
            if (self == nullptr) {
                m_malloc_fail(sizeof(digitalio_digitalinout_obj_t));
            }
            self->base.type = &digitalio_digitalinout_type;
            if (!construct_for_pin(self, pin)) {
                port_free(self);
                zy_raise_ValueError_varg(ZY_MSG(q_in_use), arg_name);
            }
        } else {
            self = zy_obj_malloc_with_finaliser<digitalio_digitalinout_obj_t>(
                &digitalio_digitalinout_type);
            if (!construct_for_pin(self, pin)) {
                zy_raise_ValueError_varg(ZY_MSG(q_in_use), arg_name);
            }
        }
        *out_owns_pin = true;
        return ZY_OBJ_FROM_PTR(self);
    }
    if (digitalinout_get_protocol(obj) != nullptr) {
        return obj;
    }
    for (uint16_t member : required_members) {
        if (!has_member(obj, member)) {
            zy_raise_TypeError_varg(ZY_MSG(q_has_no_member_q), arg_name, (qstr)member);
        }
    }
    return obj;
}

void digitalinout_protocol_deinit(zy_obj_t obj) {
    const digitalinout_p_t *p = digitalinout_get_protocol(obj);
    if (p != nullptr) {
        p->deinit(obj);
        return;
    }
    zy_obj_t dest[2];
    zy_load_method_maybe(obj, ZY_QSTR_deinit, dest);
    if (dest[0] != ZY_OBJ_NULL) {
        zy_call_method_n_kw(0, 0, dest);
    }
}

digitalinout_result_t digitalinout_protocol_switch_to_input(zy_obj_t obj, digitalio_pull_t pull) {
    const digitalinout_p_t *p = digitalinout_get_protocol(obj);
    if (p != nullptr) {
        return p->switch_to_input(obj, pull);
    }
    zy_obj_t dest[3];
    zy_load_method_maybe(obj, ZY_QSTR_switch_to_input, dest);
    if (dest[0] == ZY_OBJ_NULL) {
        return DIGITALINOUT_PIN_BUSY;
    }
    dest[2] = digitalio_pull_to_obj(pull);
    zy_call_method_n_kw(1, 0, dest);
    return DIGITALINOUT_OK;
}

digitalinout_result_t digitalinout_protocol_switch_to_output(zy_obj_t obj, bool value,
                                                             digitalio_drive_mode_t drive_mode) {
    const digitalinout_p_t *p = digitalinout_get_protocol(obj);
    if (p != nullptr) {
        return p->switch_to_output(obj, value, drive_mode);
    }
    zy_obj_t dest[4];
    zy_load_method_maybe(obj, ZY_QSTR_switch_to_output, dest);
    if (dest[0] == ZY_OBJ_NULL) {
        zy_raise_TypeError_varg(ZY_MSG(q_has_no_member_q), (qstr)zy_obj_get_type_qstr(obj),
                                (qstr)ZY_QSTR_switch_to_output);
    }
    dest[2] = zy_obj_new_bool(value);
    dest[3] = digitalio_drive_mode_to_obj(drive_mode);
    zy_call_method_n_kw(2, 0, dest);
    return DIGITALINOUT_OK;
}

void digitalinout_protocol_set_value(zy_obj_t obj, bool value) {
    const digitalinout_p_t *p = digitalinout_get_protocol(obj);
    if (p != nullptr) {
        p->set_value(obj, value);
        return;
    }
    zy_store_attr(obj, ZY_QSTR_value, zy_obj_new_bool(value));
}

void digitalinout_protocol_get_value(zy_obj_t obj, bool *out) {
    const digitalinout_p_t *p = digitalinout_get_protocol(obj);
    if (p != nullptr) {
        *out = p->get_value(obj);
        return;
    }
    *out = zy_obj_is_true(zy_load_attr(obj, ZY_QSTR_value));
}
