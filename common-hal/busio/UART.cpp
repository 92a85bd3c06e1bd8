// The board layer of busio.UART over the UART driver.
//
// Receiving never stops while the UART is on: a one-byte receive is always in flight, and its
// completion (in the UART's interrupt) puts the byte into the UART's ring buffer and starts
// the next one. A read waits for the bytes it wants to be in the ring buffer and takes them
// out with interrupts masked, so bytes that arrive between reads are kept, up to the buffer's
// size. Each UART has its own ring buffer and its own last error.

#include "shared-bindings/busio/UART.h"

#include "peripherals/max32690/nvic.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// One bit per UART in use: a UART is deinitialised exactly when its bit is clear.
uint8_t uarts_active;
// Per UART: a write in flight (cleared by its completion) and the object receiving for it.
volatile bool uart_status[MXC_UART_INSTANCES];
busio_uart_obj_t *volatile context[MXC_UART_INSTANCES];

constexpr uint32_t PRIORITY = 32; // the priority register's byte: level 1

// Its UART's bit is set and the UART is still this object's (a later object may have taken
// the UART over after this one was deinitialised).
bool active(const busio_uart_obj_t *self) {
    return self->uart_id < MXC_UART_INSTANCES && (uarts_active & (1u << self->uart_id)) != 0 &&
           context[self->uart_id] == self;
}

// The UARTs' shared interrupt handler: the driver's handler for every UART in use.
void uart_irq_handler() {
    for (int k = 0; k < MXC_UART_INSTANCES; k++) {
        if (uarts_active & (1u << k)) {
            MXC_UART_AsyncHandler(MXC_UART_GET_UART((unsigned)k));
        }
    }
}

void start_receive(busio_uart_obj_t *self) {
    self->rx_req.uart = self->uart_regs;
    self->rx_req.tx_data = nullptr;
    self->rx_req.tx_len = 0;
    self->rx_req.rx_data = &self->rx_byte;
    self->rx_req.rx_len = 1;
    MXC_UART_TransactionAsync(&self->rx_req);
}

// Interrupt context (or a write's polling, with interrupts masked).
void receive_done(mxc_uart_req_t *req, int result) {
    int idx = MXC_UART_GET_IDX(req->uart);
    busio_uart_obj_t *self = idx >= 0 ? context[idx] : nullptr;
    if (self == nullptr) {
        return;
    }
    if (result != E_NO_ERROR) {
        self->error = result;
    }
    if (req->rx_cnt > 0) {
        ringbuf_put(&self->ringbuf, self->rx_byte); // a full buffer drops the byte
    }
    start_receive(self);
}

void transmit_done(mxc_uart_req_t *req, int result) {
    (void)result;
    int idx = MXC_UART_GET_IDX(req->uart);
    if (idx >= 0) {
        uart_status[idx] = false;
    }
}

// Sleeps until the next interrupt (a UART's, most likely), at most about a millisecond.
void idle_briefly() {
    background_callback_run_all();
    port_interrupt_after_ticks(1);
    port_idle_until_interrupt();
}

void release_pins(const mcu_pin_obj_t *const *pins, int n) {
    for (int k = 0; k < n; k++) {
        common_hal_reset_pin(pins[k]);
    }
}

} // namespace

void common_hal_busio_uart_construct(busio_uart_obj_t *self, const mcu_pin_obj_t *tx,
                                     const mcu_pin_obj_t *rx, const mcu_pin_obj_t *rts,
                                     const mcu_pin_obj_t *cts, const mcu_pin_obj_t *rs485_dir,
                                     bool rs485_invert, uint32_t baudrate, uint8_t bits,
                                     busio_uart_parity_t parity, uint8_t stop, zy_float_t timeout,
                                     uint32_t receiver_buffer_size) {
    // Everything that can be refused is refused before any pin or the UART is touched.
    if (tx == nullptr || rx == nullptr) {
        zy_raise_NotImplementedError(ZY_MSG(uart_needs_tx_and_rx));
    }
    const mxc_uart_pin_row_t *row = mxc_uart_pin_lookup(tx, rx);
    if (row == nullptr) {
        raise_ValueError_invalid_pins();
    }
    if ((receiver_buffer_size & (receiver_buffer_size - 1)) != 0) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_power_of_2), (qstr)ZY_QSTR_receiver_buffer_size);
    }
    if (rs485_dir != nullptr || rs485_invert) {
        zy_raise_NotImplementedError_varg(ZY_MSG(q_not_on_this_board), (qstr)ZY_QSTR_RS485);
    }
    if ((rts == nullptr) != (cts == nullptr)) {
        zy_raise_ValueError_varg(ZY_MSG(q_and_q_must_be_given_together), (qstr)ZY_QSTR_rts,
                                 (qstr)ZY_QSTR_cts);
    }
    if (bits != 8) {
        zy_arg_error_invalid(ZY_QSTR_bits);
    }
    if (uarts_active & (1u << row->idx)) {
        zy_raise_ValueError_varg(ZY_MSG(q_in_use), (qstr)ZY_QSTR_UART);
    }
    mxc_uart_regs_t *regs = MXC_UART_GET_UART(row->idx);
    mxc_pin_route(tx, row->func);
    mxc_pin_route(rx, row->func);
    if (MXC_UART_Init(regs, baudrate, MXC_UART_IBRO_CLK) != E_NO_ERROR) {
        const mcu_pin_obj_t *pins[] = {tx, rx};
        release_pins(pins, 2);
        zy_raise_RuntimeError_varg(ZY_MSG(q_init_failed), (qstr)ZY_QSTR_UART);
    }
    common_hal_mcu_pin_claim(rx);
    common_hal_mcu_pin_claim(tx);
    if (rts != nullptr) {
        // Flow control: the pins are claimed, the UART's flow-control lines are not routed on
        // this board's model of the chip.
        MXC_UART_SetFlowCtrl(regs, MXC_UART_FLOW_EN, 8);
        common_hal_mcu_pin_claim(rts);
        common_hal_mcu_pin_claim(cts);
    }
    MXC_UART_SetDataSize(regs, bits);
    MXC_UART_SetStopBits(regs, stop == 2 ? MXC_UART_STOP_2 : MXC_UART_STOP_1);
    MXC_UART_SetParity(regs, parity == BUSIO_UART_PARITY_EVEN  ? MXC_UART_PARITY_EVEN
                             : parity == BUSIO_UART_PARITY_ODD ? MXC_UART_PARITY_ODD
                                                               : MXC_UART_PARITY_DISABLE);
    self->uart_id = row->idx;
    self->uart_map = row;
    self->uart_regs = regs;
    self->error = E_NO_ERROR;
    self->parity = parity != BUSIO_UART_PARITY_NONE;
    self->bits = bits;
    self->stop_bits = stop;
    self->baudrate = baudrate;
    self->tx_pin = tx;
    self->rx_pin = rx;
    self->rts_pin = rts;
    self->cts_pin = cts;
    self->timeout = timeout >= 0 && timeout <= 100 ? timeout : (zy_float_t)1.0f;
    self->ringbuf.buf = nullptr;
    context[row->idx] = self;
    uarts_active |= (uint8_t)(1u << row->idx);
    // A failed allocation leaves an active UART that deinit (or the finaliser) shuts down.
    ringbuf_alloc(&self->ringbuf, receiver_buffer_size);

    IRQn_Type irq = MXC_UART_GET_IRQ(row->idx);
    common_hal_mcu_disable_interrupts();
    context[row->idx] = self;
    uart_status[row->idx] = false;
    self->rx_req.callback = receive_done;
    self->tx_req.callback = transmit_done;
    start_receive(self);
    common_hal_mcu_enable_interrupts();
    NVIC_ClearPendingIRQ(irq);
    NVIC_DisableIRQ(irq);
    NVIC_SetPriority(irq, PRIORITY);
    NVIC_SetVector(irq, uart_irq_handler);
    NVIC_EnableIRQ(irq);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return !active(self);
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    if (!active(self)) {
        return;
    }
    NVIC_DisableIRQ(MXC_UART_GET_IRQ(self->uart_id));
    common_hal_mcu_disable_interrupts();
    MXC_UART_Shutdown(self->uart_regs);
    context[self->uart_id] = nullptr;
    uart_status[self->uart_id] = false;
    common_hal_mcu_enable_interrupts();
    self->error = -5;
    common_hal_reset_pin(self->rx_pin);
    common_hal_reset_pin(self->tx_pin);
    if (self->cts_pin != nullptr && self->rts_pin != nullptr) {
        common_hal_reset_pin(self->cts_pin);
        common_hal_reset_pin(self->rts_pin);
    }
    self->rx_pin = nullptr;
    self->tx_pin = nullptr;
    self->cts_pin = nullptr;
    self->rts_pin = nullptr;
    if (self->ringbuf.buf != nullptr) {
        ringbuf_deinit(&self->ringbuf);
    }
    uarts_active &= (uint8_t) ~(1u << self->uart_id);
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len, int *errcode) {
    (void)errcode;
    if (len == 0) {
        return 0;
    }
    uint64_t start = supervisor_ticks_ms64();
    uint64_t limit = (uint64_t)(self->timeout * 1000.0f);
    for (;;) {
        common_hal_mcu_disable_interrupts();
        uint32_t have = ringbuf_num_filled(&self->ringbuf);
        int err = self->error;
        self->error = E_NO_ERROR;
        if (have >= len) {
            ringbuf_get_n(&self->ringbuf, data, (uint32_t)len);
            self->error = err; // reported by the next read that has to wait
            common_hal_mcu_enable_interrupts();
            return len;
        }
        common_hal_mcu_enable_interrupts();
        if (err != E_NO_ERROR) {
            zy_raise_RuntimeError(ZY_MSG(uart_receive_error));
        }
        if (len > self->ringbuf.size) {
            // More than the buffer can ever hold at once: take what is there and go on.
            common_hal_mcu_disable_interrupts();
            uint32_t got = ringbuf_get_n(&self->ringbuf, data, have);
            common_hal_mcu_enable_interrupts();
            data += got;
            len -= got;
            if (got > 0) {
                start = supervisor_ticks_ms64();
            }
        }
        if (supervisor_ticks_ms64() - start >= limit) {
            zy_raise_RuntimeError(ZY_MSG(uart_read_timed_out));
        }
        idle_briefly();
        if (zy_hal_is_interrupted()) {
            zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
    }
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len,
                                   int *errcode) {
    (void)errcode;
    if (len == 0) {
        return 0;
    }
    int idx = self->uart_id;
    self->tx_req.uart = self->uart_regs;
    self->tx_req.tx_data = data;
    self->tx_req.tx_len = (uint32_t)len;
    self->tx_req.rx_data = nullptr;
    self->tx_req.rx_len = 0;
    common_hal_mcu_disable_interrupts();
    uart_status[idx] = true;
    int err = MXC_UART_TransactionAsync(&self->tx_req);
    common_hal_mcu_enable_interrupts();
    if (err != E_NO_ERROR) {
        uart_status[idx] = false;
        MXC_UART_AbortAsync(self->uart_regs);
        NVIC_DisableIRQ(MXC_UART_GET_IRQ(idx));
        zy_raise_ValueError(ZY_MSG(uart_write_failed));
    }
    // Polled with interrupts masked, so the interrupt's run of the same handler waits. A
    // receive error seen here stays recorded for the next read; it does not cut the write.
    while (uart_status[idx]) {
        common_hal_mcu_disable_interrupts();
        MXC_UART_AsyncHandler(self->uart_regs);
        bool busy = uart_status[idx];
        common_hal_mcu_enable_interrupts();
        if (busy) {
            idle_briefly();
        }
    }
    return len;
}

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self) {
    return self->baudrate;
}

void common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate) {
    MXC_UART_SetFrequency(self->uart_regs, baudrate, MXC_UART_IBRO_CLK);
    self->baudrate = baudrate;
}

zy_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return self->timeout;
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, zy_float_t timeout) {
    self->timeout = timeout;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    uint32_t n = ringbuf_num_filled(&self->ringbuf);
    common_hal_mcu_enable_interrupts();
    return n;
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    MXC_UART_ClearRXFIFO(self->uart_regs);
    ringbuf_clear(&self->ringbuf);
    common_hal_mcu_enable_interrupts();
}

bool common_hal_busio_uart_ready_to_tx(busio_uart_obj_t *self) {
    return MXC_UART_GetTXFIFOAvailable(self->uart_regs) > 0;
}
