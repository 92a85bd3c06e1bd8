// SPI in software over the digital-I/O protocol, most significant bit first. The clock idles
// at the polarity's level; with phase 0 data is sampled on the leading clock edge (MOSI is set
// half a period before it), with phase 1 on the trailing edge.

#include "shared-bindings/bitbangio/SPI.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/translate/translate.h"

namespace {

void wait(bitbangio_spi_obj_t *self) {
    common_hal_mcu_delay_us(self->delay_half);
}

bool line_write(zy_obj_t line, bool value) {
    digitalinout_protocol_set_value(line, value);
    return true;
}

bool sample(bitbangio_spi_obj_t *self) {
    bool v = false;
    digitalinout_protocol_get_value(self->miso, &v);
    return v;
}

// One clock period; returns the MISO level sampled in it when `read`.
bool cycle(bitbangio_spi_obj_t *self, bool read) {
    bool idle = self->polarity;
    bool bit = false;
    if (self->phase) {
        line_write(self->clock, !idle);
        wait(self);
        if (read) {
            bit = sample(self);
        }
        line_write(self->clock, idle);
        wait(self);
    } else {
        wait(self);
        line_write(self->clock, !idle);
        if (read) {
            bit = sample(self);
        }
        wait(self);
        line_write(self->clock, idle);
    }
    return bit;
}

// The byte transfer shared by write, readinto and write_readinto: `out` drives MOSI (from
// write_value for a read), `in` is filled from MISO when not null.
bool transfer_bytes(bitbangio_spi_obj_t *self, const uint8_t *out, uint8_t write_value, uint8_t *in,
                    size_t len) {
    bool reading = in != nullptr;
    if (out == nullptr && self->has_mosi) {
        // A read sets MOSI low once, then to write_value's bits before each cycle.
        if (!line_write(self->mosi, false)) {
            return false;
        }
    }
    for (size_t k = 0; k < len; k++) {
        uint8_t o = out != nullptr ? out[k] : write_value;
        uint8_t b = 0;
        if (out != nullptr) {
            // The first write of the transfer: its failure fails the transfer.
            if (!line_write(self->mosi, (o >> 7) & 1u) && k == 0) {
                return false;
            }
        }
        for (int i = 7; i >= 0; i--) {
            if (out == nullptr && self->has_mosi) {
                line_write(self->mosi, (o >> i) & 1u);
            }
            bool bit = cycle(self, reading);
            b = (uint8_t)(b << 1 | (bit ? 1u : 0u));
            if (out != nullptr && i > 0) {
                line_write(self->mosi, (o >> (i - 1)) & 1u);
            }
        }
        if (reading) {
            in[k] = b;
        }
    }
    return true;
}

void free_line(bitbangio_spi_obj_t *self, zy_obj_t line) {
    digitalinout_protocol_deinit(line);
    if (self->lines_on_port_heap) {
        port_free(ZY_OBJ_TO_PTR<void>(line));
    }
}

} // namespace

void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, zy_obj_t clock, zy_obj_t mosi,
                                           zy_obj_t miso) {
    self->clock = ZY_OBJ_NULL;
    self->mosi = zy_const_none;
    self->miso = zy_const_none;
    self->own_clock = self->own_mosi = self->own_miso = false;
    self->lines_on_port_heap = !gc_alloc_possible() || !gc_ptr_on_heap(self);
    self->delay_half = 5;
    self->polarity = false;
    self->phase = false;
    self->locked = false;
    bool own;
    self->clock =
        digitalinout_protocol_from_pin(clock, ZY_QSTR_clock, false, self->lines_on_port_heap, &own);
    self->own_clock = own;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        self->mosi = digitalinout_protocol_from_pin(mosi, ZY_QSTR_MOSI, true,
                                                    self->lines_on_port_heap, &own);
        self->own_mosi = own;
        self->miso = digitalinout_protocol_from_pin(miso, ZY_QSTR_MISO, true,
                                                    self->lines_on_port_heap, &own);
        self->own_miso = own;
        nlr_pop();
    } else {
        shared_module_bitbangio_spi_deinit(self);
        nlr_jump(nlr.ret_val);
    }
    self->has_mosi = self->mosi != zy_const_none;
    self->has_miso = self->miso != zy_const_none;
    digitalinout_protocol_switch_to_output(self->clock, false, DRIVE_MODE_PUSH_PULL);
    if (self->has_mosi) {
        digitalinout_protocol_switch_to_output(self->mosi, false, DRIVE_MODE_PUSH_PULL);
    }
}

bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self) {
    return self->clock == ZY_OBJ_NULL;
}

void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self) {
    if (shared_module_bitbangio_spi_deinited(self)) {
        return;
    }
    if (self->own_clock) {
        free_line(self, self->clock);
    }
    if (self->own_mosi && self->mosi != zy_const_none) {
        free_line(self, self->mosi);
    }
    if (self->own_miso && self->miso != zy_const_none) {
        free_line(self, self->miso);
    }
    self->clock = ZY_OBJ_NULL;
    self->mosi = zy_const_none;
    self->miso = zy_const_none;
}

void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate,
                                           uint8_t polarity, uint8_t phase, uint8_t bits) {
    (void)bits; // checked, but every transfer is in bytes
    self->delay_half = 500000 / baudrate + (500000 % baudrate != 0 ? 1 : 0);
    if ((polarity != 0) != self->polarity) {
        self->polarity = polarity != 0;
        line_write(self->clock, self->polarity);
    }
    self->phase = phase != 0;
}

bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self) {
    bool got = false;
    common_hal_mcu_disable_interrupts();
    if (!self->locked) {
        self->locked = true;
        got = true;
    }
    common_hal_mcu_enable_interrupts();
    return got;
}

bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self) {
    return self->locked;
}

void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self) {
    self->locked = false;
}

bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len) {
    if (len == 0) {
        return true;
    }
    if (!self->has_mosi) {
        zy_raise_ValueError_varg(ZY_MSG(no_q_pin), (qstr)ZY_QSTR_MOSI);
    }
    return transfer_bytes(self, data, 0, nullptr, len);
}

bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len,
                                      uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    if (!self->has_miso) {
        zy_raise_ValueError_varg(ZY_MSG(no_q_pin), (qstr)ZY_QSTR_MISO);
    }
    return transfer_bytes(self, nullptr, write_value, data, len);
}

bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *out,
                                          uint8_t *in, size_t len) {
    if (len == 0) {
        return true;
    }
    if (!self->has_mosi) {
        zy_raise_ValueError_varg(ZY_MSG(no_q_pin), (qstr)ZY_QSTR_MOSI);
    }
    if (!self->has_miso) {
        zy_raise_ValueError_varg(ZY_MSG(no_q_pin), (qstr)ZY_QSTR_MISO);
    }
    return transfer_bytes(self, out, 0, in, len);
}
