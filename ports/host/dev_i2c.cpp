// I2C targets on the simulated board's pins: the bus engine that turns SCL and SDA levels into
// START, STOP, bytes and acknowledges, and the devices behind it (a 24LC-style EEPROM and a
// temperature/humidity sensor).
//
// Design note. One engine per pair of pins listens to both lines. Bits are taken when SCL
// rises; a target's own SDA changes (acknowledge, data) follow the falling SCL edge by a hold
// time, as a real target's do, so they never look like START or STOP. The devices see only
// byte-level calls: start (addressed: acknowledge?), write (acknowledge?), read, end.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/host/bench_devices.h"
#include "ports/host/host_lines.h"

namespace {

constexpr uint64_t HOLD_NS = 100; // the target's data hold time after SCL falls

struct target_t {
    uint8_t address;
    bool (*start)(void *dev, bool read, uint64_t t);
    bool (*write)(void *dev, uint8_t byte, uint64_t t);
    uint8_t (*read)(void *dev, uint64_t t);
    // The transfer ended: by a STOP (stop true) or a repeated START.
    void (*end)(void *dev, bool stop, uint64_t t);
    void *dev;
};

enum state_t : uint8_t {
    IDLE,       // ignoring the bus until the next START
    ADDRESS,    // taking the address byte
    WRITE,      // taking data bytes
    ACKING,     // holding SDA low for the acknowledge slot
    READ,       // sending a byte
    MASTER_ACK, // the controller's acknowledge slot after a sent byte
};

} // namespace

struct host_i2c_bus_t {
    int scl, sda;
    host_line_driver_t *drive;               // the targets' SDA driver
    host_line_driver_t *pull_scl, *pull_sda; // the bus's pull-up resistors
    target_t targets[8];
    int n_targets;
    bool scl_high, sda_high;
    state_t state;
    target_t *selected;
    bool reading;
    uint8_t shift;
    int count;   // bits taken (ADDRESS, WRITE) or sent (READ) of the current byte
    uint8_t out; // the byte being sent
    bool master_acked;
    host_line_drive_t pending; // what SDA becomes after the hold time
};

namespace {

constexpr int MAX_BUSES = 6;
host_i2c_bus_t buses[MAX_BUSES];
int n_buses;

void apply_pending(void *ctx, uint64_t t) {
    (void)t;
    host_i2c_bus_t *b = static_cast<host_i2c_bus_t *>(ctx);
    host_line_set(b->drive, b->pending);
}

void sda_later(host_i2c_bus_t *b, host_line_drive_t d, uint64_t t) {
    b->pending = d;
    host_line_at(t + HOLD_NS, apply_pending, b);
}

void release_now(host_i2c_bus_t *b) {
    host_line_cancel(b);
    host_line_set(b->drive, LINE_RELEASE);
}

void put_bit(host_i2c_bus_t *b, uint64_t t) {
    bool bit = (b->out >> (7 - b->count)) & 1u;
    sda_later(b, bit ? LINE_RELEASE : LINE_LOW, t);
    b->count++;
}

// The controller took the whole byte (on the falling edge after its eighth bit).
void byte_in(host_i2c_bus_t *b, uint64_t t) {
    uint8_t byte = b->shift;
    bool ack = false;
    if (b->state == ADDRESS) {
        b->selected = nullptr;
        for (int k = 0; k < b->n_targets; k++) {
            if (b->targets[k].address == (byte >> 1)) {
                b->selected = &b->targets[k];
            }
        }
        b->reading = (byte & 1u) != 0;
        ack = b->selected != nullptr && b->selected->start(b->selected->dev, b->reading, t);
        if (!ack) {
            b->selected = nullptr;
        }
    } else {
        ack = b->selected->write(b->selected->dev, byte, t);
    }
    if (ack) {
        sda_later(b, LINE_LOW, t);
        b->state = ACKING;
    } else {
        // No acknowledge: the controller stops or starts again; this transfer is over.
        b->state = IDLE;
    }
}

void on_scl(host_i2c_bus_t *b, bool high, uint64_t t) {
    if (high) {
        switch (b->state) {
        case ADDRESS:
        case WRITE:
            if (b->count < 8) {
                b->shift = (uint8_t)(b->shift << 1 | (b->sda_high ? 1u : 0u));
                b->count++;
            }
            break;
        case MASTER_ACK:
            b->master_acked = !b->sda_high;
            break;
        default:
            break;
        }
        return;
    }
    switch (b->state) {
    case ADDRESS:
    case WRITE:
        if (b->count == 8) {
            byte_in(b, t);
        }
        break;
    case ACKING:
        if (b->reading) {
            b->out = b->selected->read(b->selected->dev, t);
            b->count = 0;
            b->state = READ;
            put_bit(b, t);
        } else {
            sda_later(b, LINE_RELEASE, t);
            b->state = WRITE;
            b->count = 0;
            b->shift = 0;
        }
        break;
    case READ:
        if (b->count < 8) {
            put_bit(b, t);
        } else {
            sda_later(b, LINE_RELEASE, t); // the controller's acknowledge slot
            b->state = MASTER_ACK;
            b->master_acked = false;
        }
        break;
    case MASTER_ACK:
        if (b->master_acked) {
            b->out = b->selected->read(b->selected->dev, t);
            b->count = 0;
            b->state = READ;
            put_bit(b, t);
        } else {
            b->state = IDLE; // the last byte: the controller stops next
        }
        break;
    case IDLE:
        break;
    }
}

void on_sda(host_i2c_bus_t *b, bool high, uint64_t t) {
    if (!b->scl_high) {
        return; // data changing while the clock is low
    }
    if (!high) {
        // START, or a repeated START ending the transfer before it.
        if (b->selected != nullptr) {
            b->selected->end(b->selected->dev, false, t);
        }
        b->selected = nullptr;
        release_now(b);
        b->state = ADDRESS;
        b->count = 0;
        b->shift = 0;
    } else {
        if (b->selected != nullptr) {
            b->selected->end(b->selected->dev, true, t);
        }
        b->selected = nullptr;
        release_now(b);
        b->state = IDLE;
    }
}

void listener(void *ctx, int pin, bool level, uint64_t t) {
    host_i2c_bus_t *b = static_cast<host_i2c_bus_t *>(ctx);
    if (pin == b->scl) {
        b->scl_high = level;
        on_scl(b, level, t);
    } else {
        b->sda_high = level;
        on_sda(b, level, t);
    }
}

void add_target(host_i2c_bus_t *b, const target_t &t) {
    if (b->n_targets < 8) {
        b->targets[b->n_targets++] = t;
    }
}

// ---- the EEPROM ----

struct eeprom_t {
    uint8_t *mem;
    uint32_t size, page;
    int address_bytes;
    uint64_t write_ns;
    uint64_t busy_until;
    uint32_t pointer;
    int address_got; // address bytes of this write so far
    uint8_t *page_buf;
    bool *page_dirty;
    uint32_t page_base;
    int data_bytes;
};

bool eeprom_start(void *dev, bool read, uint64_t t) {
    eeprom_t *e = static_cast<eeprom_t *>(dev);
    if (t < e->busy_until) {
        return false; // writing its last page: no acknowledge
    }
    if (!read) {
        e->address_got = 0;
        e->data_bytes = 0;
    }
    return true;
}

bool eeprom_write(void *dev, uint8_t byte, uint64_t t) {
    (void)t;
    eeprom_t *e = static_cast<eeprom_t *>(dev);
    if (e->address_got < e->address_bytes) {
        // The address, most significant byte first.
        if (e->address_got == 0) {
            e->pointer = byte;
        } else {
            e->pointer = (e->pointer << 8) | byte;
        }
        e->pointer &= e->size - 1;
        if (++e->address_got == e->address_bytes) {
            e->page_base = e->pointer & ~(e->page - 1);
            memset(e->page_dirty, 0, e->page);
        }
        return true;
    }
    // Data goes into the page buffer; past the page's end it wraps to its start.
    uint32_t off = e->pointer - e->page_base;
    e->page_buf[off] = byte;
    e->page_dirty[off] = true;
    e->pointer = e->page_base + (off + 1) % e->page;
    e->data_bytes++;
    return true;
}

uint8_t eeprom_read(void *dev, uint64_t t) {
    (void)t;
    eeprom_t *e = static_cast<eeprom_t *>(dev);
    uint8_t v = e->mem[e->pointer];
    e->pointer = (e->pointer + 1) % e->size; // reads run on across pages and wrap at the end
    return v;
}

void eeprom_end(void *dev, bool stop, uint64_t t) {
    eeprom_t *e = static_cast<eeprom_t *>(dev);
    if (stop && e->data_bytes > 0) {
        for (uint32_t k = 0; k < e->page; k++) {
            if (e->page_dirty[k]) {
                e->mem[e->page_base + k] = e->page_buf[k];
            }
        }
        e->busy_until = t + e->write_ns;
    }
    e->data_bytes = 0;
    e->address_got = e->address_bytes; // a read after this goes on from the pointer
}

// ---- the sensor ----

// Registers: 0x00-0x01 temperature (signed, 0.01 degree C, big-endian), 0x02-0x03 relative
// humidity (0.01 %), 0x04 status (bit 0: a reading is ready, always), 0x05 configuration
// (read/write, no effect), 0x0F chip id. The pointer wraps at 0x10.
constexpr uint8_t SENSOR_REGS = 0x10;

struct sensor_t {
    uint8_t chip_id;
    host_curve_t temperature, humidity;
    uint8_t regs[SENSOR_REGS];
    uint8_t pointer;
    bool pointer_set; // the first byte of a write is the pointer
};

void sensor_snapshot(sensor_t *s, uint64_t t) {
    double temp = host_curve_at(s->temperature, t);
    double hum = host_curve_at(s->humidity, t);
    long tv = (long)(temp * 100.0 + (temp < 0 ? -0.5 : 0.5));
    long hv = (long)(hum * 100.0 + 0.5);
    tv = tv < -32768 ? -32768 : tv > 32767 ? 32767 : tv;
    hv = hv < 0 ? 0 : hv > 10000 ? 10000 : hv;
    uint16_t tu = (uint16_t)(int16_t)tv;
    s->regs[0] = (uint8_t)(tu >> 8);
    s->regs[1] = (uint8_t)tu;
    s->regs[2] = (uint8_t)(hv >> 8);
    s->regs[3] = (uint8_t)hv;
    s->regs[4] = 0x01;
    s->regs[0x0F] = s->chip_id;
}

bool sensor_start(void *dev, bool read, uint64_t t) {
    sensor_t *s = static_cast<sensor_t *>(dev);
    if (read) {
        sensor_snapshot(s, t); // a multi-byte reading is taken at one instant
    } else {
        s->pointer_set = false;
    }
    return true;
}

bool sensor_write(void *dev, uint8_t byte, uint64_t t) {
    (void)t;
    sensor_t *s = static_cast<sensor_t *>(dev);
    if (!s->pointer_set) {
        s->pointer = byte % SENSOR_REGS;
        s->pointer_set = true;
        return true;
    }
    if (s->pointer == 0x05) {
        s->regs[0x05] = byte;
    }
    s->pointer = (uint8_t)((s->pointer + 1) % SENSOR_REGS);
    return true;
}

uint8_t sensor_read(void *dev, uint64_t t) {
    (void)t;
    sensor_t *s = static_cast<sensor_t *>(dev);
    uint8_t v = s->regs[s->pointer];
    s->pointer = (uint8_t)((s->pointer + 1) % SENSOR_REGS);
    return v;
}

void sensor_end(void *dev, bool stop, uint64_t t) {
    (void)dev;
    (void)stop;
    (void)t;
}

} // namespace

double host_curve_at(const host_curve_t &c, uint64_t t_ns) {
    if (c.n == 0) {
        return 0.0;
    }
    double ms = (double)t_ns / 1e6;
    if (ms <= (double)c.ms[0]) {
        return c.value[0];
    }
    for (int k = 1; k < c.n; k++) {
        if (ms <= (double)c.ms[k]) {
            double span = (double)(c.ms[k] - c.ms[k - 1]);
            double f = span > 0 ? (ms - (double)c.ms[k - 1]) / span : 1.0;
            return c.value[k - 1] + f * (c.value[k] - c.value[k - 1]);
        }
    }
    return c.value[c.n - 1];
}

host_i2c_bus_t *host_i2c_bus(int scl, int sda) {
    for (int k = 0; k < n_buses; k++) {
        if (buses[k].scl == scl && buses[k].sda == sda) {
            return &buses[k];
        }
    }
    if (n_buses == MAX_BUSES) {
        return nullptr;
    }
    host_gpio_lock();
    host_i2c_bus_t *b = &buses[n_buses++];
    b->scl = scl;
    b->sda = sda;
    b->drive = host_line_driver_new(sda);
    b->pull_scl = host_line_driver_new(scl);
    b->pull_sda = host_line_driver_new(sda);
    host_line_set_pull(b->pull_scl, LINE_PULL_UP);
    host_line_set_pull(b->pull_sda, LINE_PULL_UP);
    b->scl_high = b->sda_high = true;
    b->state = IDLE;
    host_line_listen(scl, listener, b);
    host_line_listen(sda, listener, b);
    host_lines_settle();
    host_gpio_unlock();
    return b;
}

bool host_i2c_add_eeprom(host_i2c_bus_t *bus, uint8_t address, uint32_t size, uint32_t page,
                         uint64_t write_ns, const char *image, char *err, size_t err_len) {
    eeprom_t *e = static_cast<eeprom_t *>(calloc(1, sizeof(eeprom_t)));
    e->mem = static_cast<uint8_t *>(malloc(size));
    memset(e->mem, 0xFF, size);
    e->size = size;
    e->page = page;
    e->address_bytes = size > 256 ? 2 : 1;
    e->write_ns = write_ns;
    e->page_buf = static_cast<uint8_t *>(calloc(page, 1));
    e->page_dirty = static_cast<bool *>(calloc(page, sizeof(bool)));
    if (image != nullptr && !host_image_attach(e->mem, size, 0xFF, image, err, err_len)) {
        return false;
    }
    host_gpio_lock();
    add_target(bus, {address, eeprom_start, eeprom_write, eeprom_read, eeprom_end, e});
    host_gpio_unlock();
    return true;
}

void host_i2c_add_sensor(host_i2c_bus_t *bus, uint8_t address, uint8_t chip_id,
                         const host_curve_t &temperature, const host_curve_t &humidity) {
    sensor_t *s = static_cast<sensor_t *>(calloc(1, sizeof(sensor_t)));
    s->chip_id = chip_id;
    s->temperature = temperature;
    s->humidity = humidity;
    sensor_snapshot(s, 0);
    host_gpio_lock();
    add_target(bus, {address, sensor_start, sensor_write, sensor_read, sensor_end, s});
    host_gpio_unlock();
}
