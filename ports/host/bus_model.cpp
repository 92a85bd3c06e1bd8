// The simulated board's bus controllers at register level: three I2C controllers, five SPI
// controllers and four UARTs, and the interrupt controller that delivers the UARTs'
// interrupts.
//
// Design note. A controller works only on pins routed to it (periph.h: pad function of its
// row). It moves its lines through outside drivers (host_lines.h) at the times its clock gives:
// each edge is an event on the time line, so the controller runs as fast as the bus would,
// register reads see how far it got, and everything on its pins (bench devices, wires, the
// trace) sees the same edges. I2C lines are open-drain with the pads' pull-ups while the
// controller is on; SPI clock and data-out and the UART's transmit line are push-pull. A
// controller that needs the driver (transmit FIFO empty, receive FIFO full, the next request)
// holds the bus, as the chip stretches the clock, until a register access gives it what it
// needs. Everything runs under the GPIO model's lock.

#include <cstdio>
#include <cstring>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/nvic.h"
#include "peripherals/max32690/periph.h"
#include "ports/host/host_bus.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_lines.h"

mxc_i2c_regs_t zr_host_i2c_blocks[MXC_I2C_INSTANCES];
mxc_spi_regs_t zr_host_spi_blocks[MXC_SPI_INSTANCES];
mxc_uart_regs_t zr_host_uart_blocks[MXC_UART_INSTANCES];

namespace {

constexpr uint64_t NS_PER_S = 1000000000ull;

int pin_of(const mcu_pin_obj_t *pin) {
    return host_gpio_pin(pin->port, (int)mcu_pin_pad(pin));
}

// Whether pin's pad is set to the alternate function func (MXC_GPIO_FUNC_ALT1 to ALT4).
bool routed(const mcu_pin_obj_t *pin, mxc_gpio_func_t func) {
    return host_gpio_pad_function(pin_of(pin)) == 1 + (int)func - (int)MXC_GPIO_FUNC_ALT1;
}

// Which word of a block array reg is: the block's index and the word's offset, or false.
template <typename T>
bool locate(const zr_reg32_t *reg, T *blocks, int n, int *idx, unsigned *word) {
    const char *p = reinterpret_cast<const char *>(reg);
    const char *base = reinterpret_cast<const char *>(blocks);
    if (p < base || p >= base + sizeof(T) * (size_t)n) {
        return false;
    }
    size_t off = (size_t)(p - base);
    *idx = (int)(off / sizeof(T));
    *word = (unsigned)(off % sizeof(T));
    return true;
}
#define OFF(type, field) ((unsigned)offsetof(type, field))

// A byte FIFO of capacity N.
template <unsigned N> struct fifo_t {
    uint8_t data[N];
    unsigned head, count;
    void clear() { head = count = 0; }
    bool full() const { return count == N; }
    void push(uint8_t b) {
        if (count < N) {
            data[(head + count) % N] = b;
            count++;
        }
    }
    uint8_t pop() {
        if (count == 0) {
            return 0;
        }
        uint8_t b = data[head];
        head = (head + 1) % N;
        count--;
        return b;
    }
};

// ---- the interrupt controller ----

constexpr int N_IRQS = 128;
struct nvic_t {
    bool enabled[N_IRQS];
    bool asserted[N_IRQS];
    uint8_t priority[N_IRQS];
    zr_irq_handler_t vector[N_IRQS];
};
nvic_t nvic;

void nothing(void *, uint64_t) {}

// A line rose or an interrupt was enabled: the interrupt thread looks at the lines soon.
void request_dispatch(uint64_t t) {
    host_line_at(t, nothing, nullptr, true);
}

void set_irq_line(IRQn_Type irq, bool asserted) {
    bool rose = asserted && !nvic.asserted[irq];
    nvic.asserted[irq] = asserted;
    if (rose && nvic.enabled[irq]) {
        request_dispatch(host_lines_now());
    }
}

// ---- I2C controllers ----

enum i2c_phase_t : uint8_t {
    I2C_IDLE,
    I2C_START,   // SDA falls with SCL high
    I2C_RESTART, // SDA rises with SCL low, then SCL rises, then SDA falls
    I2C_RESTART_2,
    I2C_RESTART_3,
    I2C_BIT_LOW,    // SCL falls
    I2C_BIT_DATA,   // SDA takes the bit
    I2C_BIT_RISE,   // SCL rises
    I2C_BIT_SAMPLE, // SDA is read
    I2C_STOP,       // SDA low, SCL rises, SDA rises
    I2C_STOP_2,
    I2C_STOP_3,
    I2C_STOP_4,
    I2C_HOLD, // SCL held low until the driver gives what comes next
    I2C_WAIT, // between two steps queued by a step
};

struct i2c_ctrl_t {
    int idx;
    mxc_i2c_regs_t *regs;
    fifo_t<MXC_I2C_FIFO_DEPTH> tx, rx;
    uint32_t flags;    // intfl0
    uint32_t requests; // mstctrl bits not yet carried out
    host_line_driver_t *scl, *sda;
    int sda_pin;
    i2c_phase_t phase;
    bool busy;         // between START and STOP
    bool failed;       // a NACK: only STOP or a repeated START goes on
    bool reading;      // the current byte comes from the target
    bool is_address;   // the current byte is an address
    bool read_address; // the last address asked to read
    uint32_t to_read;  // bytes of the read still to come
    uint16_t out;      // the byte going out, with the acknowledge slot as bit 0 of 9
    uint16_t in;
    int bit; // 8 down to 0 (0 is the acknowledge slot)
};
i2c_ctrl_t i2cs[MXC_I2C_INSTANCES];

uint64_t i2c_low_ns(const i2c_ctrl_t *c) {
    return (uint64_t)(c->regs->clklo.raw + 1) * NS_PER_S / mxc_sys_pclk_hz();
}
uint64_t i2c_high_ns(const i2c_ctrl_t *c) {
    return (uint64_t)(c->regs->clkhi.raw + 1) * NS_PER_S / mxc_sys_pclk_hz();
}

// The controller's lines on the pins routed to it (main or alternate pair), or none.
void i2c_route(i2c_ctrl_t *c) {
    int scl = -1, sda = -1;
    if (c->regs->ctrl.raw & MXC_I2C_CTRL_EN) {
        const mxc_i2c_pin_row_t *const tables[2] = {mxc_i2c_pin_rows, mxc_i2c_alt_pin_rows};
        for (const mxc_i2c_pin_row_t *rows : tables) {
            const mxc_i2c_pin_row_t &row = rows[c->idx];
            if (routed(row.scl, row.func) && routed(row.sda, row.func)) {
                scl = pin_of(row.scl);
                sda = pin_of(row.sda);
                break;
            }
        }
    }
    host_line_move(c->scl, scl);
    host_line_move(c->sda, sda);
    c->sda_pin = sda;
    // The pads' pull-ups keep the released lines high while the controller has them.
    host_line_set_pull(c->scl, LINE_PULL_UP);
    host_line_set_pull(c->sda, LINE_PULL_UP);
}

void i2c_step(void *ctx, uint64_t t);

void i2c_after(i2c_ctrl_t *c, uint64_t t, uint64_t delay, i2c_phase_t next) {
    c->phase = next;
    host_line_at(t + delay, i2c_step, c);
}

// Starts the next byte: an address after a (repeated) START, a data byte to write, or a byte
// to read. The caller has checked that it can go.
void i2c_begin_byte(i2c_ctrl_t *c, uint64_t t, bool address) {
    c->is_address = address;
    if (address || !c->reading) {
        uint8_t b = c->tx.pop();
        if (address) {
            c->read_address = (b & 1u) != 0;
        }
        c->out = (uint16_t)((b << 1) | 1u); // the acknowledge slot released
    } else {
        // Reading: SDA released for the data, acknowledged unless it is the last byte.
        c->out = (uint16_t)(0x1FEu | (c->to_read > 1 ? 0u : 1u));
    }
    c->in = 0;
    c->bit = 8;
    i2c_after(c, t, 0, I2C_BIT_LOW);
}

// What the controller does once a byte ends or the driver acts while it holds the bus.
void i2c_next(i2c_ctrl_t *c, uint64_t t) {
    uint32_t req = c->requests;
    if (req & MXC_I2C_MSTCTRL_STOP) {
        c->requests &= ~(uint32_t)(MXC_I2C_MSTCTRL_STOP | MXC_I2C_MSTCTRL_RESTART);
        i2c_after(c, t, 0, I2C_STOP);
        return;
    }
    if ((req & MXC_I2C_MSTCTRL_RESTART) && c->tx.count > 0) {
        c->requests &= ~(uint32_t)MXC_I2C_MSTCTRL_RESTART;
        i2c_after(c, t, 0, I2C_RESTART);
        return;
    }
    if (!c->failed && !c->reading && c->tx.count > 0 && !(req & MXC_I2C_MSTCTRL_RESTART)) {
        i2c_begin_byte(c, t, false);
        return;
    }
    if (!c->failed && c->reading && c->to_read > 0 && !c->rx.full()) {
        i2c_begin_byte(c, t, false);
        return;
    }
    c->phase = I2C_HOLD;
}

// The driver gave something: a held controller goes on, an idle one starts.
void i2c_kick(i2c_ctrl_t *c) {
    uint64_t t = host_lines_now();
    if (c->busy) {
        if (c->phase == I2C_HOLD) {
            i2c_next(c, t);
        }
    } else if (c->requests & MXC_I2C_MSTCTRL_START) {
        if (c->requests & MXC_I2C_MSTCTRL_STOP) {
            c->requests = 0; // STOP before anything went out: nothing to do
            return;
        }
        if (c->tx.count > 0 && (c->regs->ctrl.raw & MXC_I2C_CTRL_EN)) {
            c->requests &= ~(uint32_t)(MXC_I2C_MSTCTRL_START | MXC_I2C_MSTCTRL_RESTART);
            i2c_route(c);
            c->busy = true;
            c->failed = false;
            c->reading = false;
            i2c_after(c, t, 0, I2C_START);
        }
    } else {
        // STOP or a repeated START with no transfer going on: nothing to do.
        c->requests &= ~(uint32_t)(MXC_I2C_MSTCTRL_STOP | MXC_I2C_MSTCTRL_RESTART);
    }
}

void i2c_byte_done(i2c_ctrl_t *c, uint64_t t) {
    bool acked = (c->in & 1u) == 0;
    uint8_t data = (uint8_t)(c->in >> 1);
    if (c->is_address) {
        if (acked) {
            c->flags |= MXC_I2C_INTFL0_ADDR_ACK;
            c->reading = c->read_address;
            if (c->reading) {
                c->to_read = c->regs->rxctrl1.raw;
            }
        } else {
            c->flags |= MXC_I2C_INTFL0_ADDR_NACK_ERR;
            c->failed = true;
        }
    } else if (c->reading) {
        c->rx.push(data);
        c->to_read--;
    } else if (!acked) {
        c->flags |= MXC_I2C_INTFL0_DATA_ERR;
        c->failed = true;
    }
    // The clock goes low at once, held there until the next step.
    host_line_set(c->scl, LINE_LOW);
    i2c_next(c, t);
}

void begin_address(void *ctx, uint64_t t) {
    i2c_begin_byte(static_cast<i2c_ctrl_t *>(ctx), t, true);
}

void end_byte(void *ctx, uint64_t t) {
    i2c_byte_done(static_cast<i2c_ctrl_t *>(ctx), t);
}

void i2c_step(void *ctx, uint64_t t) {
    i2c_ctrl_t *c = static_cast<i2c_ctrl_t *>(ctx);
    uint64_t lo = i2c_low_ns(c), hi = i2c_high_ns(c);
    switch (c->phase) {
    case I2C_START:
        // SDA falls while SCL is high; the address byte follows the START's hold time.
        host_line_set(c->sda, LINE_LOW);
        c->phase = I2C_WAIT;
        host_line_at(t + hi, begin_address, c);
        break;
    case I2C_RESTART:
        host_line_set(c->scl, LINE_LOW);
        host_line_set(c->sda, LINE_RELEASE);
        i2c_after(c, t, lo, I2C_RESTART_2);
        break;
    case I2C_RESTART_2:
        host_line_set(c->scl, LINE_RELEASE);
        i2c_after(c, t, hi / 2, I2C_RESTART_3);
        break;
    case I2C_RESTART_3:
        c->failed = false;
        c->reading = false;
        host_line_set(c->sda, LINE_LOW);
        c->phase = I2C_WAIT;
        host_line_at(t + hi - hi / 2, begin_address, c);
        break;
    case I2C_BIT_LOW:
        host_line_set(c->scl, LINE_LOW);
        i2c_after(c, t, lo / 2, I2C_BIT_DATA);
        break;
    case I2C_BIT_DATA:
        host_line_set(c->sda, ((c->out >> c->bit) & 1u) ? LINE_RELEASE : LINE_LOW);
        i2c_after(c, t, lo - lo / 2, I2C_BIT_RISE);
        break;
    case I2C_BIT_RISE:
        host_line_set(c->scl, LINE_RELEASE);
        i2c_after(c, t, hi / 2, I2C_BIT_SAMPLE);
        break;
    case I2C_BIT_SAMPLE: {
        bool level = c->sda_pin >= 0 && host_gpio_level(c->sda_pin);
        c->in = (uint16_t)(c->in | (level ? 1u : 0u) << c->bit);
        if (c->bit > 0) {
            c->bit--;
            i2c_after(c, t, hi - hi / 2, I2C_BIT_LOW);
        } else {
            c->phase = I2C_WAIT; // the byte's last half period, then the decision
            host_line_at(t + hi - hi / 2, end_byte, c);
        }
        break;
    }
    case I2C_STOP:
        host_line_set(c->scl, LINE_LOW);
        host_line_set(c->sda, LINE_LOW);
        i2c_after(c, t, lo, I2C_STOP_2);
        break;
    case I2C_STOP_2:
        host_line_set(c->scl, LINE_RELEASE);
        i2c_after(c, t, hi, I2C_STOP_3);
        break;
    case I2C_STOP_3:
        host_line_set(c->sda, LINE_RELEASE);
        i2c_after(c, t, hi, I2C_STOP_4);
        break;
    case I2C_STOP_4:
        c->phase = I2C_IDLE;
        c->busy = false;
        c->reading = false;
        c->requests = 0;
        c->flags |= MXC_I2C_INTFL0_STOP | MXC_I2C_INTFL0_DONE;
        break;
    case I2C_IDLE:
    case I2C_HOLD:
    case I2C_WAIT:
        break;
    }
}

void i2c_reset(i2c_ctrl_t *c) {
    host_line_cancel(c);
    c->tx.clear();
    c->rx.clear();
    c->flags = 0;
    c->requests = 0;
    c->phase = I2C_IDLE;
    c->busy = false;
    c->failed = false;
    c->reading = false;
    host_line_set(c->scl, LINE_RELEASE);
    host_line_set(c->sda, LINE_RELEASE);
}

uint32_t i2c_read(i2c_ctrl_t *c, unsigned word) {
    mxc_i2c_regs_t *r = c->regs;
    switch (word) {
    case OFF(mxc_i2c_regs_t, status):
        return (c->busy ? MXC_I2C_STATUS_BUSY : 0u) |
               (c->rx.count == 0 ? MXC_I2C_STATUS_RX_EM : 0u) |
               (c->rx.full() ? MXC_I2C_STATUS_RX_FULL : 0u) |
               (c->tx.count == 0 ? MXC_I2C_STATUS_TX_EM : 0u) |
               (c->tx.full() ? MXC_I2C_STATUS_TX_FULL : 0u) |
               (c->phase == I2C_HOLD ? MXC_I2C_STATUS_HOLD : 0u);
    case OFF(mxc_i2c_regs_t, intfl0):
        return c->flags;
    case OFF(mxc_i2c_regs_t, fifolen):
        return MXC_I2C_FIFO_DEPTH | (MXC_I2C_FIFO_DEPTH << 8);
    case OFF(mxc_i2c_regs_t, txctrl1):
        return c->tx.count;
    case OFF(mxc_i2c_regs_t, fifo): {
        uint8_t b = c->rx.pop();
        i2c_kick(c); // room for the next byte of a read
        return b;
    }
    case OFF(mxc_i2c_regs_t, mstctrl):
        return c->requests;
    default:
        return reinterpret_cast<const zr_reg32_t *>(reinterpret_cast<const char *>(r) + word)->raw;
    }
}

void i2c_write(i2c_ctrl_t *c, unsigned word, uint32_t value) {
    mxc_i2c_regs_t *r = c->regs;
    switch (word) {
    case OFF(mxc_i2c_regs_t, ctrl):
        r->ctrl.raw = value;
        if (!(value & MXC_I2C_CTRL_EN)) {
            i2c_reset(c);
        }
        i2c_route(c);
        return;
    case OFF(mxc_i2c_regs_t, status):
    case OFF(mxc_i2c_regs_t, fifolen):
    case OFF(mxc_i2c_regs_t, txctrl1):
        return; // read only
    case OFF(mxc_i2c_regs_t, intfl0):
        c->flags &= ~value;
        return;
    case OFF(mxc_i2c_regs_t, rxctrl0):
        if (value & MXC_I2C_FIFO_FLUSH) {
            c->rx.clear();
            i2c_kick(c);
        }
        return;
    case OFF(mxc_i2c_regs_t, txctrl0):
        if (value & MXC_I2C_FIFO_FLUSH) {
            c->tx.clear();
        }
        return;
    case OFF(mxc_i2c_regs_t, fifo):
        c->tx.push((uint8_t)value);
        i2c_kick(c);
        return;
    case OFF(mxc_i2c_regs_t, mstctrl):
        c->requests |=
            value & (MXC_I2C_MSTCTRL_START | MXC_I2C_MSTCTRL_RESTART | MXC_I2C_MSTCTRL_STOP);
        i2c_kick(c);
        return;
    default:
        reinterpret_cast<zr_reg32_t *>(reinterpret_cast<char *>(r) + word)->raw = value;
        return;
    }
}

// ---- SPI controllers ----

enum spi_phase_t : uint8_t { SPI_IDLE, SPI_LEAD, SPI_TRAIL, SPI_NEXT, SPI_STALLED };

struct spi_ctrl_t {
    int idx;
    mxc_spi_regs_t *regs;
    fifo_t<MXC_SPI_FIFO_DEPTH> tx, rx;
    uint32_t flags;
    host_line_driver_t *sck, *mosi;
    int miso_pin;
    spi_phase_t phase;
    bool busy;
    uint32_t chars_left;
    uint16_t out, in;
    int bit;
};
spi_ctrl_t spis[MXC_SPI_INSTANCES];

int spi_bits(const spi_ctrl_t *c) {
    uint32_t f = (c->regs->ctrl2.raw & MXC_SPI_CTRL2_NUMBITS_MASK) >> MXC_SPI_CTRL2_NUMBITS_SHIFT;
    return f == 0 ? 16 : (int)f;
}
unsigned spi_bpc(const spi_ctrl_t *c) {
    return spi_bits(c) > 8 ? 2u : 1u;
}
bool spi_cpol(const spi_ctrl_t *c) {
    return (c->regs->ctrl2.raw & MXC_SPI_CTRL2_CLKPOL) != 0;
}
bool spi_cpha(const spi_ctrl_t *c) {
    return (c->regs->ctrl2.raw & MXC_SPI_CTRL2_CLKPHA) != 0;
}
// Half a clock period: the phases' scaled cycle counts.
uint64_t spi_half_ns(const spi_ctrl_t *c, bool high) {
    uint32_t clk = c->regs->clkctrl.raw;
    uint32_t cycles = high ? (clk >> MXC_SPI_CLKCTRL_HI_SHIFT) & 0xFFu
                           : (clk >> MXC_SPI_CLKCTRL_LO_SHIFT) & 0xFFu;
    uint32_t scale = (clk >> MXC_SPI_CLKCTRL_SCALE_SHIFT) & 0xFu;
    uint64_t ns = ((uint64_t)(cycles ? cycles : 1) << scale) * NS_PER_S / mxc_sys_pclk_hz();
    return ns > 0 ? ns : 1;
}

void spi_idle_clock(spi_ctrl_t *c) {
    host_line_set(c->sck, spi_cpol(c) ? LINE_HIGH : LINE_LOW);
}

void spi_route(spi_ctrl_t *c) {
    int sck = -1, mosi = -1, miso = -1;
    const mxc_spi_pin_row_t &row = mxc_spi_pin_rows[c->idx];
    if (c->regs->ctrl0.raw & MXC_SPI_CTRL0_EN) {
        sck = routed(row.sck, row.func) ? pin_of(row.sck) : -1;
        mosi = routed(row.mosi, row.func) ? pin_of(row.mosi) : -1;
        miso = routed(row.miso, row.func) ? pin_of(row.miso) : -1;
    }
    host_line_move(c->sck, sck);
    host_line_move(c->mosi, mosi);
    c->miso_pin = miso;
    if (sck >= 0) {
        spi_idle_clock(c);
        if (c->mosi->drive == LINE_RELEASE) {
            host_line_set(c->mosi, LINE_LOW);
        }
    } else {
        host_line_set(c->sck, LINE_RELEASE);
        host_line_set(c->mosi, LINE_RELEASE);
    }
}

void spi_step(void *ctx, uint64_t t);

// Starts the next character when the FIFOs allow, else stalls until they do.
void spi_next_char(spi_ctrl_t *c, uint64_t t) {
    unsigned bpc = spi_bpc(c);
    if (c->chars_left == 0) {
        c->phase = SPI_IDLE;
        c->busy = false;
        c->flags |= MXC_SPI_INTFL_MST_DONE;
        return;
    }
    if (c->tx.count < bpc || MXC_SPI_FIFO_DEPTH - c->rx.count < bpc) {
        c->phase = SPI_STALLED;
        return;
    }
    uint16_t v = c->tx.pop();
    if (bpc == 2) {
        v = (uint16_t)(v | c->tx.pop() << 8);
    }
    c->out = v;
    c->in = 0;
    c->bit = spi_bits(c) - 1;
    c->phase = SPI_LEAD;
    host_line_at(t, spi_step, c);
}

void spi_step(void *ctx, uint64_t t) {
    spi_ctrl_t *c = static_cast<spi_ctrl_t *>(ctx);
    bool cpol = spi_cpol(c), cpha = spi_cpha(c);
    host_line_drive_t active = cpol ? LINE_LOW : LINE_HIGH;
    host_line_drive_t idle = cpol ? LINE_HIGH : LINE_LOW;
    host_line_drive_t data = ((c->out >> c->bit) & 1u) ? LINE_HIGH : LINE_LOW;
    uint64_t first = spi_half_ns(c, cpol), second = spi_half_ns(c, !cpol);
    auto sample = [c]() {
        bool level = c->miso_pin >= 0 && host_gpio_level(c->miso_pin);
        c->in = (uint16_t)(c->in | (level ? 1u : 0u) << c->bit);
    };
    switch (c->phase) {
    case SPI_LEAD:
        if (cpha) {
            // Data changes on the leading edge and is sampled on the trailing one.
            host_line_set(c->sck, active);
            host_line_set(c->mosi, data);
        } else {
            // Data is set half a period ahead and sampled on the leading edge.
            host_line_set(c->mosi, data);
        }
        c->phase = SPI_TRAIL;
        host_line_at(t + first, spi_step, c);
        break;
    case SPI_TRAIL:
        if (cpha) {
            host_line_set(c->sck, idle);
            host_lines_settle();
            sample();
        } else {
            host_line_set(c->sck, active);
            host_lines_settle();
            sample();
        }
        c->phase = SPI_NEXT;
        host_line_at(t + second, spi_step, c);
        break;
    case SPI_NEXT:
        if (!cpha) {
            host_line_set(c->sck, idle);
        }
        if (c->bit > 0) {
            c->bit--;
            c->phase = SPI_LEAD;
            spi_step(c, t);
            break;
        }
        c->rx.push((uint8_t)c->in);
        if (spi_bpc(c) == 2) {
            c->rx.push((uint8_t)(c->in >> 8));
        }
        c->chars_left--;
        spi_next_char(c, t);
        break;
    case SPI_IDLE:
    case SPI_STALLED:
        break;
    }
}

void spi_kick(spi_ctrl_t *c) {
    if (c->phase == SPI_STALLED) {
        spi_next_char(c, host_lines_now());
    }
}

void spi_reset(spi_ctrl_t *c) {
    host_line_cancel(c);
    c->tx.clear();
    c->rx.clear();
    c->flags = 0;
    c->phase = SPI_IDLE;
    c->busy = false;
}

uint32_t spi_read(spi_ctrl_t *c, unsigned word) {
    mxc_spi_regs_t *r = c->regs;
    switch (word) {
    case OFF(mxc_spi_regs_t, fifo): {
        uint8_t b = c->rx.pop();
        spi_kick(c);
        return b;
    }
    case OFF(mxc_spi_regs_t, dma):
        return (c->tx.count << MXC_SPI_DMA_TX_LVL_SHIFT) |
               (c->rx.count << MXC_SPI_DMA_RX_LVL_SHIFT);
    case OFF(mxc_spi_regs_t, intfl):
        return c->flags;
    case OFF(mxc_spi_regs_t, stat):
        return c->busy ? MXC_SPI_STAT_BUSY : 0u;
    default:
        return reinterpret_cast<const zr_reg32_t *>(reinterpret_cast<const char *>(r) + word)->raw;
    }
}

void spi_write(spi_ctrl_t *c, unsigned word, uint32_t value) {
    mxc_spi_regs_t *r = c->regs;
    switch (word) {
    case OFF(mxc_spi_regs_t, fifo):
        c->tx.push((uint8_t)value);
        spi_kick(c);
        return;
    case OFF(mxc_spi_regs_t, ctrl0):
        r->ctrl0.raw = value & ~(uint32_t)MXC_SPI_CTRL0_START;
        if (!(value & MXC_SPI_CTRL0_EN)) {
            spi_reset(c);
        }
        spi_route(c);
        if ((value & MXC_SPI_CTRL0_START) && (value & MXC_SPI_CTRL0_EN) && !c->busy) {
            c->busy = true;
            c->chars_left = r->ctrl1.raw & MXC_SPI_MAX_CHARS;
            spi_next_char(c, host_lines_now());
        }
        return;
    case OFF(mxc_spi_regs_t, ctrl2):
        r->ctrl2.raw = value;
        if (!c->busy) {
            spi_route(c); // the clock's idle level follows the polarity
        }
        return;
    case OFF(mxc_spi_regs_t, dma):
        if (value & MXC_SPI_DMA_TX_FLUSH) {
            c->tx.clear();
        }
        if (value & MXC_SPI_DMA_RX_FLUSH) {
            c->rx.clear();
        }
        return;
    case OFF(mxc_spi_regs_t, intfl):
        c->flags &= ~value;
        return;
    case OFF(mxc_spi_regs_t, stat):
        return;
    default:
        reinterpret_cast<zr_reg32_t *>(reinterpret_cast<char *>(r) + word)->raw = value;
        return;
    }
}

// ---- serial frames on the nets ----

struct uart_listener_t {
    int pin;
    host_uart_receive_fn fn;
    host_uart_room_check_fn has_room; // may be null: always has room
    void *ctx;
};
constexpr int MAX_UART_LISTENERS = 16;
uart_listener_t uart_listeners[MAX_UART_LISTENERS];
int n_uart_listeners;

struct frame_end_t {
    host_uart_sender_t *sender;
    uint16_t data;
    host_uart_format_t format;
    uint64_t due; // when the last stop bit ended
    bool used;
};

// How long a frame waits for a receiver with a full FIFO: on the board the receiver's
// interrupt empties it within microseconds, here the host may be slow to run it, and the
// sender waits (virtual time) rather than lose the byte. A receiver nobody empties loses it.
constexpr uint64_t FRAME_HOLD_NS = 250000000;
constexpr int MAX_FRAMES = 32;
frame_end_t frames[MAX_FRAMES];

void frame_bit(void *ctx, uint64_t t) {
    (void)t;
    // ctx packs the driver and the level: the low bit is the level (drivers are aligned).
    uintptr_t v = reinterpret_cast<uintptr_t>(ctx);
    host_line_driver_t *d = reinterpret_cast<host_line_driver_t *>(v & ~(uintptr_t)1);
    host_line_set(d, (v & 1u) ? LINE_HIGH : LINE_LOW);
}

// Cuts the frame the sender has on its way.
void cancel_frames(host_uart_sender_t *s) {
    uintptr_t line = reinterpret_cast<uintptr_t>(s->line);
    host_line_cancel(reinterpret_cast<void *>(line));
    host_line_cancel(reinterpret_cast<void *>(line | 1u));
    for (frame_end_t &f : frames) {
        if (f.used && f.sender == s) {
            host_line_cancel(&f);
            f.used = false;
        }
    }
    s->sending = false;
    s->free_at = 0;
}

void frame_end(void *ctx, uint64_t t) {
    frame_end_t *f = static_cast<frame_end_t *>(ctx);
    host_uart_sender_t *s = f->sender;
    int pin = s->line->pin;
    if (pin >= 0 && t - f->due < FRAME_HOLD_NS) {
        int net = host_gpio_net(pin);
        for (int k = 0; k < n_uart_listeners; k++) {
            const uart_listener_t &l = uart_listeners[k];
            if (l.has_room != nullptr && host_gpio_net(l.pin) == net && !l.has_room(l.ctx)) {
                host_line_at(t + NS_PER_S / f->format.baud, frame_end, f, true);
                return;
            }
        }
    }
    uint16_t data = f->data;
    host_uart_format_t format = f->format;
    f->used = false;
    s->sending = false;
    if (pin >= 0) {
        int net = host_gpio_net(pin);
        for (int k = 0; k < n_uart_listeners; k++) {
            if (host_gpio_net(uart_listeners[k].pin) == net) {
                uart_listeners[k].fn(uart_listeners[k].ctx, data, format, t);
            }
        }
    }
    if (s->on_sent != nullptr) {
        s->on_sent(s->ctx, t);
    }
}

// ---- UARTs ----

struct uart_t {
    int idx;
    mxc_uart_regs_t *regs;
    fifo_t<MXC_UART_FIFO_DEPTH> tx, rx;
    uint32_t flags; // latched events of int_fl
    host_uart_sender_t sender;
    int tx_pin, rx_pin;
    struct room_t {
        host_uart_room_fn fn;
        void *ctx;
    } room[4];
    int n_room;
};
uart_t uarts[MXC_UART_INSTANCES];

bool uart_on(const uart_t *u) {
    return (u->regs->ctrl.raw & MXC_UART_CTRL_BCLKEN) != 0 && u->regs->clkdiv.raw != 0;
}

host_uart_format_t uart_format(const uart_t *u) {
    uint32_t ctrl = u->regs->ctrl.raw;
    host_uart_format_t f;
    uint32_t div = u->regs->clkdiv.raw;
    f.baud = div ? MXC_UART_IBRO_HZ / (MXC_UART_OSR * div) : 0;
    f.bits =
        (uint8_t)(5 + ((ctrl & MXC_UART_CTRL_CHAR_SIZE_MASK) >> MXC_UART_CTRL_CHAR_SIZE_SHIFT));
    f.parity = (ctrl & MXC_UART_CTRL_PAR_EN) ? ((ctrl & MXC_UART_CTRL_PAR_ODD) ? 2 : 1) : 0;
    f.stop = (ctrl & MXC_UART_CTRL_STOPBITS) ? 2 : 1;
    return f;
}

uint32_t uart_int_fl(const uart_t *u) {
    uint32_t v = u->flags;
    if (u->rx.count > 0) {
        v |= MXC_UART_INT_RX_THD;
    }
    if (u->tx.count <= MXC_UART_FIFO_DEPTH / 2) {
        v |= MXC_UART_INT_TX_HE;
    }
    return v;
}

void uart_irq_check(uart_t *u) {
    set_irq_line(MXC_UART_GET_IRQ(u->idx), (uart_int_fl(u) & u->regs->int_en.raw) != 0);
}

void uart_route(uart_t *u) {
    int tx = -1, rx = -1;
    if (uart_on(u)) {
        const mxc_uart_pin_row_t &row = mxc_uart_pin_rows[u->idx];
        tx = routed(row.tx, row.func) ? pin_of(row.tx) : -1;
        rx = routed(row.rx, row.func) ? pin_of(row.rx) : -1;
    }
    u->tx_pin = tx;
    u->rx_pin = rx;
    host_line_move(u->sender.line, tx);
    if (!u->sender.sending) {
        host_line_set(u->sender.line, tx >= 0 ? LINE_HIGH : LINE_RELEASE);
    }
}

void uart_start_frame(uart_t *u, uint64_t t) {
    if (u->sender.sending || u->tx.count == 0 || !uart_on(u)) {
        return;
    }
    uint8_t b = u->tx.pop();
    host_uart_send(&u->sender, b, uart_format(u), t);
}

void uart_sent(void *ctx, uint64_t t) {
    uart_t *u = static_cast<uart_t *>(ctx);
    if (u->tx.count == 0) {
        u->flags |= MXC_UART_INT_TX_DONE;
    }
    uart_start_frame(u, t);
    uart_irq_check(u);
}

// A frame reached the UART's receive pin.
void uart_receive(void *ctx, uint16_t data, const host_uart_format_t &f, uint64_t t) {
    (void)t;
    uart_t *u = static_cast<uart_t *>(ctx);
    if (!uart_on(u) || u->rx_pin < 0) {
        return;
    }
    host_uart_format_t mine = uart_format(u);
    uint32_t off = f.baud > mine.baud ? f.baud - mine.baud : mine.baud - f.baud;
    if (off * 100 > mine.baud * 3 || f.bits != mine.bits || f.stop < mine.stop) {
        u->flags |= MXC_UART_INT_RX_FERR;
    } else if (f.parity != mine.parity) {
        u->flags |= f.parity == 0 || mine.parity == 0 ? MXC_UART_INT_RX_FERR : MXC_UART_INT_RX_PAR;
    } else if (u->rx.full()) {
        u->flags |= MXC_UART_INT_RX_OV;
    } else {
        u->rx.push((uint8_t)data);
    }
    uart_irq_check(u);
}

void uart_room(uart_t *u) {
    uint64_t t = host_lines_now();
    for (int k = 0; k < u->n_room; k++) {
        u->room[k].fn(u->room[k].ctx, t);
    }
}

// Whether a frame arriving now would find room (a UART that is off takes none, and needs none).
bool uart_has_room(void *ctx) {
    const uart_t *u = static_cast<const uart_t *>(ctx);
    return !uart_on(u) || u->rx_pin < 0 || !u->rx.full();
}

uint32_t uart_read(uart_t *u, unsigned word) {
    mxc_uart_regs_t *r = u->regs;
    switch (word) {
    case OFF(mxc_uart_regs_t, status):
        return (u->sender.sending ? MXC_UART_STATUS_TX_BUSY : 0u) |
               (u->rx.count == 0 ? MXC_UART_STATUS_RX_EM : 0u) |
               (u->rx.full() ? MXC_UART_STATUS_RX_FULL : 0u) |
               (u->tx.count == 0 ? MXC_UART_STATUS_TX_EM : 0u) |
               (u->tx.full() ? MXC_UART_STATUS_TX_FULL : 0u) |
               (u->rx.count << MXC_UART_STATUS_RX_LVL_SHIFT) |
               (u->tx.count << MXC_UART_STATUS_TX_LVL_SHIFT);
    case OFF(mxc_uart_regs_t, int_fl):
        return uart_int_fl(u);
    case OFF(mxc_uart_regs_t, fifo): {
        bool was_full = u->rx.full();
        uint8_t b = u->rx.pop();
        uart_irq_check(u);
        if (was_full || u->rx.count == 0) {
            uart_room(u);
        }
        return b;
    }
    default:
        return reinterpret_cast<const zr_reg32_t *>(reinterpret_cast<const char *>(r) + word)->raw;
    }
}

void uart_write(uart_t *u, unsigned word, uint32_t value) {
    mxc_uart_regs_t *r = u->regs;
    switch (word) {
    case OFF(mxc_uart_regs_t, ctrl):
        if (value & MXC_UART_CTRL_RX_FLUSH) {
            u->rx.clear();
            uart_room(u);
        }
        if (value & MXC_UART_CTRL_TX_FLUSH) {
            u->tx.clear();
        }
        r->ctrl.raw = value & ~(uint32_t)(MXC_UART_CTRL_RX_FLUSH | MXC_UART_CTRL_TX_FLUSH);
        if (!uart_on(u)) {
            // Off: a frame on its way is cut (the line goes back to idle as the UART lets go).
            cancel_frames(&u->sender);
            u->tx.clear();
            u->rx.clear();
            u->flags = 0;
        }
        uart_route(u);
        uart_start_frame(u, host_lines_now());
        break;
    case OFF(mxc_uart_regs_t, status):
        return;
    case OFF(mxc_uart_regs_t, int_fl):
        u->flags &= ~value;
        break;
    case OFF(mxc_uart_regs_t, fifo):
        if (!u->tx.full()) {
            u->tx.push((uint8_t)value);
        }
        uart_start_frame(u, host_lines_now());
        break;
    case OFF(mxc_uart_regs_t, clkdiv):
        r->clkdiv.raw = value;
        uart_route(u);
        break;
    default:
        reinterpret_cast<zr_reg32_t *>(reinterpret_cast<char *>(r) + word)->raw = value;
        break;
    }
    uart_irq_check(u);
}

uart_t *uart_by_rx_pin(int rx_pin) {
    for (uart_t &u : uarts) {
        if (pin_of(mxc_uart_pin_rows[u.idx].rx) == rx_pin) {
            return &u;
        }
    }
    return nullptr;
}

bool ready;

// Set-up at the first access: the controllers' drivers and the UARTs' receivers.
void ensure_ready() {
    if (ready) {
        return;
    }
    ready = true;
    for (int k = 0; k < MXC_I2C_INSTANCES; k++) {
        i2c_ctrl_t &c = i2cs[k];
        c.idx = k;
        c.regs = &zr_host_i2c_blocks[k];
        c.scl = host_line_driver_new(-1);
        c.sda = host_line_driver_new(-1);
        c.sda_pin = -1;
    }
    for (int k = 0; k < MXC_SPI_INSTANCES; k++) {
        spi_ctrl_t &c = spis[k];
        c.idx = k;
        c.regs = &zr_host_spi_blocks[k];
        c.sck = host_line_driver_new(-1);
        c.mosi = host_line_driver_new(-1);
        c.miso_pin = -1;
    }
    for (int k = 0; k < MXC_UART_INSTANCES; k++) {
        uart_t &u = uarts[k];
        u.idx = k;
        u.regs = &zr_host_uart_blocks[k];
        u.sender.line = host_line_driver_new(-1);
        u.sender.on_sent = uart_sent;
        u.sender.ctx = &u;
        u.tx_pin = u.rx_pin = -1;
        host_uart_listen(pin_of(mxc_uart_pin_rows[k].rx), uart_receive, &u, uart_has_room);
    }
}

} // namespace

// ---- register dispatch ----

bool host_bus_reg_read(const zr_reg32_t *reg, uint32_t *value) {
    int idx;
    unsigned word;
    if (locate(reg, zr_host_i2c_blocks, MXC_I2C_INSTANCES, &idx, &word)) {
        ensure_ready();
        *value = i2c_read(&i2cs[idx], word);
        return true;
    }
    if (locate(reg, zr_host_spi_blocks, MXC_SPI_INSTANCES, &idx, &word)) {
        ensure_ready();
        *value = spi_read(&spis[idx], word);
        return true;
    }
    if (locate(reg, zr_host_uart_blocks, MXC_UART_INSTANCES, &idx, &word)) {
        ensure_ready();
        *value = uart_read(&uarts[idx], word);
        return true;
    }
    return false;
}

bool host_bus_reg_write(zr_reg32_t *reg, uint32_t value) {
    int idx;
    unsigned word;
    if (locate(reg, zr_host_i2c_blocks, MXC_I2C_INSTANCES, &idx, &word)) {
        ensure_ready();
        i2c_write(&i2cs[idx], word, value);
        return true;
    }
    if (locate(reg, zr_host_spi_blocks, MXC_SPI_INSTANCES, &idx, &word)) {
        ensure_ready();
        spi_write(&spis[idx], word, value);
        return true;
    }
    if (locate(reg, zr_host_uart_blocks, MXC_UART_INSTANCES, &idx, &word)) {
        ensure_ready();
        uart_write(&uarts[idx], word, value);
        return true;
    }
    return false;
}

// ---- serial frames ----

uint64_t host_uart_frame_ns(const host_uart_format_t &f) {
    unsigned bits = 1u + f.bits + (f.parity ? 1u : 0u) + f.stop;
    return f.baud ? (uint64_t)bits * NS_PER_S / f.baud : 0;
}

void host_uart_format_text(const host_uart_format_t &f, char *out, int out_len) {
    snprintf(out, (size_t)out_len, "%u %u%c%u", (unsigned)f.baud, (unsigned)f.bits,
             f.parity == 0   ? 'N'
             : f.parity == 1 ? 'E'
                             : 'O',
             (unsigned)f.stop);
}

bool host_uart_send(host_uart_sender_t *s, uint16_t data, const host_uart_format_t &f, uint64_t t) {
    if (s->sending || f.baud == 0) {
        return false;
    }
    frame_end_t *slot = nullptr;
    for (frame_end_t &fe : frames) {
        if (!fe.used) {
            slot = &fe;
            break;
        }
    }
    if (slot == nullptr) {
        return false;
    }
    if (t < s->free_at) {
        t = s->free_at;
    }
    // The frame's levels in order: start bit, data from bit 0, parity, stop bits.
    uint8_t levels[13];
    int n = 0;
    levels[n++] = 0;
    unsigned ones = 0;
    for (int k = 0; k < f.bits; k++) {
        unsigned b = (data >> k) & 1u;
        ones += b;
        levels[n++] = (uint8_t)b;
    }
    if (f.parity) {
        levels[n++] = (uint8_t)(f.parity == 1 ? (ones & 1u) : !(ones & 1u));
    }
    for (int k = 0; k < f.stop; k++) {
        levels[n++] = 1;
    }
    uintptr_t line = reinterpret_cast<uintptr_t>(s->line);
    uint8_t last = 1; // the idle line
    for (int k = 0; k < n; k++) {
        if (levels[k] != last) {
            uint64_t at = t + (uint64_t)k * NS_PER_S / f.baud;
            host_line_at(at, frame_bit, reinterpret_cast<void *>(line | levels[k]));
            last = levels[k];
        }
    }
    s->sending = true;
    s->free_at = t + host_uart_frame_ns(f);
    *slot = {s, data, f, s->free_at, true};
    host_line_at(s->free_at, frame_end, slot, true);
    return true;
}

void host_uart_listen(int pin, host_uart_receive_fn fn, void *ctx,
                      host_uart_room_check_fn has_room) {
    if (n_uart_listeners < MAX_UART_LISTENERS) {
        uart_listeners[n_uart_listeners++] = {pin, fn, has_room, ctx};
    }
}

bool host_uart_board_format(int rx_pin, host_uart_format_t *out) {
    ensure_ready();
    uart_t *u = uart_by_rx_pin(rx_pin);
    if (u == nullptr || !uart_on(u)) {
        return false;
    }
    *out = uart_format(u);
    return true;
}

void host_uart_on_room(int rx_pin, host_uart_room_fn fn, void *ctx) {
    ensure_ready();
    uart_t *u = uart_by_rx_pin(rx_pin);
    if (u != nullptr && u->n_room < 4) {
        u->room[u->n_room++] = {fn, ctx};
    }
}

bool host_uart_board_has_room(int rx_pin) {
    ensure_ready();
    uart_t *u = uart_by_rx_pin(rx_pin);
    return u != nullptr && !u->rx.full();
}

// ---- the interrupt controller ----

void NVIC_EnableIRQ(IRQn_Type irq) {
    host_gpio_lock();
    nvic.enabled[irq] = true;
    if (nvic.asserted[irq]) {
        request_dispatch(host_lines_now());
    }
    host_gpio_unlock();
}

void NVIC_DisableIRQ(IRQn_Type irq) {
    host_gpio_lock();
    nvic.enabled[irq] = false;
    host_gpio_unlock();
}

void NVIC_ClearPendingIRQ(IRQn_Type irq) {
    (void)irq; // lines are level-sensitive here: nothing stays pending once a line falls
}

void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
    nvic.priority[irq] = (uint8_t)priority;
}

void NVIC_SetVector(IRQn_Type irq, zr_irq_handler_t handler) {
    host_gpio_lock();
    nvic.vector[irq] = handler;
    host_gpio_unlock();
}

void host_nvic_dispatch() {
    // A handler that leaves its line up is called again, a few times; after that the line is
    // looked at again a little later rather than in a tight loop.
    for (int round = 0; round < 4; round++) {
        zr_irq_handler_t due[N_IRQS];
        int n = 0;
        host_gpio_lock();
        for (int k = 0; k < N_IRQS; k++) {
            if (nvic.enabled[k] && nvic.asserted[k] && nvic.vector[k] != nullptr) {
                due[n++] = nvic.vector[k];
            }
        }
        if (n == 0) {
            host_gpio_unlock();
            return;
        }
        if (round == 3) {
            request_dispatch(host_lines_now() + 20000);
            host_gpio_unlock();
            return;
        }
        host_gpio_unlock();
        for (int k = 0; k < n; k++) {
            due[k]();
        }
    }
}
