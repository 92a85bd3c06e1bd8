// I2C in software over the digital-I/O protocol. The lines are open-drain: "release" writes 1
// (the pull-ups raise the line unless a target holds it low), "low" writes 0. Reading a line
// switches it to an input with pull-up for the read and back to a released output after.

#include "shared-bindings/bitbangio/I2C.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr uint8_t EIO = 5;
constexpr uint8_t ENODEV = 19;

void delay(bitbangio_i2c_obj_t *self) {
    common_hal_mcu_delay_us(self->us_delay);
}

// A line write; false would be a line failure (the protocol's writes report none).
bool line_write(zy_obj_t line, bool value) {
    digitalinout_protocol_set_value(line, value);
    return true;
}

bool released_output(zy_obj_t line) {
    return digitalinout_protocol_switch_to_output(line, true, DRIVE_MODE_OPEN_DRAIN) ==
           DIGITALINOUT_OK;
}

// Releases SCL and waits while a target stretches the clock (holds it low).
bool scl_release(bitbangio_i2c_obj_t *self) {
    if (!line_write(self->scl, true)) {
        return false;
    }
    delay(self);
    if (digitalinout_protocol_switch_to_input(self->scl, PULL_UP) != DIGITALINOUT_OK) {
        return false;
    }
    uint32_t count = self->us_timeout;
    bool high = false;
    for (;;) {
        digitalinout_protocol_get_value(self->scl, &high);
        if (high || count == 0) {
            break;
        }
        common_hal_mcu_delay_us(1);
        count--;
    }
    bool ok = released_output(self->scl);
    if (!high) {
        zy_raise_msg_varg(&zy_type_TimeoutError, ZY_MSG(bus_clock_stretch), (qstr)ZY_QSTR_timeout);
    }
    return ok;
}

bool sda_read(bitbangio_i2c_obj_t *self, bool *bit) {
    if (digitalinout_protocol_switch_to_input(self->sda, PULL_UP) != DIGITALINOUT_OK) {
        return false;
    }
    digitalinout_protocol_get_value(self->sda, bit);
    return released_output(self->sda);
}

bool start(bitbangio_i2c_obj_t *self) {
    if (!line_write(self->sda, true)) {
        return false;
    }
    delay(self);
    if (!scl_release(self) || !line_write(self->sda, false)) {
        return false;
    }
    delay(self);
    return true;
}

bool stop(bitbangio_i2c_obj_t *self) {
    delay(self);
    if (!line_write(self->sda, false)) {
        return false;
    }
    delay(self);
    if (!scl_release(self) || !line_write(self->sda, true)) {
        return false;
    }
    delay(self);
    return true;
}

// 1 when the byte was acknowledged, 0 when not, -1 on a line failure.
int write_byte(bitbangio_i2c_obj_t *self, uint8_t byte) {
    delay(self);
    if (!line_write(self->scl, false)) {
        return -1;
    }
    for (int i = 7; i >= 0; i--) {
        if (!line_write(self->sda, (byte >> i) & 1u)) {
            return -1;
        }
        delay(self);
        if (!scl_release(self) || !line_write(self->scl, false)) {
            return -1;
        }
    }
    if (!line_write(self->sda, true)) {
        return -1;
    }
    delay(self);
    bool nack = true;
    if (!scl_release(self) || !sda_read(self, &nack)) {
        return -1;
    }
    delay(self);
    if (!line_write(self->scl, false)) {
        return -1;
    }
    return nack ? 0 : 1;
}

uint8_t write_bytes(bitbangio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t len,
                    bool send_stop) {
    if (!start(self)) {
        return EIO;
    }
    int ack = write_byte(self, (uint8_t)(address << 1));
    if (ack != 1) {
        stop(self);
        return ack < 0 ? EIO : ENODEV;
    }
    for (size_t k = 0; k < len; k++) {
        if (write_byte(self, data[k]) != 1) {
            stop(self);
            return EIO;
        }
    }
    if (send_stop && !stop(self)) {
        return EIO;
    }
    return 0;
}

zy_obj_t make_line(bitbangio_i2c_obj_t *self, zy_obj_t obj, qstr name, bool *own) {
    return digitalinout_protocol_from_pin(obj, name, false, self->lines_on_port_heap, own);
}

void free_line(bitbangio_i2c_obj_t *self, zy_obj_t line) {
    digitalinout_protocol_deinit(line);
    if (self->lines_on_port_heap) {
        port_free(ZY_OBJ_TO_PTR<void>(line));
    }
}

} // namespace

void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, zy_obj_t scl, zy_obj_t sda,
                                           uint32_t frequency, uint32_t us_timeout) {
    self->us_timeout = us_timeout;
    self->us_delay = frequency > 500000 ? 1 : 500000 / frequency;
    self->locked = false;
    self->own_scl = self->own_sda = false;
    // Lines of a bus that outlives the interpreter cannot live on its heap.
    self->lines_on_port_heap = !gc_alloc_possible() || !gc_ptr_on_heap(self);
    self->sda = ZY_OBJ_NULL;
    self->scl = ZY_OBJ_NULL;
    bool own_scl;
    zy_obj_t scl_line = make_line(self, scl, ZY_QSTR_scl, &own_scl);
    self->scl = scl_line;
    self->own_scl = own_scl;
    bool own_sda;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        self->sda = make_line(self, sda, ZY_QSTR_sda, &own_sda);
        self->own_sda = own_sda;
        nlr_pop();
    } else {
        // The clock line must not stay claimed when the data line is refused.
        shared_module_bitbangio_i2c_deinit(self);
        nlr_jump(nlr.ret_val);
    }
    // A bus that cannot start gives its lines back before the error goes up.
    bool ok;
    if (nlr_push(&nlr) == 0) {
        ok = released_output(self->scl) && released_output(self->sda) && stop(self);
        nlr_pop();
    } else {
        shared_module_bitbangio_i2c_deinit(self);
        nlr_jump(nlr.ret_val);
    }
    if (!ok) {
        shared_module_bitbangio_i2c_deinit(self);
        zy_raise_OSError(EIO);
    }
}

bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self) {
    return self->scl == ZY_OBJ_NULL;
}

void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self) {
    if (shared_module_bitbangio_i2c_deinited(self)) {
        return;
    }
    if (self->own_scl) {
        free_line(self, self->scl);
    }
    if (self->own_sda && self->sda != ZY_OBJ_NULL) {
        free_line(self, self->sda);
    }
    self->scl = ZY_OBJ_NULL;
    self->sda = ZY_OBJ_NULL;
}

bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self) {
    bool got = false;
    common_hal_mcu_disable_interrupts();
    if (!self->locked) {
        self->locked = true;
        got = true;
    }
    common_hal_mcu_enable_interrupts();
    return got;
}

bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self) {
    return self->locked;
}

void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self) {
    self->locked = false;
}

bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t address) {
    if (!start(self)) {
        zy_raise_OSError(EIO);
    }
    int ack = write_byte(self, (uint8_t)((address & 0x7F) << 1));
    if (!stop(self) || ack < 0) {
        zy_raise_OSError(EIO);
    }
    return ack == 1;
}

uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint16_t address,
                                          const uint8_t *data, size_t len, bool send_stop) {
    return write_bytes(self, address, data, len, send_stop);
}

uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint16_t address, uint8_t *data,
                                         size_t len) {
    if (!start(self)) {
        return EIO;
    }
    int ack = write_byte(self, (uint8_t)((address << 1) | 1u));
    if (ack != 1) {
        stop(self);
        return ack < 0 ? EIO : ENODEV;
    }
    for (size_t k = 0; k < len; k++) {
        delay(self);
        if (!line_write(self->scl, false)) {
            stop(self);
            return EIO;
        }
        delay(self);
        uint8_t b = 0;
        for (int i = 0; i < 8; i++) {
            bool bit = false;
            if (!scl_release(self) || !sda_read(self, &bit) || !line_write(self->scl, false)) {
                stop(self);
                return EIO;
            }
            delay(self);
            b = (uint8_t)(b << 1 | (bit ? 1u : 0u));
        }
        data[k] = b;
        // Acknowledge every byte but the last, which tells the target to stop sending.
        if (k + 1 < len && !line_write(self->sda, false)) {
            stop(self);
            return EIO;
        }
        delay(self);
        if (!scl_release(self) || !line_write(self->scl, false) || !line_write(self->sda, true)) {
            stop(self);
            return EIO;
        }
    }
    return stop(self) ? 0 : EIO;
}

uint8_t shared_module_bitbangio_i2c_write_read(bitbangio_i2c_obj_t *self, uint16_t address,
                                               const uint8_t *out_data, size_t out_len,
                                               uint8_t *in_data, size_t in_len) {
    // No STOP between the two: the read starts with a repeated START.
    uint8_t result = write_bytes(self, address, out_data, out_len, false);
    if (result != 0) {
        return result;
    }
    return shared_module_bitbangio_i2c_read(self, address, in_data, in_len);
}
