// Fuzz target for the USB device core: the input is a script of host actions (control
// transfers with arbitrary setup packets, bulk and interrupt transfers on any endpoint,
// unlinks, bus resets, suspend, detach) mixed with device-side traffic (serial channel, MIDI,
// HID), against the board's default functions and a small in-memory drive.
//
// Checked besides crashes and hangs: every request block completes exactly once, and the drive
// is written only at blocks that a WRITE(10) command block the host sent names, never more
// blocks than the host sent data for.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/usb/usbd.h"
#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "shared-module/usb_hid/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/usb/usb.h"

namespace {

constexpr uint32_t BLOCKS = 32;
constexpr uint32_t MAX_URBS = 48;
constexpr uint32_t MAX_LEN = 4096;
constexpr uint8_t EP_MSC_OUT = 0x05;

struct range_t {
    uint32_t lba;
    uint32_t count;
};

struct harness_t {
    uint8_t disk[BLOCKS * 512];
    std::vector<range_t> allowed;
    uint64_t bytes_sent_to_drive;
    uint64_t blocks_written;
    usbd_urb_t urbs[MAX_URBS];
    uint8_t buffers[MAX_URBS][MAX_LEN];
    uint8_t completions[MAX_URBS];
    bool in_use[MAX_URBS];
    uint32_t next_id;
    uint8_t sense[3];
};
harness_t *h;

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz-usb: %s\n", what);
    abort();
}

void on_complete(usbd_transport_t *, usbd_urb_t *urb) {
    size_t i = (size_t)(urb - h->urbs);
    if (i >= MAX_URBS || !h->in_use[i]) {
        fail("completion of a block that was not submitted");
    }
    if (++h->completions[i] != 1) {
        fail("a block completed twice");
    }
    if (urb->actual > urb->length) {
        fail("more data than the block holds");
    }
    h->in_use[i] = false;
}

usbd_transport_t transport = {on_complete, nullptr};

int32_t fake_write10(uint8_t, uint32_t lba, uint32_t, const uint8_t *, uint32_t size) {
    for (uint32_t b = 0; b < size / 512; b++) {
        bool ok = false;
        for (const range_t &r : h->allowed) {
            if (lba + b >= r.lba && lba + b - r.lba < r.count) {
                ok = true;
            }
        }
        if (!ok || lba + b >= BLOCKS) {
            fail("a block written that no WRITE(10) named");
        }
    }
    h->blocks_written += size / 512;
    if (h->blocks_written * 512 > h->bytes_sent_to_drive) {
        fail("more blocks written than the host sent");
    }
    return (int32_t)(size / 512 * 512);
}

const usbd_msc_callbacks_t fake_drive = {
    .get_maxlun = [] { return (uint8_t)1; },
    .inquiry = [](uint8_t, uint8_t v[8], uint8_t p[16],
                  uint8_t r[4]) { memset(v, 'v', 8), memset(p, 'p', 16), memset(r, 'r', 4); },
    .test_unit_ready = [](uint8_t) { return true; },
    .capacity =
        [](uint8_t, uint32_t *count, uint16_t *size) {
            *count = BLOCKS;
            *size = 512;
        },
    .read10 = [](uint8_t, uint32_t lba, uint32_t, void *buf, uint32_t size) -> int32_t {
        if (lba >= BLOCKS || size / 512 > BLOCKS - lba) {
            return -1;
        }
        memcpy(buf, h->disk + lba * 512, size / 512 * 512);
        return (int32_t)(size / 512 * 512);
    },
    .write10 = fake_write10,
    .write10_complete = [](uint8_t) {},
    .is_writable = [](uint8_t) { return true; },
    .start_stop = [](uint8_t, uint8_t, bool, bool) { return true; },
    .prevent_allow = [](uint8_t, uint8_t, uint8_t) { return false; },
    .scsi = [](uint8_t, const uint8_t *, void *, uint16_t) -> int32_t { return -1; },
    .set_sense = [](uint8_t, uint8_t k, uint8_t a,
                    uint8_t q) { h->sense[0] = k, h->sense[1] = a, h->sense[2] = q; },
    .get_sense = [](uint8_t, uint8_t *k, uint8_t *a,
                    uint8_t *q) { *k = h->sense[0], *a = h->sense[1], *q = h->sense[2]; },
};

bool boot_once() {
    static bool booted = false;
    static bool tried = false;
    if (!tried) {
        tried = true;
        port_heap_init();
        booted = zarnic_host_vm_start(64 * 1024, 8 * 1024);
        if (booted) {
            h = new harness_t{};
            usb_set_defaults();
            usb_init();
            usb_setup_with_vm();
            usbd_msc_callbacks = &fake_drive;
            usbd_cdc_callbacks = nullptr; // no keyboard interrupts, no bootloader
        }
    }
    return booted;
}

struct reader_t {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0) {
            return 0;
        }
        n--;
        return *p++;
    }
    uint16_t word() { return (uint16_t)(byte() | (byte() << 8)); }
    void fill(uint8_t *out, uint32_t len) {
        for (uint32_t i = 0; i < len; i++) {
            out[i] = byte();
        }
    }
};

usbd_urb_t *take_urb() {
    for (uint32_t i = 0; i < MAX_URBS; i++) {
        if (!h->in_use[i]) {
            h->in_use[i] = true;
            h->completions[i] = 0;
            usbd_urb_t *u = &h->urbs[i];
            *u = usbd_urb_t{};
            u->id = ++h->next_id;
            u->buffer = h->buffers[i];
            return u;
        }
    }
    return nullptr;
}

void submit(usbd_urb_t *u) {
    if (!usbd_submit(&transport, u)) {
        h->in_use[u - h->urbs] = false; // not taken
    }
}

// Notes a command block for the drive as the host sends it.
void watch_drive(const usbd_urb_t *u) {
    if ((u->endpoint & 0x8F) != EP_MSC_OUT) {
        return;
    }
    h->bytes_sent_to_drive += u->length;
    const uint8_t *b = u->buffer;
    if (u->length == 31 && memcmp(b, "USBC", 4) == 0 && (b[12] & 0x80) == 0 && b[15] == 0x2A) {
        uint32_t lba = (uint32_t)b[17] << 24 | b[18] << 16 | b[19] << 8 | b[20];
        uint32_t count = (uint32_t)(b[22] << 8 | b[23]);
        h->allowed.push_back({lba, count});
    }
}

void run(reader_t &in) {
    int steps = 0;
    while (in.n > 0 && steps++ < 400) {
        uint8_t op = in.byte();
        switch (op % 8) {
        case 0: { // control transfer
            usbd_urb_t *u = take_urb();
            if (u == nullptr) {
                break;
            }
            in.fill(u->setup, 8);
            uint16_t wlength = (uint16_t)(u->setup[6] | (u->setup[7] << 8));
            uint32_t len = (op & 0x10) ? in.word() % MAX_LEN : wlength % MAX_LEN;
            u->type = (op & 0x20) ? USBD_XFER_BULK : USBD_XFER_CONTROL;
            u->endpoint = (u->setup[0] & 0x80) ? 0x80 : 0x00;
            u->length = len;
            if (!(u->setup[0] & 0x80)) {
                in.fill(u->buffer, len);
            }
            submit(u);
            break;
        }
        case 1:   // OUT transfer
        case 2: { // IN transfer
            usbd_urb_t *u = take_urb();
            if (u == nullptr) {
                break;
            }
            uint8_t ep = in.byte();
            u->endpoint = (uint8_t)((ep & 0x0F) | (op % 8 == 2 ? 0x80 : 0));
            u->type = (ep & 0x10) ? USBD_XFER_INTERRUPT : USBD_XFER_BULK;
            u->length = in.word() % MAX_LEN;
            if (op % 8 == 1) {
                in.fill(u->buffer, u->length);
                watch_drive(u);
            }
            submit(u);
            break;
        }
        case 3: // a command block for the drive, with its data when it is a write
        {
            usbd_urb_t *u = take_urb();
            if (u == nullptr) {
                break;
            }
            static const uint8_t ops[] = {0x00, 0x03, 0x12, 0x1A, 0x1B, 0x1E,
                                          0x23, 0x25, 0x28, 0x2A, 0x5A, 0x35};
            uint8_t *b = u->buffer;
            memset(b, 0, 31);
            memcpy(b, "USBC", 4);
            b[4] = in.byte();
            uint32_t dtl = (uint32_t)in.word() % MAX_LEN;
            memcpy(b + 8, &dtl, 4);
            b[12] = (in.byte() & 1) ? 0x80 : 0;
            b[14] = 10;
            b[15] = ops[in.byte() % sizeof(ops)];
            b[20] = in.byte() % (BLOCKS + 2);
            b[23] = in.byte() % 9;
            b[19] = in.byte(); // allocation lengths of the short commands
            u->endpoint = EP_MSC_OUT;
            u->type = USBD_XFER_BULK;
            u->length = 31;
            watch_drive(u);
            submit(u);
            break;
        }
        case 4: { // the bus
            uint8_t what = in.byte() % 5;
            if (what == 0) {
                usbd_bus_reset(&transport);
            } else if (what == 1) {
                usbd_suspend(&transport);
            } else if (what == 2) {
                usbd_resume(&transport);
            } else if (what == 3) {
                usbd_detach(&transport);
                usbd_attach(&transport, USBD_SPEED_HIGH);
            } else {
                usbd_unlink(&transport, h->next_id - in.byte() % 8);
            }
            break;
        }
        case 5: { // the device side
            uint8_t buf[300];
            uint8_t what = in.byte() % 6;
            uint32_t len = in.byte();
            if (what == 0) {
                in.fill(buf, len);
                usbd_cdc_write(in.byte() & 1, buf, len);
                usbd_cdc_write_flush(0);
                usbd_cdc_write_flush(1);
            } else if (what == 1) {
                usbd_cdc_read(in.byte() & 1, buf, len);
            } else if (what == 2) {
                in.fill(buf, len);
                usbd_midi_stream_write(buf, len);
            } else if (what == 3) {
                usbd_midi_stream_read(buf, len);
            } else if (what == 4) {
                in.fill(buf, 64);
                usbd_hid_report(in.byte() % 4, buf, (uint16_t)(len % 70));
            } else {
                usbd_task();
            }
            break;
        }
        default: // let the device work
            usbd_task();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!boot_once()) {
        return 0;
    }
    h->allowed.clear();
    h->bytes_sent_to_drive = 0;
    h->blocks_written = 0;
    usbd_attach(&transport, USBD_SPEED_HIGH);
    reader_t in = {data, size};
    run(in);
    // Unplugging hands every waiting block back.
    usbd_detach(&transport);
    for (uint32_t i = 0; i < MAX_URBS; i++) {
        if (h->in_use[i]) {
            fail("a block never completed");
        }
    }
    return 0;
}

extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    std::vector<uint8_t> s;
    auto control = [&s](std::initializer_list<uint8_t> setup) {
        s.push_back(0);
        s.insert(s.end(), setup);
    };
    control({0x00, 5, 3, 0, 0, 0, 0, 0});                 // SET_ADDRESS
    control({0x80, 6, 0, 2, 0, 0, 0xFF, 0});              // configuration descriptor
    control({0x00, 9, 1, 0, 0, 0, 0, 0});                 // SET_CONFIGURATION 1
    s.insert(s.end(), {3, 1, 0x00, 0x02, 0, 9, 1, 1, 0}); // WRITE(10) of block 1, 512 bytes
    s.insert(s.end(), {1, EP_MSC_OUT, 0x00, 0x02});
    s.insert(s.end(), 512, 0xA5);
    s.insert(s.end(), {2, 0x04, 13, 0});                  // the status
    s.insert(s.end(), {3, 2, 0x00, 0x02, 1, 8, 1, 1, 0}); // READ(10)
    s.insert(s.end(), {2, 0x04, 0x00, 0x02, 2, 0x04, 13, 0});
    s.insert(s.end(), {1, 0x03, 3, 0, 'a', 3, 'b', 2, 0x82, 64, 0});
    s.insert(s.end(), {5, 2, 3, 0x90, 0x3C, 0x64, 2, 0x88, 64, 0});
    size_t n = s.size() < max ? s.size() : max;
    memcpy(buf, s.data(), n);
    return n;
}
