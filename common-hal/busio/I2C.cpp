// The board layer of busio.I2C over the I2C controller driver.

#include "shared-bindings/busio/I2C.h"

#include "peripherals/max32690/i2c.h"
#include "peripherals/max32690/periph.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// One bit per controller in use (both pin pairs of a controller lead to the same one).
uint8_t i2c_active;

constexpr uint8_t EIO = 5;

uint8_t transaction(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out, size_t out_len,
                    uint8_t *in, size_t in_len) {
    mxc_i2c_req_t req = {
        self->i2c_regs, (uint8_t)(address & 0x7F), out, (unsigned)out_len, in, (unsigned)in_len, 0,
        nullptr};
    return MXC_I2C_MasterTransaction(&req) == E_NO_ERROR ? 0 : EIO;
}

} // namespace

void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl,
                                    const mcu_pin_obj_t *sda, uint32_t frequency,
                                    uint32_t timeout) {
    const mxc_i2c_pin_row_t *row = mxc_i2c_pin_lookup(sda, scl);
    if (row == nullptr) {
        raise_ValueError_invalid_pins();
    }
    if (i2c_active & (1u << row->idx)) {
        zy_raise_ValueError_varg(ZY_MSG(q_in_use), (qstr)ZY_QSTR_I2C);
    }
    common_hal_mcu_pin_claim(scl);
    common_hal_mcu_pin_claim(sda);
    mxc_pin_route(scl, row->func);
    mxc_pin_route(sda, row->func);
    self->i2c_id = row->idx;
    self->i2c_regs = MXC_I2C_GET_I2C(row->idx);
    self->scl = scl;
    self->sda = sda;
    self->frequency = frequency;
    self->timeout = timeout; // the controller has no use for it
    self->has_lock = false;
    MXC_I2C_ClearFlags(self->i2c_regs, 0xFFFFFFFFu);
    MXC_I2C_Shutdown(self->i2c_regs);
    MXC_I2C_Init(self->i2c_regs, 1, 0);
    MXC_I2C_SetFrequency(self->i2c_regs, frequency);
    i2c_active |= (uint8_t)(1u << row->idx);
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) {
    return self->sda == nullptr;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return;
    }
    MXC_I2C_Shutdown(self->i2c_regs);
    common_hal_reset_pin(self->scl);
    common_hal_reset_pin(self->sda);
    self->scl = nullptr;
    self->sda = nullptr;
    i2c_active &= (uint8_t) ~(1u << self->i2c_id);
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    mxc_i2c_regs_t *i2c = self->i2c_regs;
    if (!(i2c->ctrl & MXC_I2C_CTRL_EN)) {
        return false;
    }
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, 0xFFFFFFFFu);
    i2c->fifo = (uint32_t)((address & 0x7F) << 1);
    i2c->mstctrl = MXC_I2C_MSTCTRL_START;
    uint32_t flags;
    do {
        flags = i2c->intfl0;
    } while (!(flags & (MXC_I2C_INTFL0_ADDR_ACK | MXC_I2C_INTFL0_ADDR_NACK_ERR)));
    i2c->mstctrl = MXC_I2C_MSTCTRL_STOP;
    while (i2c->status & MXC_I2C_STATUS_BUSY) {
    }
    MXC_I2C_ClearFlags(i2c, 0xFFFFFFFFu);
    return (flags & MXC_I2C_INTFL0_ADDR_ACK) != 0;
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (self->i2c_regs->status & MXC_I2C_STATUS_BUSY) {
        return false;
    }
    self->has_lock = true;
    return true;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
}

uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                                   size_t len) {
    return transaction(self, address, data, len, nullptr, 0);
}

uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data,
                                  size_t len) {
    return transaction(self, address, nullptr, 0, data, len);
}

uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address,
                                        const uint8_t *out_data, size_t out_len, uint8_t *in_data,
                                        size_t in_len) {
    return transaction(self, address, out_data, out_len, in_data, in_len);
}
