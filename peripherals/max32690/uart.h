#pragma once
// Our own UART driver in the shape of the chip maker's UART calls: set-up, frame format, baud
// rate, and asynchronous transfers driven by the UART's interrupt. Calls return E_NO_ERROR or
// a negative status of mxc_sys.h.
//
// Design note. Each UART has at most one transmit and one receive request in flight. The
// asynchronous handler, run from the UART's interrupt (or polled), moves bytes between the
// FIFOs and the requests and calls a request's callback when it is complete: a receive when
// its last byte arrived (or a receive error ended it), a transmit when its last byte has left
// the wire. The handler must not run in two contexts at once: callers that poll it do so with
// interrupts masked.

#include <cstdint>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/mxc_sys.h"

enum mxc_uart_parity_t : uint8_t {
    MXC_UART_PARITY_DISABLE,
    MXC_UART_PARITY_EVEN,
    MXC_UART_PARITY_ODD,
};
enum mxc_uart_stop_t : uint8_t { MXC_UART_STOP_1, MXC_UART_STOP_2 };
enum mxc_uart_flow_t : uint8_t { MXC_UART_FLOW_DIS, MXC_UART_FLOW_EN };
enum mxc_uart_clock_t : uint8_t { MXC_UART_IBRO_CLK, MXC_UART_APB_CLK };

struct mxc_uart_req_t;
typedef void (*mxc_uart_complete_cb_t)(mxc_uart_req_t *req, int result);

struct mxc_uart_req_t {
    mxc_uart_regs_t *uart;
    const uint8_t *tx_data;
    uint8_t *rx_data;
    uint32_t tx_len;
    uint32_t rx_len;
    volatile uint32_t tx_cnt;
    volatile uint32_t rx_cnt;
    mxc_uart_complete_cb_t callback;
};

// Resets the UART and starts it at baud (8 data bits, no parity, one stop bit) from clock
// (only the internal baud-rate oscillator is supported). The pins are routed by the caller.
int MXC_UART_Init(mxc_uart_regs_t *uart, unsigned baud, mxc_uart_clock_t clock);
int MXC_UART_Shutdown(mxc_uart_regs_t *uart);
// Returns the baud rate achieved, or E_BAD_PARAM when baud cannot be made.
int MXC_UART_SetFrequency(mxc_uart_regs_t *uart, unsigned baud, mxc_uart_clock_t clock);
int MXC_UART_GetFrequency(mxc_uart_regs_t *uart);
int MXC_UART_SetDataSize(mxc_uart_regs_t *uart, int bits); // 5 to 8
int MXC_UART_SetStopBits(mxc_uart_regs_t *uart, mxc_uart_stop_t stop);
int MXC_UART_SetParity(mxc_uart_regs_t *uart, mxc_uart_parity_t parity);
int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *uart, mxc_uart_flow_t flow, int rts_threshold);
// Empties the receive FIFO.
int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *uart);
unsigned MXC_UART_GetRXFIFOAvailable(mxc_uart_regs_t *uart);
unsigned MXC_UART_GetTXFIFOAvailable(mxc_uart_regs_t *uart);

// Starts the request's transmit (tx_len > 0) and/or receive (rx_len > 0). E_BUSY when that
// direction already has a request, E_BAD_PARAM for an empty or malformed request.
int MXC_UART_TransactionAsync(mxc_uart_req_t *req);
// Moves bytes for the requests in flight and completes them; E_COMM_ERR when a receive error
// (framing, parity, overrun) was seen, which also ends the receive request with that result.
int MXC_UART_AsyncHandler(mxc_uart_regs_t *uart);
// Ends both requests without calling their callbacks, and masks the UART's interrupts.
int MXC_UART_AbortAsync(mxc_uart_regs_t *uart);
