// The UART driver: see uart.h.

#include "peripherals/max32690/uart.h"

namespace {

mxc_uart_req_t *tx_requests[MXC_UART_INSTANCES];
mxc_uart_req_t *rx_requests[MXC_UART_INSTANCES];

constexpr unsigned MAX_BAUD = MXC_UART_IBRO_HZ / MXC_UART_OSR; // divider 1: 921600

unsigned rx_level(mxc_uart_regs_t *uart) {
    return (uart->status >> MXC_UART_STATUS_RX_LVL_SHIFT) & 0xFu;
}

unsigned tx_level(mxc_uart_regs_t *uart) {
    return (uart->status >> MXC_UART_STATUS_TX_LVL_SHIFT) & 0xFu;
}

void feed(mxc_uart_regs_t *uart, mxc_uart_req_t *req) {
    while (req->tx_cnt < req->tx_len && tx_level(uart) < MXC_UART_FIFO_DEPTH) {
        uart->fifo = req->tx_data[req->tx_cnt];
        req->tx_cnt = req->tx_cnt + 1;
    }
}

} // namespace

int MXC_UART_Init(mxc_uart_regs_t *uart, unsigned baud, mxc_uart_clock_t clock) {
    if (MXC_UART_GET_IDX(uart) < 0) {
        return E_BAD_PARAM;
    }
    MXC_UART_Shutdown(uart);
    uart->osr = MXC_UART_OSR;
    int err = MXC_UART_SetFrequency(uart, baud, clock);
    if (err < 0) {
        return err;
    }
    uart->ctrl = (3u << MXC_UART_CTRL_CHAR_SIZE_SHIFT) | MXC_UART_CTRL_BCLKEN;
    return E_NO_ERROR;
}

int MXC_UART_Shutdown(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    tx_requests[idx] = nullptr;
    rx_requests[idx] = nullptr;
    uart->int_en = 0;
    uart->ctrl = MXC_UART_CTRL_RX_FLUSH | MXC_UART_CTRL_TX_FLUSH;
    uart->ctrl = 0;
    uart->int_fl = 0xFFFFFFFFu;
    return E_NO_ERROR;
}

int MXC_UART_SetFrequency(mxc_uart_regs_t *uart, unsigned baud, mxc_uart_clock_t clock) {
    if (clock != MXC_UART_IBRO_CLK || baud == 0 || baud > MAX_BAUD) {
        return E_BAD_PARAM;
    }
    // The nearest divider; rates the oscillator cannot come within 3 % of are refused.
    uint32_t div = (MXC_UART_IBRO_HZ + baud * MXC_UART_OSR / 2) / (baud * MXC_UART_OSR);
    if (div == 0 || div > 0xFFFFFu) {
        return E_BAD_PARAM;
    }
    uint32_t got = MXC_UART_IBRO_HZ / (MXC_UART_OSR * div);
    uint32_t off = got > baud ? got - baud : baud - got;
    if (off * 100 > baud * 3) {
        return E_BAD_PARAM;
    }
    uart->clkdiv = div;
    return (int)got;
}

int MXC_UART_GetFrequency(mxc_uart_regs_t *uart) {
    uint32_t div = uart->clkdiv;
    return div == 0 ? 0 : (int)(MXC_UART_IBRO_HZ / (MXC_UART_OSR * div));
}

int MXC_UART_SetDataSize(mxc_uart_regs_t *uart, int bits) {
    if (bits < 5 || bits > 8) {
        return E_BAD_PARAM;
    }
    uart->ctrl = (uart->ctrl & ~(uint32_t)MXC_UART_CTRL_CHAR_SIZE_MASK) |
                 ((uint32_t)(bits - 5) << MXC_UART_CTRL_CHAR_SIZE_SHIFT);
    return E_NO_ERROR;
}

int MXC_UART_SetStopBits(mxc_uart_regs_t *uart, mxc_uart_stop_t stop) {
    if (stop == MXC_UART_STOP_2) {
        uart->ctrl |= MXC_UART_CTRL_STOPBITS;
    } else if (stop == MXC_UART_STOP_1) {
        uart->ctrl &= ~(uint32_t)MXC_UART_CTRL_STOPBITS;
    } else {
        return E_BAD_PARAM;
    }
    return E_NO_ERROR;
}

int MXC_UART_SetParity(mxc_uart_regs_t *uart, mxc_uart_parity_t parity) {
    uint32_t ctrl = uart->ctrl & ~(uint32_t)(MXC_UART_CTRL_PAR_EN | MXC_UART_CTRL_PAR_ODD);
    switch (parity) {
    case MXC_UART_PARITY_DISABLE:
        break;
    case MXC_UART_PARITY_EVEN:
        ctrl |= MXC_UART_CTRL_PAR_EN;
        break;
    case MXC_UART_PARITY_ODD:
        ctrl |= MXC_UART_CTRL_PAR_EN | MXC_UART_CTRL_PAR_ODD;
        break;
    default:
        return E_BAD_PARAM;
    }
    uart->ctrl = ctrl;
    return E_NO_ERROR;
}

int MXC_UART_SetFlowCtrl(mxc_uart_regs_t *uart, mxc_uart_flow_t flow, int rts_threshold) {
    (void)rts_threshold;
    if (flow == MXC_UART_FLOW_EN) {
        uart->ctrl |= MXC_UART_CTRL_HFC_EN;
    } else {
        uart->ctrl &= ~(uint32_t)MXC_UART_CTRL_HFC_EN;
    }
    return E_NO_ERROR;
}

int MXC_UART_ClearRXFIFO(mxc_uart_regs_t *uart) {
    uart->ctrl |= MXC_UART_CTRL_RX_FLUSH;
    return E_NO_ERROR;
}

unsigned MXC_UART_GetRXFIFOAvailable(mxc_uart_regs_t *uart) {
    return rx_level(uart);
}

unsigned MXC_UART_GetTXFIFOAvailable(mxc_uart_regs_t *uart) {
    return MXC_UART_FIFO_DEPTH - tx_level(uart);
}

int MXC_UART_TransactionAsync(mxc_uart_req_t *req) {
    mxc_uart_regs_t *uart = req->uart;
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0 || (req->tx_len == 0 && req->rx_len == 0) ||
        (req->tx_len > 0 && req->tx_data == nullptr) ||
        (req->rx_len > 0 && req->rx_data == nullptr)) {
        return E_BAD_PARAM;
    }
    if ((req->tx_len > 0 && tx_requests[idx] != nullptr) ||
        (req->rx_len > 0 && rx_requests[idx] != nullptr)) {
        return E_BUSY;
    }
    if (!(uart->ctrl & MXC_UART_CTRL_BCLKEN)) {
        return E_BAD_STATE;
    }
    req->tx_cnt = 0;
    req->rx_cnt = 0;
    if (req->rx_len > 0) {
        rx_requests[idx] = req;
        uart->int_en |= MXC_UART_INT_RX_THD | MXC_UART_INT_RX_ERRORS;
    }
    if (req->tx_len > 0) {
        tx_requests[idx] = req;
        feed(uart, req);
        uart->int_en |= MXC_UART_INT_TX_HE;
    }
    return E_NO_ERROR;
}

int MXC_UART_AsyncHandler(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    uint32_t flags = uart->int_fl;
    uart->int_fl = flags;
    int err = (flags & MXC_UART_INT_RX_ERRORS) ? E_COMM_ERR : E_NO_ERROR;

    // A completed receive's callback may start the next one at once: the FIFO is drained into
    // as many requests as it fills.
    int rx_err = err;
    for (mxc_uart_req_t *rx = rx_requests[idx]; rx != nullptr; rx = rx_requests[idx]) {
        while (rx->rx_cnt < rx->rx_len && rx_level(uart) > 0) {
            rx->rx_data[rx->rx_cnt] = (uint8_t)uart->fifo;
            rx->rx_cnt = rx->rx_cnt + 1;
        }
        if (rx->rx_cnt < rx->rx_len && rx_err == E_NO_ERROR) {
            break;
        }
        rx_requests[idx] = nullptr;
        uart->int_en &= ~(uint32_t)(MXC_UART_INT_RX_THD | MXC_UART_INT_RX_ERRORS);
        if (rx->callback != nullptr) {
            rx->callback(rx, rx_err);
        }
        rx_err = E_NO_ERROR; // reported once
        if (rx_level(uart) == 0) {
            break;
        }
    }

    mxc_uart_req_t *tx = tx_requests[idx];
    if (tx != nullptr) {
        feed(uart, tx);
        if (tx->tx_cnt == tx->tx_len) {
            uint32_t status = uart->status;
            if ((status & MXC_UART_STATUS_TX_EM) && !(status & MXC_UART_STATUS_TX_BUSY)) {
                tx_requests[idx] = nullptr;
                uart->int_en &= ~(uint32_t)(MXC_UART_INT_TX_HE | MXC_UART_INT_TX_DONE);
                if (tx->callback != nullptr) {
                    tx->callback(tx, E_NO_ERROR);
                }
            } else {
                // Everything is queued: wait for the wire to finish instead of the FIFO.
                uart->int_en =
                    (uart->int_en & ~(uint32_t)MXC_UART_INT_TX_HE) | MXC_UART_INT_TX_DONE;
            }
        }
    }
    return err;
}

int MXC_UART_AbortAsync(mxc_uart_regs_t *uart) {
    int idx = MXC_UART_GET_IDX(uart);
    if (idx < 0) {
        return E_BAD_PARAM;
    }
    tx_requests[idx] = nullptr;
    rx_requests[idx] = nullptr;
    uart->int_en = 0;
    return E_NO_ERROR;
}
