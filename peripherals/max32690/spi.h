#pragma once
// Our own SPI controller driver in the shape of the chip maker's SPI calls: set-up, clock,
// character size, mode, and one blocking controller transaction. Calls return E_NO_ERROR or a
// negative status of mxc_sys.h.

#include <cstdint>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/mxc_sys.h"

struct mxc_spi_req_t;
typedef void (*mxc_spi_complete_cb_t)(mxc_spi_req_t *req, int result);

struct mxc_spi_req_t {
    mxc_spi_regs_t *spi;
    int ss_idx;             // the controller's own target-select line to assert
    int ss_deassert;        // non-zero: deassert it at the end
    const uint8_t *tx_data; // null: send tx_dummy for every character
    uint8_t *rx_data;       // null: what comes in is dropped
    unsigned tx_len;        // bytes (two per character above 8 bits)
    unsigned rx_len;
    unsigned tx_cnt, rx_cnt;        // bytes moved so far
    mxc_spi_complete_cb_t callback; // may be null
    uint16_t tx_dummy;
};

// Resets the controller and enables it as controller (controller_mode non-zero) in standard
// 4-wire mode (quad_mode 0; nothing else is supported) with target-select lines num_targets
// of active level target_polarity, at hz. The pins are routed by the caller (periph.h).
int MXC_SPI_Init(mxc_spi_regs_t *spi, int controller_mode, int quad_mode, int num_targets,
                 unsigned target_polarity, unsigned hz);
int MXC_SPI_Shutdown(mxc_spi_regs_t *spi);
// Sets the clock to the fastest setting that is not slower than hz (so it may be faster:
// read it back). E_BAD_PARAM for 0, above half the peripheral clock, or too slow to reach.
int MXC_SPI_SetFrequency(mxc_spi_regs_t *spi, unsigned hz);
unsigned MXC_SPI_GetFrequency(mxc_spi_regs_t *spi);
// Bits per character, 1 to 16 (E_BAD_PARAM otherwise).
int MXC_SPI_SetDataSize(mxc_spi_regs_t *spi, int bits);
int MXC_SPI_GetDataSize(mxc_spi_regs_t *spi);
// Clock mode 0 to 3: phase in bit 0, polarity in bit 1 (E_BAD_PARAM otherwise).
int MXC_SPI_SetMode(mxc_spi_regs_t *spi, int mode);
// Clocks max(tx_len, rx_len) bytes' worth of characters. E_BAD_PARAM when a length is not a
// whole number of characters.
int MXC_SPI_MasterTransaction(mxc_spi_req_t *req);
