#pragma once
// Our own I2C controller driver in the shape of the chip maker's I2C calls: set-up, clock
// and one blocking controller transaction (address, optional write, optional read, stop).
// Calls return E_NO_ERROR or a negative status of mxc_sys.h.

#include <cstdint>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/mxc_sys.h"

struct mxc_i2c_req_t;
typedef void (*mxc_i2c_complete_cb_t)(mxc_i2c_req_t *req, int result);

struct mxc_i2c_req_t {
    mxc_i2c_regs_t *i2c;
    uint8_t addr; // 7-bit target address
    const uint8_t *tx_buf;
    unsigned tx_len;
    uint8_t *rx_buf;
    unsigned rx_len;
    int restart;                    // non-zero: end without a STOP, keeping the bus
    mxc_i2c_complete_cb_t callback; // may be null
};

// Resets the controller and enables it, as controller (controller_mode non-zero) at 100 kHz.
// The pins are routed by the caller (periph.h). target_addr is unused in controller mode.
int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int controller_mode, unsigned target_addr);
int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c);
// Sets the SCL frequency (1 Hz to 1 MHz); returns the frequency achieved, or E_BAD_PARAM.
int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned hz);
unsigned MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, uint32_t flags0);
void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c);
void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c);
// START, address, the transmit bytes, then (with a repeated START when something was written)
// the receive bytes, then STOP unless req->restart. With neither bytes to send nor to receive
// the address alone is sent (write direction). E_COMM_ERR when the address or a byte was not
// acknowledged, E_BAD_STATE when the controller is off, E_BUSY when it holds the bus.
int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req);
