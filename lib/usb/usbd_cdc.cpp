// CDC-ACM: two serial channels, each a communication interface (line coding, control lines,
// break; a notification endpoint that stays quiet) and a data interface with a receive and a
// transmit ring of USBD_CDC_BUFFER_SIZE bytes.

#include <string.h>

#include "lib/usb/usbd_class.h"

const usbd_cdc_callbacks_t *usbd_cdc_callbacks;

namespace {

constexpr uint8_t NUM_CHANNELS = 2;

enum : uint8_t {
    CDC_SET_LINE_CODING = 0x20,
    CDC_GET_LINE_CODING = 0x21,
    CDC_SET_CONTROL_LINE_STATE = 0x22,
    CDC_SEND_BREAK = 0x23,
};

struct ring_t {
    uint8_t data[USBD_CDC_BUFFER_SIZE];
    uint32_t head; // next byte to take
    uint32_t count;

    uint32_t room() const { return USBD_CDC_BUFFER_SIZE - count; }
    void put(uint8_t c) {
        data[(head + count) % USBD_CDC_BUFFER_SIZE] = c;
        count++;
    }
    uint32_t take(uint8_t *out, uint32_t n) {
        n = usbd_min(n, count);
        for (uint32_t i = 0; i < n; i++) {
            out[i] = data[(head + i) % USBD_CDC_BUFFER_SIZE];
        }
        head = (head + n) % USBD_CDC_BUFFER_SIZE;
        count -= n;
        return n;
    }
    void clear() { head = count = 0; }
};

struct channel_t {
    bool open;
    uint8_t comm_itf;
    uint8_t data_itf;
    uint8_t ep_notify;
    uint8_t ep_in;
    uint8_t ep_out;
    bool dtr;
    bool rts;
    int wanted;
    usbd_cdc_line_coding_t coding;
    ring_t rx;
    ring_t tx;
};

channel_t channels[NUM_CHANNELS];
uint8_t num_open;
bool wanted_set[NUM_CHANNELS];
int wanted_chars[NUM_CHANNELS];

const usbd_cdc_line_coding_t default_coding = {115200, 0, 0, 8};

channel_t *channel(uint8_t n) {
    return n < NUM_CHANNELS && channels[n].open ? &channels[n] : nullptr;
}

bool cdc_open(const uint8_t *itf, uint8_t *instance) {
    if (itf[5] == 0x02 && itf[6] == 0x02) {
        if (num_open >= NUM_CHANNELS) {
            return false;
        }
        channel_t *c = &channels[num_open];
        c->open = true;
        c->comm_itf = itf[2];
        c->data_itf = 0xFF;
        *instance = num_open++;
        return true;
    }
    if (itf[5] == 0x0A && num_open > 0 && channels[num_open - 1].data_itf == 0xFF) {
        channels[num_open - 1].data_itf = itf[2];
        *instance = (uint8_t)(num_open - 1);
        return true;
    }
    return false;
}

void cdc_open_endpoint(uint8_t instance, const uint8_t *itf, const uint8_t *ep) {
    channel_t *c = &channels[instance];
    uint8_t address = ep[2];
    if (itf[5] == 0x02) {
        c->ep_notify = address;
    } else if (address & 0x80) {
        c->ep_in = address;
    } else {
        c->ep_out = address;
    }
}

void cdc_reset() {
    for (uint8_t i = 0; i < NUM_CHANNELS; i++) {
        channel_t *c = &channels[i];
        bool had_dtr = c->open && c->dtr;
        c->open = false;
        c->dtr = c->rts = false;
        c->ep_in = c->ep_out = c->ep_notify = 0;
        c->coding = default_coding;
        c->rx.clear();
        c->tx.clear();
        c->wanted = wanted_set[i] ? wanted_chars[i] : -1;
        if (had_dtr && usbd_cdc_callbacks != nullptr && usbd_cdc_callbacks->line_state) {
            usbd_cdc_callbacks->line_state(i, false, false);
        }
    }
    num_open = 0;
}

int32_t cdc_control(uint8_t instance, const usbd_setup_t *s, uint8_t *data, uint32_t length) {
    channel_t *c = &channels[instance];
    // Only the communication interface takes requests, and only class requests.
    if ((uint8_t)s->wIndex != c->comm_itf || ((s->bmRequestType >> 5) & 3) != 1) {
        return USBD_CTRL_STALL;
    }
    bool in = (s->bmRequestType & 0x80) != 0;
    const usbd_cdc_callbacks_t *cb = usbd_cdc_callbacks;
    switch (s->bRequest) {
    case CDC_SET_LINE_CODING:
        if (in || s->wValue != 0 || s->wLength != 7) {
            return USBD_CTRL_STALL;
        }
        c->coding.bit_rate = (uint32_t)data[0] | ((uint32_t)data[1] << 8) |
                             ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
        c->coding.stop_bits = data[4];
        c->coding.parity = data[5];
        c->coding.data_bits = data[6];
        if (cb != nullptr && cb->line_coding != nullptr) {
            cb->line_coding(instance, &c->coding);
        }
        return 0;
    case CDC_GET_LINE_CODING: {
        if (!in || s->wValue != 0 || s->wLength == 0) {
            return USBD_CTRL_STALL;
        }
        uint32_t r = c->coding.bit_rate;
        uint8_t lc[7] = {(uint8_t)r,         (uint8_t)(r >> 8),   (uint8_t)(r >> 16),
                         (uint8_t)(r >> 24), c->coding.stop_bits, c->coding.parity,
                         c->coding.data_bits};
        uint32_t n = usbd_min(length, 7);
        memcpy(data, lc, n);
        return (int32_t)n;
    }
    case CDC_SET_CONTROL_LINE_STATE:
        if (in || s->wLength != 0) {
            return USBD_CTRL_STALL;
        }
        c->dtr = (s->wValue & 1) != 0;
        c->rts = (s->wValue & 2) != 0;
        if (cb != nullptr && cb->line_state != nullptr) {
            cb->line_state(instance, c->dtr, c->rts);
        }
        return 0;
    case CDC_SEND_BREAK:
        if (in || s->wLength != 0) {
            return USBD_CTRL_STALL;
        }
        if (cb != nullptr && cb->send_break != nullptr) {
            cb->send_break(instance, s->wValue);
        }
        return 0;
    default:
        return USBD_CTRL_STALL;
    }
}

bool cdc_xfer(uint8_t instance, uint8_t ep, usbd_urb_t *urb) {
    channel_t *c = &channels[instance];
    if (ep == c->ep_notify) {
        return false; // no serial-state notifications: the host's poll just waits
    }
    if (ep & 0x80) {
        if (c->tx.count == 0) {
            return false;
        }
        urb->actual = c->tx.take(urb->buffer, urb->length);
        urb->status = USBD_URB_OK;
        return true;
    }
    // OUT: take what fits; the rest waits (the host sees the endpoint busy).
    bool wanted = false;
    uint32_t before = urb->actual;
    while (urb->actual < urb->length && c->rx.room() > 0) {
        uint8_t b = urb->buffer[urb->actual++];
        c->rx.put(b);
        if (c->wanted >= 0 && b == (uint8_t)c->wanted) {
            wanted = true;
        }
    }
    const usbd_cdc_callbacks_t *cb = usbd_cdc_callbacks;
    if (wanted && cb != nullptr && cb->wanted_char != nullptr) {
        cb->wanted_char(instance, (char)c->wanted);
    }
    if (urb->actual != before && cb != nullptr && cb->rx != nullptr) {
        cb->rx(instance);
    }
    if (urb->actual < urb->length) {
        return false;
    }
    urb->status = USBD_URB_OK;
    return true;
}

void cdc_clear_halt(uint8_t, uint8_t) {}

} // namespace

const usbd_class_driver_t usbd_cdc_driver = {
    .open = cdc_open,
    .open_endpoint = cdc_open_endpoint,
    .reset = cdc_reset,
    .control = cdc_control,
    .xfer = cdc_xfer,
    .clear_halt = cdc_clear_halt,
};

bool usbd_cdc_mounted(uint8_t n) {
    return usbd_mounted() && channel(n) != nullptr;
}

bool usbd_cdc_connected(uint8_t n) {
    channel_t *c = channel(n);
    return c != nullptr && usbd_mounted() && c->dtr;
}

uint32_t usbd_cdc_available(uint8_t n) {
    channel_t *c = channel(n);
    return c != nullptr ? c->rx.count : 0;
}

uint32_t usbd_cdc_read(uint8_t n, void *buffer, uint32_t size) {
    channel_t *c = channel(n);
    if (c == nullptr) {
        return 0;
    }
    uint32_t got = c->rx.take(static_cast<uint8_t *>(buffer), size);
    if (got > 0 && c->ep_out != 0) {
        usbd_ep_service(c->ep_out); // room again for waiting OUT blocks
    }
    return got;
}

void usbd_cdc_read_flush(uint8_t n) {
    channel_t *c = channel(n);
    if (c != nullptr) {
        c->rx.clear();
        if (c->ep_out != 0) {
            usbd_ep_service(c->ep_out);
        }
    }
}

uint32_t usbd_cdc_write(uint8_t n, const void *buffer, uint32_t size) {
    channel_t *c = channel(n);
    if (c == nullptr) {
        return size; // no host to send to: the text is dropped
    }
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    if (!c->dtr && size > c->tx.room()) {
        // Nobody holds the port open: the newest text replaces the oldest.
        uint8_t dropped[64];
        uint32_t excess = usbd_min(size, USBD_CDC_BUFFER_SIZE) - c->tx.room();
        while (excess > 0) {
            excess -= c->tx.take(dropped, usbd_min(excess, sizeof(dropped)));
        }
        if (size > USBD_CDC_BUFFER_SIZE) {
            p += size - USBD_CDC_BUFFER_SIZE;
            size = USBD_CDC_BUFFER_SIZE;
        }
        for (uint32_t i = 0; i < size; i++) {
            c->tx.put(p[i]);
        }
        return (uint32_t)(p - static_cast<const uint8_t *>(buffer)) + size;
    }
    uint32_t put = usbd_min(size, c->tx.room());
    for (uint32_t i = 0; i < put; i++) {
        c->tx.put(p[i]);
    }
    return put;
}

uint32_t usbd_cdc_write_available(uint8_t n) {
    channel_t *c = channel(n);
    return c != nullptr ? c->tx.room() : USBD_CDC_BUFFER_SIZE;
}

void usbd_cdc_write_flush(uint8_t n) {
    channel_t *c = channel(n);
    if (c != nullptr && c->ep_in != 0) {
        usbd_ep_service(c->ep_in);
    }
}

void usbd_cdc_write_clear(uint8_t n) {
    channel_t *c = channel(n);
    if (c != nullptr) {
        c->tx.clear();
    }
}

void usbd_cdc_set_wanted_char(uint8_t n, int ch) {
    if (n >= NUM_CHANNELS) {
        return;
    }
    wanted_set[n] = ch >= 0;
    wanted_chars[n] = ch;
    channels[n].wanted = ch;
}

usbd_cdc_line_coding_t usbd_cdc_get_line_coding(uint8_t n) {
    channel_t *c = channel(n);
    return c != nullptr ? c->coding : default_coding;
}
