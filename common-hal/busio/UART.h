#pragma once
// The board layer's record of busio.UART: one of the chip's four UARTs on the pin pair of the
// routing table, with the ring buffer its interrupt fills.

#include <cstdint>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/periph.h"
#include "peripherals/max32690/pins.h"
#include "peripherals/max32690/uart.h"
#include "py/obj.h"
#include "py/ringbuf.h"

struct busio_uart_obj_t {
    zy_obj_base_t base;
    volatile int error; // the last receive error, kept until a read reports it (-5 once deinit)
    zy_float_t timeout; // seconds
    uint8_t uart_id;    // UART 0 to 3
    const mxc_uart_pin_row_t *uart_map;
    mxc_uart_regs_t *uart_regs;
    ringbuf_t ringbuf; // what has arrived and not been read, receiver_buffer_size bytes
    bool parity;
    uint8_t bits;
    uint8_t stop_bits;
    uint32_t baudrate;
    const mcu_pin_obj_t *rx_pin;
    const mcu_pin_obj_t *tx_pin;
    const mcu_pin_obj_t *rts_pin;
    const mcu_pin_obj_t *cts_pin;
    // The receive that always runs, one byte at a time, and the transmit of a write.
    mxc_uart_req_t rx_req;
    mxc_uart_req_t tx_req;
    uint8_t rx_byte;
};
