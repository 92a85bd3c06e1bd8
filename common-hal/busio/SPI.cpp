// The board layer of busio.SPI over the SPI controller driver.

#include "shared-bindings/busio/SPI.h"

#include "peripherals/max32690/periph.h"
#include "peripherals/max32690/spi.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr unsigned INITIAL_HZ = 1000000;

bool transaction(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t out_len,
                 size_t in_len, uint16_t filler) {
    if (out_len == 0 && in_len == 0) {
        return true;
    }
    mxc_spi_req_t req = {};
    req.spi = self->spi_regs;
    req.ss_idx = 0;
    req.ss_deassert = 1;
    req.tx_data = out;
    req.rx_data = in;
    req.tx_len = (unsigned)out_len;
    req.rx_len = (unsigned)in_len;
    req.tx_dummy = filler;
    return MXC_SPI_MasterTransaction(&req) == E_NO_ERROR;
}

} // namespace

void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *clock,
                                    const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso,
                                    bool half_duplex) {
    (void)half_duplex; // accepted: the controller always runs full duplex here
    if (mosi == nullptr && miso == nullptr) {
        zy_raise_ValueError(ZY_MSG(spi_needs_mosi_or_miso));
    }
    if (mosi == nullptr || miso == nullptr) {
        zy_raise_NotImplementedError(ZY_MSG(spi_needs_all_pins));
    }
    const mxc_spi_pin_row_t *row = mxc_spi_pin_lookup(mosi, clock, miso);
    if (row == nullptr) {
        raise_ValueError_invalid_pins();
    }
    mxc_spi_regs_t *regs = MXC_SPI_GET_SPI(row->idx);
    // The pins go to the controller (on the higher I/O supply) before it starts.
    mxc_pin_route(clock, row->func);
    mxc_pin_route(mosi, row->func);
    mxc_pin_route(miso, row->func);
    if (MXC_SPI_Init(regs, 1, 0, 1, 1, INITIAL_HZ) != E_NO_ERROR) {
        common_hal_reset_pin(clock);
        common_hal_reset_pin(mosi);
        common_hal_reset_pin(miso);
        zy_raise_RuntimeError_varg(ZY_MSG(q_init_failed), (qstr)ZY_QSTR_SPI);
    }
    common_hal_mcu_pin_claim(clock);
    common_hal_mcu_pin_claim(mosi);
    common_hal_mcu_pin_claim(miso);
    self->spi_id = row->idx;
    self->spi_regs = regs;
    self->sck = clock;
    self->mosi = mosi;
    self->miso = miso;
    self->nss = nullptr;
    self->baudrate = MXC_SPI_GetFrequency(regs);
    self->prescaler = 0;
    self->polarity = 0;
    self->phase = 0;
    self->bits = 8;
    self->has_lock = false;
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return self->sck == nullptr;
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {
    if (common_hal_busio_spi_deinited(self)) {
        return;
    }
    MXC_SPI_Shutdown(self->spi_regs);
    common_hal_reset_pin(self->mosi);
    common_hal_reset_pin(self->miso);
    common_hal_reset_pin(self->sck);
    common_hal_reset_pin(self->nss);
    self->mosi = nullptr;
    self->miso = nullptr;
    self->sck = nullptr;
    self->nss = nullptr;
}

void common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                    uint8_t phase, uint8_t bits) {
    mxc_spi_regs_t *regs = self->spi_regs;
    int mode = phase | (polarity << 1);
    if (MXC_SPI_SetFrequency(regs, baudrate) != E_NO_ERROR) {
        zy_arg_error_invalid(ZY_QSTR_baudrate);
    }
    if (MXC_SPI_GetFrequency(regs) > baudrate) {
        // The clock rounds up: find the highest setting that does not go past the request.
        uint32_t lo = 1;
        uint32_t hi = baudrate;
        while (hi - lo > 1) {
            uint32_t mid = lo + (hi - lo) / 2;
            MXC_SPI_SetFrequency(regs, mid);
            if (MXC_SPI_GetFrequency(regs) <= baudrate) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        MXC_SPI_SetFrequency(regs, lo);
    }
    self->baudrate = MXC_SPI_GetFrequency(regs);
    int err = MXC_SPI_SetDataSize(regs, bits);
    if (err == E_BAD_PARAM) {
        zy_arg_error_invalid(ZY_QSTR_bits);
    } else if (err != E_NO_ERROR) {
        zy_raise_RuntimeError_varg(ZY_MSG(q_init_failed), (qstr)ZY_QSTR_SPI);
    }
    if (MXC_SPI_SetMode(regs, mode) != E_NO_ERROR) {
        zy_arg_error_invalid(ZY_QSTR_mode);
    }
    self->polarity = polarity;
    self->phase = phase;
    self->bits = bits;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    self->has_lock = true;
    return true;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    self->has_lock = false;
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    return transaction(self, data, nullptr, len, 0, 0xFF);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len,
                               uint8_t write_value) {
    return transaction(self, nullptr, data, 0, len, write_value);
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in,
                                   size_t len) {
    return transaction(self, out, in, len, len, 0xFF);
}

uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->baudrate;
}
