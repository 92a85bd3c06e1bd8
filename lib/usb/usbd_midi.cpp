// USB MIDI 1.0: the streaming interface's bulk endpoints carry 4-byte event packets (cable
// number and code index, then up to three MIDI bytes). Received packets of cable 0 are unpacked
// into a byte ring; bytes to send are parsed into messages and packed.

#include <string.h>

#include "lib/usb/usbd_class.h"

namespace {

constexpr uint32_t RX_SIZE = 512;
constexpr uint32_t TX_PACKETS = 128;

struct midi_t {
    bool open;
    uint8_t ep_in;
    uint8_t ep_out;
    uint8_t rx[RX_SIZE];
    uint32_t rx_head;
    uint32_t rx_count;
    uint8_t tx[TX_PACKETS][4];
    uint32_t tx_head;
    uint32_t tx_count;
    // The message being packed.
    uint8_t msg[3];
    uint8_t msg_len;  // bytes collected
    uint8_t msg_need; // bytes the message has (0: none in progress)
    uint8_t running;  // running status of channel messages (0: none)
    bool sysex;
};

midi_t md;

// Bytes carried by a packet of each code index.
constexpr uint8_t cin_length[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};

bool midi_open(const uint8_t *itf, uint8_t *instance) {
    if (itf[5] != 0x01 || (itf[6] != 0x01 && itf[6] != 0x03)) {
        return false;
    }
    if (itf[6] == 0x03) {
        md.open = true;
    }
    *instance = 0;
    return true;
}

void midi_open_endpoint(uint8_t, const uint8_t *, const uint8_t *ep) {
    if (ep[2] & 0x80) {
        md.ep_in = ep[2];
    } else {
        md.ep_out = ep[2];
    }
}

void midi_reset() {
    memset(&md, 0, sizeof(md));
}

int32_t midi_control(uint8_t, const usbd_setup_t *, uint8_t *, uint32_t) {
    return USBD_CTRL_STALL;
}

bool midi_xfer(uint8_t, uint8_t ep, usbd_urb_t *urb) {
    if (ep & 0x80) {
        if (md.tx_count == 0) {
            return false;
        }
        uint32_t n = usbd_min(urb->length / 4, md.tx_count);
        for (uint32_t i = 0; i < n; i++) {
            memcpy(urb->buffer + 4 * i, md.tx[md.tx_head], 4);
            md.tx_head = (md.tx_head + 1) % TX_PACKETS;
        }
        md.tx_count -= n;
        urb->actual = 4 * n;
        urb->status = USBD_URB_OK;
        return true;
    }
    // OUT: whole packets only, and only when all of a packet's bytes fit.
    while (urb->actual + 4 <= urb->length) {
        const uint8_t *p = urb->buffer + urb->actual;
        uint8_t len = (p[0] >> 4) == 0 ? cin_length[p[0] & 0x0F] : 0; // cable 0 only
        if (len > RX_SIZE - md.rx_count) {
            return false;
        }
        for (uint8_t i = 0; i < len; i++) {
            md.rx[(md.rx_head + md.rx_count) % RX_SIZE] = p[1 + i];
            md.rx_count++;
        }
        urb->actual += 4;
    }
    urb->actual = urb->length; // a trailing partial packet is dropped
    urb->status = USBD_URB_OK;
    return true;
}

void midi_clear_halt(uint8_t, uint8_t) {}

bool queue_packet(uint8_t cin, const uint8_t *bytes, uint8_t n) {
    if (md.tx_count >= TX_PACKETS) {
        return false;
    }
    uint8_t *p = md.tx[(md.tx_head + md.tx_count) % TX_PACKETS];
    p[0] = cin & 0x0F;
    p[1] = n > 0 ? bytes[0] : 0;
    p[2] = n > 1 ? bytes[1] : 0;
    p[3] = n > 2 ? bytes[2] : 0;
    md.tx_count++;
    return true;
}

// Message length of a status byte (1 to 3), or 0 for the system-exclusive markers.
uint8_t status_length(uint8_t s) {
    if (s < 0xF0) {
        return ((s & 0xE0) == 0xC0) ? 2 : 3;
    }
    switch (s) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF0:
    case 0xF7:
        return 0;
    default:
        return 1;
    }
}

uint8_t message_cin(const uint8_t *msg, uint8_t n) {
    if (msg[0] < 0xF0) {
        return msg[0] >> 4;
    }
    if (n == 1) {
        return 0x5;
    }
    return n == 2 ? 0x2 : 0x3;
}

// Takes one byte; false when the packet queue is full (the byte is not taken).
bool put_byte(uint8_t b) {
    if (b >= 0xF8) {
        return queue_packet(0xF, &b, 1); // real-time bytes go out at once, anywhere
    }
    if (md.sysex) {
        if (b == 0xF7 || b < 0x80) {
            md.msg[md.msg_len++] = b;
            if (b == 0xF7) {
                if (!queue_packet((uint8_t)(0x4 + md.msg_len), md.msg, md.msg_len)) {
                    md.msg_len--;
                    return false;
                }
                md.sysex = false;
                md.msg_len = 0;
            } else if (md.msg_len == 3) {
                if (!queue_packet(0x4, md.msg, 3)) {
                    md.msg_len--;
                    return false;
                }
                md.msg_len = 0;
            }
            return true;
        }
        md.sysex = false; // a status byte ends the exclusive message unfinished
        md.msg_len = 0;
    }
    if (b == 0xF0) {
        md.sysex = true;
        md.msg[0] = b;
        md.msg_len = 1;
        md.msg_need = 0;
        md.running = 0;
        return true;
    }
    if (b >= 0x80) {
        uint8_t need = status_length(b);
        if (need == 0) {
            return true; // a stray end of exclusive
        }
        md.running = b < 0xF0 ? b : 0;
        md.msg[0] = b;
        md.msg_len = 1;
        md.msg_need = need;
    } else {
        if (md.msg_need == 0 || md.msg_len == 0) {
            if (md.running == 0) {
                return true; // a data byte without a status: dropped
            }
            md.msg[0] = md.running;
            md.msg_len = 1;
            md.msg_need = status_length(md.running);
        }
        md.msg[md.msg_len++] = b;
    }
    if (md.msg_len == md.msg_need) {
        if (!queue_packet(message_cin(md.msg, md.msg_len), md.msg, md.msg_len)) {
            md.msg_len--;
            return false;
        }
        md.msg_len = 0;
        md.msg_need = 0;
    }
    return true;
}

} // namespace

const usbd_class_driver_t usbd_midi_driver = {
    .open = midi_open,
    .open_endpoint = midi_open_endpoint,
    .reset = midi_reset,
    .control = midi_control,
    .xfer = midi_xfer,
    .clear_halt = midi_clear_halt,
};

bool usbd_midi_mounted() {
    return usbd_mounted() && md.open;
}

uint32_t usbd_midi_available() {
    return md.rx_count;
}

uint32_t usbd_midi_stream_read(void *buffer, uint32_t size) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t n = usbd_min(size, md.rx_count);
    for (uint32_t i = 0; i < n; i++) {
        out[i] = md.rx[(md.rx_head + i) % RX_SIZE];
    }
    md.rx_head = (md.rx_head + n) % RX_SIZE;
    md.rx_count -= n;
    if (n > 0 && md.ep_out != 0) {
        usbd_ep_service(md.ep_out);
    }
    return n;
}

uint32_t usbd_midi_stream_write(const uint8_t *buffer, uint32_t size) {
    if (!usbd_midi_mounted()) {
        return 0;
    }
    uint32_t n = 0;
    while (n < size && put_byte(buffer[n])) {
        n++;
    }
    if (md.ep_in != 0) {
        usbd_ep_service(md.ep_in);
    }
    return n;
}
