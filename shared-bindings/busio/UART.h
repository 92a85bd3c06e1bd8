#pragma once
// busio.UART: one of the chip's UARTs as a stream, and the board-layer calls behind it.

#include "common-hal/busio/UART.h"
#include "py/enum.h"

extern const zy_obj_type_t busio_uart_type;
extern const zy_obj_type_t busio_uart_parity_type;
extern const zr_enum_obj_t busio_uart_parity_odd_obj;
extern const zr_enum_obj_t busio_uart_parity_even_obj;

enum busio_uart_parity_t : uint8_t {
    BUSIO_UART_PARITY_NONE,
    BUSIO_UART_PARITY_EVEN,
    BUSIO_UART_PARITY_ODD,
};

// Claims the pins (free or null, and told apart, as checked by the caller) and starts the
// UART; raises ValueError, NotImplementedError, RuntimeError or MemoryError.
void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx,
                                     const mcu_pin_obj_t *rx, const mcu_pin_obj_t *rts,
                                     const mcu_pin_obj_t *cts, const mcu_pin_obj_t *rs485_dir,
                                     bool rs485_invert, uint32_t baudrate, uint8_t bits,
                                     busio_uart_parity_t parity, uint8_t stop, zy_float_t timeout,
                                     uint32_t receiver_buffer_size);
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);

// Waits until len bytes have arrived, then takes them: RuntimeError when the timeout passes
// first or a receive error was seen. 0 bytes return at once.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode);
// Sends all of data, waiting until it has left; returns len.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len,
                                   int *errcode);

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
// One of the standard rates (checked by the caller).
void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
zy_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, zy_float_t timeout);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self);
