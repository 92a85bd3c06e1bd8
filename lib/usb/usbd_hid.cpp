// HID: one interface with an interrupt IN endpoint (one input report at a time) and an
// interrupt OUT endpoint (output reports), the class requests, and the boot protocol when the
// interface declares the boot subclass.

#include <string.h>

#include "lib/usb/usbd_class.h"

const usbd_hid_callbacks_t *usbd_hid_callbacks;

namespace {

enum : uint8_t {
    HID_GET_REPORT = 0x01,
    HID_GET_IDLE = 0x02,
    HID_GET_PROTOCOL = 0x03,
    HID_SET_REPORT = 0x09,
    HID_SET_IDLE = 0x0A,
    HID_SET_PROTOCOL = 0x0B,
};

constexpr uint32_t REPORT_MAX = 64;

struct hid_t {
    bool open;
    bool boot; // boot subclass
    uint8_t itf;
    uint8_t ep_in;
    uint8_t ep_out;
    const uint8_t *hid_descriptor; // the 9-byte HID descriptor in the configuration
    uint8_t protocol;
    uint8_t idle_rate;
    bool pending; // an input report waits for the host
    uint8_t report_length;
    uint8_t report[REPORT_MAX + 1];
};

hid_t h;

bool hid_open(const uint8_t *itf, uint8_t *instance) {
    if (itf[5] != 0x03 || h.open) {
        return false;
    }
    h.open = true;
    h.boot = itf[6] == 0x01;
    h.itf = itf[2];
    h.hid_descriptor = itf + itf[0];
    if (h.hid_descriptor[1] != 0x21) {
        h.hid_descriptor = nullptr;
    }
    h.protocol = 1;
    *instance = 0;
    return true;
}

void hid_open_endpoint(uint8_t, const uint8_t *, const uint8_t *ep) {
    if (ep[2] & 0x80) {
        h.ep_in = ep[2];
    } else {
        h.ep_out = ep[2];
    }
}

void hid_reset() {
    h.open = false;
    h.ep_in = h.ep_out = 0;
    h.pending = false;
    h.idle_rate = 0;
    // A bus reset brings the device back to the report protocol.
    if (h.protocol != 1 && usbd_hid_callbacks != nullptr &&
        usbd_hid_callbacks->set_protocol != nullptr) {
        usbd_hid_callbacks->set_protocol(1);
    }
    h.protocol = 1;
}

int32_t hid_control(uint8_t, const usbd_setup_t *s, uint8_t *data, uint32_t length) {
    uint8_t type = (s->bmRequestType >> 5) & 3;
    bool in = (s->bmRequestType & 0x80) != 0;
    const usbd_hid_callbacks_t *cb = usbd_hid_callbacks;
    if (type == 0) {
        // GET_DESCRIPTOR for the interface: the HID and the report descriptor.
        uint8_t dtype = (uint8_t)(s->wValue >> 8);
        if ((s->wValue & 0xFF) != 0) {
            return USBD_CTRL_STALL;
        }
        const usbd_descriptors_t *d = usbd_current_descriptors();
        if (dtype == 0x21 && h.hid_descriptor != nullptr) {
            uint32_t n = usbd_min(length, 9);
            memcpy(data, h.hid_descriptor, n);
            return (int32_t)n;
        }
        if (dtype == 0x22 && d->hid_report != nullptr) {
            uint32_t n = usbd_min(length, d->hid_report_length);
            memcpy(data, d->hid_report, n);
            return (int32_t)n;
        }
        return USBD_CTRL_STALL;
    }
    if (type != 1) {
        return USBD_CTRL_STALL;
    }
    switch (s->bRequest) {
    case HID_GET_REPORT: {
        uint8_t rtype = (uint8_t)(s->wValue >> 8);
        if (!in || s->wLength == 0 || rtype < 1 || rtype > 3 || cb == nullptr ||
            cb->get_report == nullptr) {
            return USBD_CTRL_STALL;
        }
        uint16_t n = cb->get_report((uint8_t)s->wValue, rtype, data, (uint16_t)length);
        return n == 0 ? USBD_CTRL_STALL : (int32_t)usbd_min(n, length);
    }
    case HID_SET_REPORT: {
        uint8_t rtype = (uint8_t)(s->wValue >> 8);
        if (in || rtype < 1 || rtype > 3) {
            return USBD_CTRL_STALL;
        }
        if (cb != nullptr && cb->set_report != nullptr) {
            cb->set_report((uint8_t)s->wValue, rtype, data, s->wLength);
        }
        return 0;
    }
    case HID_GET_IDLE:
        if (!in || s->wLength != 1) {
            return USBD_CTRL_STALL;
        }
        data[0] = h.idle_rate;
        return (int32_t)usbd_min(length, 1);
    case HID_SET_IDLE:
        if (in || s->wLength != 0) {
            return USBD_CTRL_STALL;
        }
        h.idle_rate = (uint8_t)(s->wValue >> 8);
        return 0;
    case HID_GET_PROTOCOL:
        if (!h.boot || !in || s->wValue != 0 || s->wLength != 1) {
            return USBD_CTRL_STALL;
        }
        data[0] = h.protocol;
        return (int32_t)usbd_min(length, 1);
    case HID_SET_PROTOCOL:
        if (!h.boot || in || s->wValue > 1 || s->wLength != 0) {
            return USBD_CTRL_STALL;
        }
        h.protocol = (uint8_t)s->wValue;
        if (cb != nullptr && cb->set_protocol != nullptr) {
            cb->set_protocol(h.protocol);
        }
        return 0;
    default:
        return USBD_CTRL_STALL;
    }
}

bool hid_xfer(uint8_t, uint8_t ep, usbd_urb_t *urb) {
    if (ep & 0x80) {
        if (!h.pending) {
            return false;
        }
        uint32_t n = usbd_min(urb->length, h.report_length);
        memcpy(urb->buffer, h.report, n);
        urb->actual = n;
        urb->status = n < h.report_length ? USBD_URB_OVERFLOW : USBD_URB_OK;
        h.pending = false;
        return true;
    }
    const usbd_hid_callbacks_t *cb = usbd_hid_callbacks;
    if (urb->length > 0 && cb != nullptr && cb->set_report != nullptr) {
        cb->set_report(0, USBD_HID_REPORT_OUTPUT, urb->buffer, (uint16_t)urb->length);
    }
    urb->actual = urb->length;
    urb->status = USBD_URB_OK;
    return true;
}

void hid_clear_halt(uint8_t, uint8_t) {}

} // namespace

const usbd_class_driver_t usbd_hid_driver = {
    .open = hid_open,
    .open_endpoint = hid_open_endpoint,
    .reset = hid_reset,
    .control = hid_control,
    .xfer = hid_xfer,
    .clear_halt = hid_clear_halt,
};

bool usbd_hid_mounted() {
    return usbd_mounted() && h.open;
}

bool usbd_hid_ready() {
    return usbd_hid_mounted() && h.ep_in != 0 && !h.pending && !usbd_ep_halted(h.ep_in);
}

bool usbd_hid_report(uint8_t report_id, const void *report, uint16_t length) {
    uint32_t total = length + (report_id != 0 ? 1u : 0u);
    if (!usbd_hid_ready() || total > REPORT_MAX) {
        return false;
    }
    uint8_t *p = h.report;
    if (report_id != 0) {
        *p++ = report_id;
    }
    if (length > 0) {
        memcpy(p, report, length);
    }
    h.report_length = (uint8_t)total;
    h.pending = true;
    usbd_ep_service(h.ep_in);
    return true;
}

uint8_t usbd_hid_get_protocol() {
    return h.protocol;
}
