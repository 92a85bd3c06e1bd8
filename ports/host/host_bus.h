#pragma once
// Serial lines between the simulated board's UARTs and the bench file's UART devices: frames
// on a pin's net, timed by their baud rate. Used under the GPIO model's lock (host_lines.h).
//
// Design note. A sender drives the frame's bits onto its pin (start bit, data bits from the
// least significant, parity, stop bits) and, when the last stop bit ends, hands the frame to
// every receiver whose pin is on the same net. A receiver set up for another format takes it
// as a framing or parity error, the way a real UART would garble it.

#include <cstdint>

#include "ports/host/host_lines.h"

struct host_uart_format_t {
    uint32_t baud;
    uint8_t bits;   // 5 to 8
    uint8_t parity; // 0 none, 1 even, 2 odd
    uint8_t stop;   // 1 or 2
};

// Nanoseconds one frame of format f lasts.
uint64_t host_uart_frame_ns(const host_uart_format_t &f);
// "9600 8N1".
void host_uart_format_text(const host_uart_format_t &f, char *out, int out_len);

struct host_uart_sender_t {
    host_line_driver_t *line; // the driver on the sending pin (idle: high)
    bool sending;
    uint64_t free_at;                       // when the line is idle again
    void (*on_sent)(void *ctx, uint64_t t); // the frame's end (may be null)
    void *ctx;
};
// Puts one frame on the sender's line starting at max(t, free_at); false while one is going.
bool host_uart_send(host_uart_sender_t *s, uint16_t data, const host_uart_format_t &f, uint64_t t);

typedef void (*host_uart_receive_fn)(void *ctx, uint16_t data, const host_uart_format_t &f,
                                     uint64_t t);
typedef bool (*host_uart_room_check_fn)(void *ctx);
// Frames that reach pin's net (whoever sends them) are handed to fn. A receiver with has_room
// makes a frame's end wait (a little) while it has no room for the byte.
void host_uart_listen(int pin, host_uart_receive_fn fn, void *ctx,
                      host_uart_room_check_fn has_room = nullptr);

// The board's UART whose pins are tx and rx, for devices that follow its settings: its current
// format (false while it is off).
bool host_uart_board_format(int rx_pin, host_uart_format_t *out);
// Room was made in a board UART's receive FIFO: devices that wait for it may go on.
typedef void (*host_uart_room_fn)(void *ctx, uint64_t t);
void host_uart_on_room(int rx_pin, host_uart_room_fn fn, void *ctx);
// Whether the board UART receiving on rx_pin can take another byte now.
bool host_uart_board_has_room(int rx_pin);
