// 1-Wire on the simulated board's pins: the bus's pull-up resistor and DS18B20-style
// thermometers (ROM commands with search, temperature conversion, scratchpad with CRC).
//
// Design note. A thermometer hears the line fall and rise, with the times. A low pulse of
// 300 us or more is a reset, answered by a presence pulse; any other slot is a write slot
// (low for less than 30 us: a 1) unless the thermometer is sending, in which case it holds
// the line low from the slot's start for a 0 and leaves it alone for a 1. Several thermometers
// on one line answer together, the line being wired-AND, which is what the ROM search relies
// on. The controller's side (onewireio) runs on this computer, where a slot's steps take a
// little longer than on the board, so the thresholds leave room: a write slot low for less
// than 45 us is a 1, and a 0 read slot is held for 58 us, nearly the whole 60 us slot.

#include <cstdlib>
#include <cstring>

#include "ports/host/bench_devices.h"
#include "ports/host/host_lines.h"

namespace {

constexpr uint64_t US = 1000;
constexpr uint64_t RESET_MIN_NS = 300 * US;
constexpr uint64_t PRESENCE_WAIT_NS = 20 * US;
constexpr uint64_t PRESENCE_NS = 180 * US;
constexpr uint64_t HOLD_ZERO_NS = 58 * US; // a 0 read slot: the line held low this long
constexpr uint64_t WRITE_ONE_MAX_NS = 45 * US;
constexpr uint64_t COPY_NS = 10000 * US;

enum mode_t : uint8_t {
    M_IDLE,     // not addressed: waits for a reset
    M_PRESENCE, // answering a reset
    M_ROM_CMD,
    M_READ_ROM,
    M_MATCH_ROM,
    M_SEARCH,
    M_FUNC_CMD,
    M_SEND, // bits of buf
    M_RECV, // bits into buf (the scratchpad write)
    M_BUSY, // read slots give 0 until busy_until, then 1
};

struct ds18b20_t {
    int pin;
    host_line_driver_t *drv;
    uint8_t rom[8];
    host_curve_t temperature;
    uint64_t conversion_ns; // 0: by resolution
    uint8_t scratch[9];
    uint8_t saved[3]; // TH, TL, configuration in the chip's EEPROM
    mode_t mode;
    uint64_t last_fall;
    bool slot_mine; // this slot was a read slot answered here
    uint8_t buf[9];
    int n_bits, pos;
    uint8_t cmd;
    int search_phase; // 0: the bit, 1: its complement, 2: the controller's choice
    uint64_t busy_until;
    bool converting;
    int16_t pending;
    bool alarm;
};

uint8_t crc8(const uint8_t *data, int n) {
    uint8_t crc = 0;
    for (int k = 0; k < n; k++) {
        uint8_t b = data[k];
        for (int i = 0; i < 8; i++) {
            uint8_t mix = (uint8_t)((crc ^ b) & 1u);
            crc >>= 1;
            if (mix) {
                crc ^= 0x8C;
            }
            b >>= 1;
        }
    }
    return crc;
}

int resolution(const ds18b20_t *d) {
    return 9 + ((d->scratch[4] >> 5) & 3);
}

void update_crc(ds18b20_t *d) {
    d->scratch[8] = crc8(d->scratch, 8);
}

void finish_conversion(ds18b20_t *d, uint64_t t) {
    if (!d->converting || t < d->busy_until) {
        return;
    }
    d->converting = false;
    d->scratch[0] = (uint8_t)d->pending;
    d->scratch[1] = (uint8_t)((uint16_t)d->pending >> 8);
    update_crc(d);
    int whole = d->pending / 16;
    d->alarm = whole > (int8_t)d->scratch[2] || whole <= (int8_t)d->scratch[3];
}

bool rom_bit(const ds18b20_t *d, int k) {
    return (d->rom[k / 8] >> (k % 8)) & 1u;
}

void release_event(void *ctx, uint64_t t) {
    (void)t;
    host_line_set(static_cast<ds18b20_t *>(ctx)->drv, LINE_RELEASE);
}

void presence_start(void *ctx, uint64_t t) {
    (void)t;
    host_line_set(static_cast<ds18b20_t *>(ctx)->drv, LINE_LOW);
}

void presence_end(void *ctx, uint64_t t) {
    (void)t;
    ds18b20_t *d = static_cast<ds18b20_t *>(ctx);
    host_line_set(d->drv, LINE_RELEASE);
    d->mode = M_ROM_CMD;
    d->n_bits = 0;
    d->cmd = 0;
    d->slot_mine = true; // the line's rise at the pulse's end is no write slot
}

void start_send(ds18b20_t *d, const uint8_t *data, int n_bytes) {
    memcpy(d->buf, data, (size_t)n_bytes);
    d->n_bits = n_bytes * 8;
    d->pos = 0;
    d->mode = M_SEND;
}

// The next bit this thermometer sends in a read slot; false when it sends nothing now.
bool next_send(ds18b20_t *d, uint64_t t, bool *bit) {
    switch (d->mode) {
    case M_READ_ROM:
        *bit = rom_bit(d, d->pos++);
        if (d->pos == 64) {
            d->mode = M_FUNC_CMD;
            d->n_bits = 0;
        }
        return true;
    case M_SEND:
        *bit = (d->buf[d->pos / 8] >> (d->pos % 8)) & 1u;
        if (++d->pos == d->n_bits) {
            d->mode = M_IDLE;
        }
        return true;
    case M_SEARCH:
        if (d->search_phase == 2) {
            return false;
        }
        *bit = rom_bit(d, d->pos) != (d->search_phase == 1);
        d->search_phase++;
        return true;
    case M_BUSY:
        finish_conversion(d, t);
        *bit = t >= d->busy_until;
        return true;
    default:
        return false;
    }
}

void rom_command(ds18b20_t *d, uint8_t cmd) {
    d->pos = 0;
    switch (cmd) {
    case 0x33: // READ ROM
        d->mode = M_READ_ROM;
        break;
    case 0x55: // MATCH ROM
        d->mode = M_MATCH_ROM;
        break;
    case 0xCC: // SKIP ROM
        d->mode = M_FUNC_CMD;
        d->n_bits = 0;
        break;
    case 0xF0: // SEARCH ROM
        d->mode = M_SEARCH;
        d->search_phase = 0;
        break;
    case 0xEC: // ALARM SEARCH
        d->mode = d->alarm ? M_SEARCH : M_IDLE;
        d->search_phase = 0;
        break;
    default:
        d->mode = M_IDLE;
        break;
    }
}

void function_command(ds18b20_t *d, uint8_t cmd, uint64_t t) {
    finish_conversion(d, t);
    switch (cmd) {
    case 0x44: { // CONVERT T
        double c = host_curve_at(d->temperature, t);
        c = c < -55.0 ? -55.0 : c > 125.0 ? 125.0 : c;
        long raw = (long)(c * 16.0 + (c < 0 ? -0.5 : 0.5));
        // Lower resolutions leave their last bits undefined; here they read 0.
        int drop = 12 - resolution(d);
        raw &= ~((1L << drop) - 1);
        d->pending = (int16_t)raw;
        uint64_t ns = d->conversion_ns ? d->conversion_ns : (93750 * US) << (resolution(d) - 9);
        d->busy_until = t + ns;
        d->converting = true;
        d->mode = M_BUSY;
        break;
    }
    case 0xBE: // READ SCRATCHPAD
        start_send(d, d->scratch, 9);
        break;
    case 0x4E: // WRITE SCRATCHPAD: TH, TL, configuration
        d->mode = M_RECV;
        d->n_bits = 24;
        d->pos = 0;
        memset(d->buf, 0, sizeof(d->buf));
        break;
    case 0x48: // COPY SCRATCHPAD
        memcpy(d->saved, d->scratch + 2, 3);
        d->busy_until = t + COPY_NS;
        d->mode = M_BUSY;
        break;
    case 0xB8: // RECALL E2
        memcpy(d->scratch + 2, d->saved, 3);
        update_crc(d);
        d->busy_until = t;
        d->mode = M_BUSY;
        break;
    case 0xB4: // READ POWER SUPPLY: powered from its own supply pin, so 1
        d->busy_until = t;
        d->mode = M_BUSY;
        break;
    default:
        d->mode = M_IDLE;
        break;
    }
}

void receive_bit(ds18b20_t *d, bool bit, uint64_t t) {
    switch (d->mode) {
    case M_ROM_CMD:
    case M_FUNC_CMD:
        d->cmd = (uint8_t)(d->cmd >> 1 | (bit ? 0x80u : 0u));
        if (++d->n_bits == 8) {
            uint8_t cmd = d->cmd;
            d->cmd = 0;
            d->n_bits = 0;
            if (d->mode == M_ROM_CMD) {
                rom_command(d, cmd);
            } else {
                function_command(d, cmd, t);
            }
        }
        break;
    case M_MATCH_ROM:
        if (bit != rom_bit(d, d->pos)) {
            d->mode = M_IDLE;
        } else if (++d->pos == 64) {
            d->mode = M_FUNC_CMD;
            d->n_bits = 0;
        }
        break;
    case M_SEARCH:
        if (d->search_phase != 2) {
            break;
        }
        if (bit != rom_bit(d, d->pos)) {
            d->mode = M_IDLE; // the controller went the other way
        } else if (++d->pos == 64) {
            d->mode = M_FUNC_CMD; // found: this thermometer is now selected
            d->n_bits = 0;
        } else {
            d->search_phase = 0;
        }
        break;
    case M_RECV:
        if (bit) {
            d->buf[d->pos / 8] |= (uint8_t)(1u << (d->pos % 8));
        }
        if (++d->pos == d->n_bits) {
            d->scratch[2] = d->buf[0];
            d->scratch[3] = d->buf[1];
            d->scratch[4] = (uint8_t)((d->buf[2] & 0x60u) | 0x1Fu);
            update_crc(d);
            d->mode = M_IDLE;
        }
        break;
    default:
        break;
    }
}

void listener(void *ctx, int pin, bool level, uint64_t t) {
    (void)pin;
    ds18b20_t *d = static_cast<ds18b20_t *>(ctx);
    if (!level) {
        d->last_fall = t;
        if (d->mode == M_PRESENCE) {
            return;
        }
        bool bit;
        d->slot_mine = next_send(d, t, &bit);
        if (d->slot_mine && !bit) {
            host_line_set(d->drv, LINE_LOW);
            host_line_at(t + HOLD_ZERO_NS, release_event, d);
        }
        return;
    }
    uint64_t low = t - d->last_fall;
    if (low >= RESET_MIN_NS) {
        host_line_cancel(d);
        host_line_set(d->drv, LINE_RELEASE);
        finish_conversion(d, t);
        d->converting = false; // a reset stops a conversion
        d->mode = M_PRESENCE;
        d->slot_mine = false;
        host_line_at(t + PRESENCE_WAIT_NS, presence_start, d);
        host_line_at(t + PRESENCE_WAIT_NS + PRESENCE_NS, presence_end, d);
        return;
    }
    if (d->mode == M_PRESENCE || d->slot_mine) {
        return;
    }
    receive_bit(d, low < WRITE_ONE_MAX_NS, t);
}

constexpr int MAX_BUSES = HOST_GPIO_PIN_COUNT;
int bus_pins[MAX_BUSES];
int n_bus_pins;

} // namespace

void host_onewire_bus(int pin) {
    for (int k = 0; k < n_bus_pins; k++) {
        if (bus_pins[k] == pin) {
            return;
        }
    }
    if (n_bus_pins == MAX_BUSES) {
        return;
    }
    bus_pins[n_bus_pins++] = pin;
    host_gpio_lock();
    host_line_driver_t *pull = host_line_driver_new(pin);
    host_line_set_pull(pull, LINE_PULL_UP);
    host_lines_settle();
    host_gpio_unlock();
}

void host_onewire_add_ds18b20(int pin, uint64_t serial, const host_curve_t &temperature,
                              uint64_t conversion_ns) {
    host_onewire_bus(pin);
    ds18b20_t *d = static_cast<ds18b20_t *>(calloc(1, sizeof(ds18b20_t)));
    d->pin = pin;
    d->rom[0] = 0x28;
    for (int k = 0; k < 6; k++) {
        d->rom[1 + k] = (uint8_t)(serial >> (8 * k));
    }
    d->rom[7] = crc8(d->rom, 7);
    d->temperature = temperature;
    d->conversion_ns = conversion_ns;
    // Power-up scratchpad: 85 degrees C, alarm limits 75 and 70, 12-bit resolution.
    static const uint8_t power_up[8] = {0x50, 0x05, 0x4B, 0x46, 0x7F, 0xFF, 0x0C, 0x10};
    memcpy(d->scratch, power_up, 8);
    update_crc(d);
    memcpy(d->saved, d->scratch + 2, 3);
    d->mode = M_IDLE;
    host_gpio_lock();
    d->drv = host_line_driver_new(pin);
    host_line_listen(pin, listener, d);
    host_gpio_unlock();
}
