// The MAX32690's bus pin routing: see periph.h.

#include "peripherals/max32690/periph.h"

// A pad whose pin was reset has all three function-select bits clear, which reads as the first
// alternate function: the controllers are routed through the others, so that a reset pin is
// connected to none of them.
const mxc_i2c_pin_row_t mxc_i2c_pin_rows[3] = {
    {0, MXC_GPIO_FUNC_ALT2, &pin_P2_7, &pin_P2_8},
    {1, MXC_GPIO_FUNC_ALT2, &pin_P0_11, &pin_P0_12},
    {2, MXC_GPIO_FUNC_ALT2, &pin_P1_7, &pin_P1_8},
};
const mxc_i2c_pin_row_t mxc_i2c_alt_pin_rows[3] = {
    {0, MXC_GPIO_FUNC_ALT3, &pin_P0_30, &pin_P0_31},
    {1, MXC_GPIO_FUNC_ALT3, &pin_P2_17, &pin_P2_18},
    {2, MXC_GPIO_FUNC_ALT4, &pin_P0_13, &pin_P0_14},
};
const mxc_spi_pin_row_t mxc_spi_pin_rows[5] = {
    {0, MXC_GPIO_FUNC_ALT2, &pin_P2_27, &pin_P2_28, &pin_P2_29},
    {1, MXC_GPIO_FUNC_ALT2, &pin_P1_26, &pin_P1_28, &pin_P1_29},
    {2, MXC_GPIO_FUNC_ALT2, &pin_P2_2, &pin_P2_3, &pin_P2_4},
    {3, MXC_GPIO_FUNC_ALT3, &pin_P0_16, &pin_P0_20, &pin_P0_21},
    {4, MXC_GPIO_FUNC_ALT3, &pin_P1_1, &pin_P1_2, &pin_P1_3},
};
const mxc_uart_pin_row_t mxc_uart_pin_rows[4] = {
    {0, MXC_GPIO_FUNC_ALT3, &pin_P2_11, &pin_P2_12},
    {1, MXC_GPIO_FUNC_ALT3, &pin_P2_14, &pin_P2_16},
    {2, MXC_GPIO_FUNC_ALT3, &pin_P1_9, &pin_P1_10},
    {3, MXC_GPIO_FUNC_ALT1, &pin_P4_0, &pin_P4_1}, // the always-on domain
};

namespace {

// The given pins match a row of `port` with the pin set `row_mask`: each is on that port and
// together they are exactly the set.
bool pins_match(uint8_t port, uint32_t row_mask, const mcu_pin_obj_t *const *pins, int n) {
    uint32_t mask = 0;
    for (int k = 0; k < n; k++) {
        if (pins[k] == nullptr) {
            continue;
        }
        if (pins[k]->port != port) {
            return false;
        }
        mask |= pins[k]->mask;
    }
    return mask == row_mask;
}

} // namespace

const mxc_i2c_pin_row_t *mxc_i2c_pin_lookup(const mcu_pin_obj_t *sda, const mcu_pin_obj_t *scl) {
    if (sda == nullptr) {
        return nullptr;
    }
    const mcu_pin_obj_t *given[2] = {sda, scl};
    const mxc_i2c_pin_row_t *const tables[2] = {mxc_i2c_pin_rows, mxc_i2c_alt_pin_rows};
    for (const mxc_i2c_pin_row_t *table : tables) {
        for (int k = 0; k < 3; k++) {
            const mxc_i2c_pin_row_t &row = table[k];
            if (row.sda->port == sda->port &&
                pins_match(row.sda->port, row.scl->mask | row.sda->mask, given, 2)) {
                return &row;
            }
        }
    }
    return nullptr;
}

const mxc_spi_pin_row_t *mxc_spi_pin_lookup(const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *sck,
                                            const mcu_pin_obj_t *miso) {
    if (mosi == nullptr) {
        return nullptr;
    }
    const mcu_pin_obj_t *given[3] = {mosi, sck, miso};
    for (const mxc_spi_pin_row_t &row : mxc_spi_pin_rows) {
        uint32_t row_mask = row.sck->mask | row.mosi->mask | row.miso->mask;
        if (row.mosi->port == mosi->port && pins_match(row.mosi->port, row_mask, given, 3)) {
            return &row;
        }
    }
    return nullptr;
}

const mxc_uart_pin_row_t *mxc_uart_pin_lookup(const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx) {
    if (tx == nullptr) {
        return nullptr;
    }
    const mcu_pin_obj_t *given[2] = {tx, rx};
    for (const mxc_uart_pin_row_t &row : mxc_uart_pin_rows) {
        if (row.tx->port == tx->port &&
            pins_match(row.tx->port, row.tx->mask | row.rx->mask, given, 2)) {
            return &row;
        }
    }
    return nullptr;
}

void mxc_pin_route(const mcu_pin_obj_t *pin, mxc_gpio_func_t func) {
    // The pad's own output driver goes off first: a peripheral's pin needs none, and a pin
    // reset later (which passes through plain GPIO) must not briefly drive a stale level.
    if (pin->port < MXC_CFG_GPIO_INSTANCES) {
        MXC_GPIO_GET_GPIO(pin->port)->outen_clr = pin->mask;
    }
    MXC_GPIO_SetAF(pin->port, func, pin->mask);
    MXC_GPIO_SetVSSEL(pin->port, MXC_GPIO_VSSEL_VDDIOH, pin->mask);
}
