// The I2C controller driver: see i2c.h. Transfers poll the controller: the transmit FIFO is
// refilled and the receive FIFO drained as the bus moves, and a bus error ends the transfer
// with a STOP.

#include "peripherals/max32690/i2c.h"

namespace {

constexpr unsigned MAX_HZ = 1000000;    // fast mode plus
constexpr unsigned DEFAULT_HZ = 100000; // standard mode

bool failed(mxc_i2c_regs_t *i2c) {
    return (i2c->intfl0 & MXC_I2C_INTFL0_ERRORS) != 0;
}

// The controller has sent everything queued and waits, SCL held low, for what comes next.
bool waiting_empty(mxc_i2c_regs_t *i2c) {
    uint32_t status = i2c->status;
    return (status & MXC_I2C_STATUS_HOLD) && (status & MXC_I2C_STATUS_TX_EM);
}

int send(mxc_i2c_regs_t *i2c, const uint8_t *buf, unsigned len) {
    unsigned sent = 0;
    while (sent < len) {
        if (failed(i2c)) {
            return E_COMM_ERR;
        }
        if (!(i2c->status & MXC_I2C_STATUS_TX_FULL)) {
            i2c->fifo = buf[sent++];
        }
    }
    while (!waiting_empty(i2c)) {
        if (failed(i2c)) {
            return E_COMM_ERR;
        }
    }
    return failed(i2c) ? E_COMM_ERR : E_NO_ERROR;
}

int receive(mxc_i2c_regs_t *i2c, uint8_t *buf, unsigned len) {
    unsigned got = 0;
    while (got < len) {
        if (failed(i2c)) {
            return E_COMM_ERR;
        }
        if (!(i2c->status & MXC_I2C_STATUS_RX_EM)) {
            buf[got++] = (uint8_t)i2c->fifo;
        }
    }
    return E_NO_ERROR;
}

void stop(mxc_i2c_regs_t *i2c) {
    i2c->mstctrl = MXC_I2C_MSTCTRL_STOP;
    while (i2c->status & MXC_I2C_STATUS_BUSY) {
    }
}

} // namespace

int MXC_I2C_Init(mxc_i2c_regs_t *i2c, int controller_mode, unsigned target_addr) {
    (void)target_addr;
    if (MXC_I2C_GET_IDX(i2c) < 0) {
        return E_BAD_PARAM;
    }
    MXC_I2C_Shutdown(i2c);
    i2c->ctrl = MXC_I2C_CTRL_EN | (controller_mode ? MXC_I2C_CTRL_MST_MODE : 0u);
    MXC_I2C_SetFrequency(i2c, DEFAULT_HZ);
    return E_NO_ERROR;
}

int MXC_I2C_Shutdown(mxc_i2c_regs_t *i2c) {
    if (MXC_I2C_GET_IDX(i2c) < 0) {
        return E_BAD_PARAM;
    }
    i2c->ctrl = 0;
    i2c->inten0 = 0;
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, 0xFFFFFFFFu);
    return E_NO_ERROR;
}

int MXC_I2C_SetFrequency(mxc_i2c_regs_t *i2c, unsigned hz) {
    if (hz == 0 || hz > MAX_HZ) {
        return E_BAD_PARAM;
    }
    // The period in peripheral clock cycles, split evenly between the low and high phases.
    uint32_t cycles = mxc_sys_pclk_hz() / hz;
    uint32_t low = cycles / 2;
    uint32_t high = cycles - low;
    i2c->clklo = low - 1;
    i2c->clkhi = high - 1;
    return (int)MXC_I2C_GetFrequency(i2c);
}

unsigned MXC_I2C_GetFrequency(mxc_i2c_regs_t *i2c) {
    uint32_t cycles = (i2c->clklo + 1) + (i2c->clkhi + 1);
    return mxc_sys_pclk_hz() / cycles;
}

void MXC_I2C_ClearFlags(mxc_i2c_regs_t *i2c, uint32_t flags0) {
    i2c->intfl0 = flags0;
}

void MXC_I2C_ClearRXFIFO(mxc_i2c_regs_t *i2c) {
    i2c->rxctrl0 = MXC_I2C_FIFO_FLUSH;
}

void MXC_I2C_ClearTXFIFO(mxc_i2c_regs_t *i2c) {
    i2c->txctrl0 = MXC_I2C_FIFO_FLUSH;
}

int MXC_I2C_MasterTransaction(mxc_i2c_req_t *req) {
    mxc_i2c_regs_t *i2c = req->i2c;
    if (MXC_I2C_GET_IDX(i2c) < 0 || (req->tx_len > 0 && req->tx_buf == nullptr) ||
        (req->rx_len > 0 && req->rx_buf == nullptr)) {
        return E_BAD_PARAM;
    }
    uint32_t ctrl = i2c->ctrl;
    if (!(ctrl & MXC_I2C_CTRL_EN) || !(ctrl & MXC_I2C_CTRL_MST_MODE)) {
        return E_BAD_STATE;
    }
    if (i2c->status & MXC_I2C_STATUS_BUSY) {
        return E_BUSY;
    }
    MXC_I2C_ClearRXFIFO(i2c);
    MXC_I2C_ClearTXFIFO(i2c);
    MXC_I2C_ClearFlags(i2c, 0xFFFFFFFFu);

    int err = E_NO_ERROR;
    bool wrote = false;
    if (req->tx_len > 0 || req->rx_len == 0) {
        i2c->fifo = (uint32_t)(req->addr << 1);
        i2c->mstctrl = MXC_I2C_MSTCTRL_START;
        err = send(i2c, req->tx_buf, req->tx_len);
        wrote = true;
    }
    if (err == E_NO_ERROR && req->rx_len > 0) {
        // The byte count comes first: the controller reads it when the address goes out. The
        // request comes before the address, so that a controller holding the bus after the
        // write takes the address for the repeated START, not as one more data byte.
        i2c->rxctrl1 = req->rx_len;
        i2c->mstctrl = wrote ? MXC_I2C_MSTCTRL_RESTART : MXC_I2C_MSTCTRL_START;
        i2c->fifo = (uint32_t)((req->addr << 1) | 1u);
        err = receive(i2c, req->rx_buf, req->rx_len);
    }
    if (err != E_NO_ERROR || !req->restart) {
        stop(i2c);
    }
    if (req->callback != nullptr) {
        req->callback(req, err);
    }
    return err;
}
