#pragma once
// Register blocks of the MAX32690's bus controllers: three I2C controllers, five SPI
// controllers and four UARTs, in the zr_reg32_t scheme of regs.h (on the host every access
// goes through the simulated controllers). The layouts and bit assignments are this board
// layer's own; the drivers in i2c.h, spi.h and uart.h are their only users besides the I2C
// probe, which works on the registers directly.
//
// Design note. The FIFO registers move data: a write pushes a byte into the transmit FIFO, a
// read pops one from the receive FIFO. Status registers are read-only. Interrupt flag
// registers clear the bits written as 1. The controllers run from the peripheral clock
// (half the core clock); the UARTs' baud clock is the internal 7.3728 MHz oscillator.

#include <cstddef>
#include <cstdint>

#include "peripherals/max32690/regs.h"

// ---- I2C ----

struct mxc_i2c_regs_t {
    zr_reg32_t ctrl;    // 0x00 enable and controller mode
    zr_reg32_t status;  // 0x04 busy, FIFO states, hold (read only)
    zr_reg32_t intfl0;  // 0x08 event flags (write 1 to clear)
    zr_reg32_t inten0;  // 0x0C
    zr_reg32_t fifolen; // 0x10 receive depth [7:0], transmit depth [15:8] (read only)
    zr_reg32_t rxctrl0; // 0x14 flush
    zr_reg32_t rxctrl1; // 0x18 bytes to receive after a read address
    zr_reg32_t txctrl0; // 0x1C flush
    zr_reg32_t txctrl1; // 0x20 bytes in the transmit FIFO (read only)
    zr_reg32_t fifo;    // 0x24 data
    zr_reg32_t mstctrl; // 0x28 start, repeated start, stop requests (cleared as carried out)
    zr_reg32_t clklo;   // 0x2C SCL low time in peripheral clock cycles, minus one
    zr_reg32_t clkhi;   // 0x30 SCL high time in peripheral clock cycles, minus one
    zr_reg32_t timeout; // 0x34
};
static_assert(offsetof(mxc_i2c_regs_t, timeout) == 0x34);

constexpr uint32_t MXC_I2C_CTRL_EN = 1u << 0;
constexpr uint32_t MXC_I2C_CTRL_MST_MODE = 1u << 1;

constexpr uint32_t MXC_I2C_STATUS_BUSY = 1u << 0;    // the controller holds the bus (START to STOP)
constexpr uint32_t MXC_I2C_STATUS_RX_EM = 1u << 1;   // receive FIFO empty
constexpr uint32_t MXC_I2C_STATUS_RX_FULL = 1u << 2; // receive FIFO full
constexpr uint32_t MXC_I2C_STATUS_TX_EM = 1u << 3;   // transmit FIFO empty
constexpr uint32_t MXC_I2C_STATUS_TX_FULL = 1u << 4; // transmit FIFO full
constexpr uint32_t MXC_I2C_STATUS_HOLD = 1u << 5;    // waiting for the driver with SCL held low

constexpr uint32_t MXC_I2C_INTFL0_DONE = 1u << 0;          // a STOP ended the transfer
constexpr uint32_t MXC_I2C_INTFL0_ADDR_ACK = 1u << 1;      // the address was acknowledged
constexpr uint32_t MXC_I2C_INTFL0_ADDR_NACK_ERR = 1u << 2; // the address was not acknowledged
constexpr uint32_t MXC_I2C_INTFL0_DATA_ERR = 1u << 3;      // a data byte was not acknowledged
constexpr uint32_t MXC_I2C_INTFL0_STOP = 1u << 4;          // a STOP condition was sent
constexpr uint32_t MXC_I2C_INTFL0_ERRORS = MXC_I2C_INTFL0_ADDR_NACK_ERR | MXC_I2C_INTFL0_DATA_ERR;

constexpr uint32_t MXC_I2C_FIFO_FLUSH = 1u << 7; // rxctrl0, txctrl0

constexpr uint32_t MXC_I2C_MSTCTRL_START = 1u << 0;
constexpr uint32_t MXC_I2C_MSTCTRL_RESTART = 1u << 1;
constexpr uint32_t MXC_I2C_MSTCTRL_STOP = 1u << 2;
constexpr unsigned MXC_I2C_FIFO_DEPTH = 8;
constexpr int MXC_I2C_INSTANCES = 3;

// ---- SPI ----

struct mxc_spi_regs_t {
    zr_reg32_t fifo;    // 0x00 data, one byte per access
    zr_reg32_t ctrl0;   // 0x04 enable, controller mode, start
    zr_reg32_t ctrl1;   // 0x08 characters to transfer [15:0]
    zr_reg32_t ctrl2;   // 0x0C clock phase and polarity, bits per character
    zr_reg32_t sstime;  // 0x10
    zr_reg32_t clkctrl; // 0x14 clock high [7:0] and low [15:8] in scaled cycles, scale [19:16]
    zr_reg32_t dma;     // 0x18 FIFO flushes; levels (read only)
    zr_reg32_t intfl;   // 0x1C event flags (write 1 to clear)
    zr_reg32_t inten;   // 0x20
    zr_reg32_t stat;    // 0x24 busy (read only)
};
static_assert(offsetof(mxc_spi_regs_t, stat) == 0x24);

constexpr uint32_t MXC_SPI_CTRL0_EN = 1u << 0;
constexpr uint32_t MXC_SPI_CTRL0_MST_MODE = 1u << 1;
constexpr uint32_t MXC_SPI_CTRL0_START = 1u << 5;

constexpr uint32_t MXC_SPI_CTRL2_CLKPHA = 1u << 0;
constexpr uint32_t MXC_SPI_CTRL2_CLKPOL = 1u << 1;
constexpr uint32_t MXC_SPI_CTRL2_NUMBITS_SHIFT = 8; // 4 bits; 0 means 16
constexpr uint32_t MXC_SPI_CTRL2_NUMBITS_MASK = 0xFu << 8;

constexpr uint32_t MXC_SPI_CLKCTRL_HI_SHIFT = 0;
constexpr uint32_t MXC_SPI_CLKCTRL_LO_SHIFT = 8;
constexpr uint32_t MXC_SPI_CLKCTRL_SCALE_SHIFT = 16;

constexpr uint32_t MXC_SPI_DMA_TX_FLUSH = 1u << 0;
constexpr uint32_t MXC_SPI_DMA_RX_FLUSH = 1u << 1;
constexpr uint32_t MXC_SPI_DMA_TX_LVL_SHIFT = 8;  // 6 bits
constexpr uint32_t MXC_SPI_DMA_RX_LVL_SHIFT = 16; // 6 bits

constexpr uint32_t MXC_SPI_INTFL_MST_DONE =
    1u << 0; // all characters of the transfer went out and came in

constexpr uint32_t MXC_SPI_STAT_BUSY = 1u << 0;
constexpr unsigned MXC_SPI_FIFO_DEPTH = 32;
constexpr unsigned MXC_SPI_MAX_CHARS = 0xFFFF;
constexpr int MXC_SPI_INSTANCES = 5;

// ---- UART ----

struct mxc_uart_regs_t {
    zr_reg32_t ctrl;   // 0x00 frame format, flow control, flushes, baud clock enable
    zr_reg32_t status; // 0x04 busy, FIFO states and levels (read only)
    zr_reg32_t int_en; // 0x08
    zr_reg32_t int_fl; // 0x0C (write 1 to clear)
    zr_reg32_t clkdiv; // 0x10 baud clock divider
    zr_reg32_t osr;    // 0x14 oversampling (8 clock cycles per bit)
    zr_reg32_t txpeek; // 0x18
    zr_reg32_t pnr;    // 0x1C flow-control pins: CTS in, RTS out
    zr_reg32_t fifo;   // 0x20 data
};
static_assert(offsetof(mxc_uart_regs_t, fifo) == 0x20);

constexpr uint32_t MXC_UART_CTRL_CHAR_SIZE_SHIFT = 0; // 2 bits: 5 to 8 data bits
constexpr uint32_t MXC_UART_CTRL_CHAR_SIZE_MASK = 3u << 0;
constexpr uint32_t MXC_UART_CTRL_STOPBITS = 1u << 2; // two stop bits
constexpr uint32_t MXC_UART_CTRL_PAR_EN = 1u << 3;
constexpr uint32_t MXC_UART_CTRL_PAR_ODD = 1u << 4;
constexpr uint32_t MXC_UART_CTRL_HFC_EN = 1u << 5; // hardware flow control
constexpr uint32_t MXC_UART_CTRL_RX_FLUSH = 1u << 6;
constexpr uint32_t MXC_UART_CTRL_TX_FLUSH = 1u << 7;
constexpr uint32_t MXC_UART_CTRL_BCLKEN = 1u << 8; // the baud clock runs: the UART works

constexpr uint32_t MXC_UART_STATUS_TX_BUSY = 1u << 0; // a frame is going out
constexpr uint32_t MXC_UART_STATUS_RX_EM = 1u << 4;
constexpr uint32_t MXC_UART_STATUS_RX_FULL = 1u << 5;
constexpr uint32_t MXC_UART_STATUS_TX_EM = 1u << 6;
constexpr uint32_t MXC_UART_STATUS_TX_FULL = 1u << 7;
constexpr uint32_t MXC_UART_STATUS_RX_LVL_SHIFT = 8;  // 4 bits
constexpr uint32_t MXC_UART_STATUS_TX_LVL_SHIFT = 12; // 4 bits

constexpr uint32_t MXC_UART_INT_RX_FERR = 1u << 0; // a frame's stop bit was not where it belongs
constexpr uint32_t MXC_UART_INT_RX_PAR = 1u << 1;  // a frame's parity bit was wrong
constexpr uint32_t MXC_UART_INT_RX_OV = 1u << 3;   // a frame arrived with the receive FIFO full
constexpr uint32_t MXC_UART_INT_RX_THD = 1u << 4;  // the receive FIFO holds data (while it does)
constexpr uint32_t MXC_UART_INT_TX_HE = 1u << 6;   // the transmit FIFO is half empty (while it is)
constexpr uint32_t MXC_UART_INT_TX_DONE = 1u << 7; // the last frame went out and the FIFO is empty
constexpr uint32_t MXC_UART_INT_RX_ERRORS =
    MXC_UART_INT_RX_FERR | MXC_UART_INT_RX_PAR | MXC_UART_INT_RX_OV;

constexpr uint32_t MXC_UART_PNR_CTS = 1u << 0;
constexpr uint32_t MXC_UART_PNR_RTS = 1u << 1;
constexpr unsigned MXC_UART_FIFO_DEPTH = 8;
constexpr unsigned MXC_UART_OSR = 8;
constexpr uint32_t MXC_UART_IBRO_HZ = 7372800;
constexpr int MXC_UART_INSTANCES = 4;

// ---- where the blocks are ----

#ifdef ZARNIC_HOST
extern mxc_i2c_regs_t zr_host_i2c_blocks[MXC_I2C_INSTANCES];
extern mxc_spi_regs_t zr_host_spi_blocks[MXC_SPI_INSTANCES];
extern mxc_uart_regs_t zr_host_uart_blocks[MXC_UART_INSTANCES];
inline mxc_i2c_regs_t *MXC_I2C_GET_I2C(unsigned n) {
    return &zr_host_i2c_blocks[n];
}
inline mxc_spi_regs_t *MXC_SPI_GET_SPI(unsigned n) {
    return &zr_host_spi_blocks[n];
}
inline mxc_uart_regs_t *MXC_UART_GET_UART(unsigned n) {
    return &zr_host_uart_blocks[n];
}
#else
inline mxc_i2c_regs_t *MXC_I2C_GET_I2C(unsigned n) {
    static constexpr uintptr_t base[MXC_I2C_INSTANCES] = {0x4001D000u, 0x4001E000u, 0x4001F000u};
    return reinterpret_cast<mxc_i2c_regs_t *>(base[n]);
}
inline mxc_spi_regs_t *MXC_SPI_GET_SPI(unsigned n) {
    static constexpr uintptr_t base[MXC_SPI_INSTANCES] = {0x400BE000u, 0x40046000u, 0x40047000u,
                                                          0x40048000u, 0x400BE400u};
    return reinterpret_cast<mxc_spi_regs_t *>(base[n]);
}
inline mxc_uart_regs_t *MXC_UART_GET_UART(unsigned n) {
    static constexpr uintptr_t base[MXC_UART_INSTANCES] = {0x40042000u, 0x40043000u, 0x40044000u,
                                                           0x40081400u};
    return reinterpret_cast<mxc_uart_regs_t *>(base[n]);
}
#endif

// Index of a block (-1 for a pointer that is none of them). Cannot raise.
inline int MXC_I2C_GET_IDX(const mxc_i2c_regs_t *regs) {
    for (int n = 0; n < MXC_I2C_INSTANCES; n++) {
        if (MXC_I2C_GET_I2C((unsigned)n) == regs) {
            return n;
        }
    }
    return -1;
}
inline int MXC_SPI_GET_IDX(const mxc_spi_regs_t *regs) {
    for (int n = 0; n < MXC_SPI_INSTANCES; n++) {
        if (MXC_SPI_GET_SPI((unsigned)n) == regs) {
            return n;
        }
    }
    return -1;
}
inline int MXC_UART_GET_IDX(const mxc_uart_regs_t *regs) {
    for (int n = 0; n < MXC_UART_INSTANCES; n++) {
        if (MXC_UART_GET_UART((unsigned)n) == regs) {
            return n;
        }
    }
    return -1;
}

// The peripheral clock the I2C and SPI controllers count: half the core clock.
uint32_t mxc_sys_pclk_hz();
