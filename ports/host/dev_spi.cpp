// SPI targets on the simulated board's pins: the engine that turns chip select, clock and
// MOSI levels into bytes and drives MISO, and a NOR flash chip behind it.
//
// Design note. A target listens to its chip select and clock. In clock modes 0 and 3 (the
// ones a NOR flash supports) it takes MOSI when the clock rises and puts its next bit on MISO
// when the clock falls; the first bit goes out as the chip is selected, so both modes work.
// MISO is driven only while the chip is selected. The flash acts on a command when it is
// deselected (program, erase, write enable), as the real chip does.

#include <cstdlib>
#include <cstring>

#include "ports/host/bench_devices.h"
#include "ports/host/host_lines.h"

namespace {

struct target_t {
    int sck, mosi, miso, cs;
    host_line_driver_t *miso_drv;
    bool selected;
    int count; // bits taken of the current byte
    uint8_t in, out;
    uint8_t (*select)(void *dev, uint64_t t);               // the first byte to send
    uint8_t (*transfer)(void *dev, uint8_t in, uint64_t t); // the next byte to send
    void (*deselect)(void *dev, uint64_t t);
    void *dev;
};

void put_bit(target_t *s) {
    bool bit = (s->out >> (7 - s->count)) & 1u;
    host_line_set(s->miso_drv, bit ? LINE_HIGH : LINE_LOW);
}

void listener(void *ctx, int pin, bool level, uint64_t t) {
    target_t *s = static_cast<target_t *>(ctx);
    if (pin == s->cs) {
        if (!level && !s->selected) {
            s->selected = true;
            s->count = 0;
            s->in = 0;
            s->out = s->select(s->dev, t);
            put_bit(s);
        } else if (level && s->selected) {
            s->selected = false;
            host_line_set(s->miso_drv, LINE_RELEASE);
            s->deselect(s->dev, t);
        }
        return;
    }
    if (pin != s->sck || !s->selected) {
        return;
    }
    if (level) {
        s->in = (uint8_t)(s->in << 1 | (host_gpio_level(s->mosi) ? 1u : 0u));
        if (++s->count == 8) {
            s->out = s->transfer(s->dev, s->in, t);
            s->count = 0;
            s->in = 0;
        }
    } else {
        put_bit(s);
    }
}

// ---- the NOR flash ----

enum : uint8_t {
    CMD_WRITE_STATUS = 0x01,
    CMD_PAGE_PROGRAM = 0x02,
    CMD_READ = 0x03,
    CMD_WRITE_DISABLE = 0x04,
    CMD_READ_STATUS = 0x05,
    CMD_WRITE_ENABLE = 0x06,
    CMD_FAST_READ = 0x0B,
    CMD_SECTOR_ERASE = 0x20, // 4 KiB
    CMD_BLOCK_ERASE_32K = 0x52,
    CMD_CHIP_ERASE = 0x60,
    CMD_READ_ID = 0x90, // manufacturer and device id
    CMD_JEDEC_ID = 0x9F,
    CMD_RELEASE_POWER_DOWN = 0xAB,
    CMD_POWER_DOWN = 0xB9,
    CMD_CHIP_ERASE_2 = 0xC7,
    CMD_BLOCK_ERASE_64K = 0xD8,
};
constexpr uint8_t STATUS_WIP = 0x01; // write in progress
constexpr uint8_t STATUS_WEL = 0x02; // write enable latch
constexpr uint32_t PAGE = 256;

struct flash_t {
    uint8_t *mem;
    uint32_t size;
    uint8_t id[3];
    uint64_t program_ns, erase_ns;
    uint64_t busy_until;
    bool wel;
    // The command of this selection.
    uint8_t cmd;
    bool ignored; // busy: only the status can be read
    int n;        // bytes taken so far
    uint32_t addr;
    uint8_t page[PAGE];
    bool page_dirty[PAGE];
    bool any_data;
};

uint8_t status(flash_t *f, uint64_t t) {
    return (uint8_t)((t < f->busy_until ? STATUS_WIP : 0) | (f->wel ? STATUS_WEL : 0));
}

uint8_t flash_select(void *dev, uint64_t t) {
    (void)t;
    flash_t *f = static_cast<flash_t *>(dev);
    f->n = 0;
    f->cmd = 0;
    f->ignored = false;
    f->addr = 0;
    f->any_data = false;
    return 0xFF;
}

// Address bytes, most significant first: bytes n = 1 to 3 of the command.
bool take_address(flash_t *f, int n, uint8_t in) {
    if (n >= 1 && n <= 3) {
        f->addr = ((f->addr << 8) | in) & (f->size - 1);
        return true;
    }
    return false;
}

uint8_t flash_transfer(void *dev, uint8_t in, uint64_t t) {
    flash_t *f = static_cast<flash_t *>(dev);
    int n = f->n++;
    if (n == 0) {
        f->cmd = in;
        f->ignored = t < f->busy_until && in != CMD_READ_STATUS;
        if (f->ignored) {
            return 0xFF;
        }
        switch (in) {
        case CMD_JEDEC_ID:
            return f->id[0];
        case CMD_READ_STATUS:
            return status(f, t);
        case CMD_PAGE_PROGRAM:
            memset(f->page_dirty, 0, sizeof(f->page_dirty));
            return 0xFF;
        default:
            return 0xFF;
        }
    }
    if (f->ignored) {
        return 0xFF;
    }
    switch (f->cmd) {
    case CMD_JEDEC_ID:
        return n < 3 ? f->id[n] : 0x00;
    case CMD_READ_STATUS:
        return status(f, t);
    case CMD_READ:
        take_address(f, n, in);
        if (n >= 3) {
            uint8_t v = f->mem[f->addr];
            f->addr = (f->addr + 1) % f->size;
            return v;
        }
        return 0xFF;
    case CMD_FAST_READ:
        take_address(f, n, in);
        if (n >= 4) { // after the dummy byte
            uint8_t v = f->mem[f->addr];
            f->addr = (f->addr + 1) % f->size;
            return v;
        }
        return 0xFF;
    case CMD_PAGE_PROGRAM:
        if (!take_address(f, n, in)) {
            // Data wraps within the 256-byte page of the address.
            uint32_t off = f->addr % PAGE;
            f->page[off] = in;
            f->page_dirty[off] = true;
            f->addr = f->addr - off + (off + 1) % PAGE;
            f->any_data = true;
        }
        return 0xFF;
    case CMD_SECTOR_ERASE:
    case CMD_BLOCK_ERASE_32K:
    case CMD_BLOCK_ERASE_64K:
        take_address(f, n, in);
        return 0xFF;
    case CMD_READ_ID: {
        // Three address bytes (address bit 0 picks the order), then manufacturer and device id
        // in turn.
        take_address(f, n, in);
        if (n < 3) {
            return 0xFF;
        }
        bool manufacturer = ((f->addr & 1u) == 0) == ((n - 3) % 2 == 0);
        return manufacturer ? f->id[0] : (uint8_t)(f->id[2] - 1);
    }
    case CMD_RELEASE_POWER_DOWN:
        return n >= 3 ? (uint8_t)(f->id[2] - 1) : 0xFF;
    default:
        return 0xFF;
    }
}

void erase(flash_t *f, uint32_t block, uint64_t t, uint64_t ns) {
    uint32_t start = f->addr & ~(block - 1);
    memset(f->mem + start, 0xFF, block < f->size ? block : f->size);
    f->busy_until = t + ns;
}

void flash_deselect(void *dev, uint64_t t) {
    flash_t *f = static_cast<flash_t *>(dev);
    if (f->ignored || f->n == 0) {
        return;
    }
    switch (f->cmd) {
    case CMD_WRITE_ENABLE:
        f->wel = true;
        return;
    case CMD_WRITE_DISABLE:
        f->wel = false;
        return;
    case CMD_PAGE_PROGRAM:
        if (f->wel && f->n >= 4) {
            if (f->any_data) {
                // Programming only clears bits; erasing sets them.
                uint32_t base = f->addr - f->addr % PAGE;
                for (uint32_t k = 0; k < PAGE; k++) {
                    if (f->page_dirty[k]) {
                        f->mem[base + k] &= f->page[k];
                    }
                }
                f->busy_until = t + f->program_ns;
            }
            f->wel = false;
        }
        return;
    case CMD_SECTOR_ERASE:
    case CMD_BLOCK_ERASE_32K:
    case CMD_BLOCK_ERASE_64K:
        if (f->wel && f->n >= 4) {
            uint32_t block = f->cmd == CMD_SECTOR_ERASE      ? 4096
                             : f->cmd == CMD_BLOCK_ERASE_32K ? 32768
                                                             : 65536;
            erase(f, block, t, f->erase_ns * (block / 4096 > 8 ? 8 : block / 4096));
            f->wel = false;
        }
        return;
    case CMD_CHIP_ERASE:
    case CMD_CHIP_ERASE_2:
        if (f->wel) {
            f->addr = 0;
            erase(f, f->size, t, f->erase_ns * 16);
            f->wel = false;
        }
        return;
    case CMD_WRITE_STATUS:
        f->wel = false; // the protection bits are not modelled
        return;
    default:
        return;
    }
}

} // namespace

bool host_spi_add_flash(int sck, int mosi, int miso, int cs, uint32_t jedec_id, uint32_t size,
                        uint64_t program_ns, uint64_t erase_ns, const char *image, char *err,
                        size_t err_len) {
    flash_t *f = static_cast<flash_t *>(calloc(1, sizeof(flash_t)));
    f->mem = static_cast<uint8_t *>(malloc(size));
    memset(f->mem, 0xFF, size);
    f->size = size;
    f->id[0] = (uint8_t)(jedec_id >> 16);
    f->id[1] = (uint8_t)(jedec_id >> 8);
    f->id[2] = (uint8_t)jedec_id;
    f->program_ns = program_ns;
    f->erase_ns = erase_ns;
    if (image != nullptr && !host_image_attach(f->mem, size, 0xFF, image, err, err_len)) {
        return false;
    }
    target_t *s = static_cast<target_t *>(calloc(1, sizeof(target_t)));
    s->sck = sck;
    s->mosi = mosi;
    s->miso = miso;
    s->cs = cs;
    s->select = flash_select;
    s->transfer = flash_transfer;
    s->deselect = flash_deselect;
    s->dev = f;
    host_gpio_lock();
    s->miso_drv = host_line_driver_new(miso);
    // The chip select has its pull-up: the flash stays deselected while nothing drives it.
    host_line_driver_t *cs_pull = host_line_driver_new(cs);
    host_line_set_pull(cs_pull, LINE_PULL_UP);
    host_line_listen(cs, listener, s);
    host_line_listen(sck, listener, s);
    host_lines_settle();
    host_gpio_unlock();
    return true;
}
