// usb-testdev: a small USB device (a CDC-ACM serial port that echoes what it receives) behind
// the device core's transport interface, served by the simulated board's USB transports. It
// lets the USB tests check a transport against a real host's drivers on its own: control
// requests, bulk traffic both ways, an interrupt endpoint that stays pending (unlinked when
// the host closes the port), bus reset and unplugging.
//
//   usb-testdev [--usbip [ADDR:]PORT] [--usbredir SPEC] [--serial TEXT]
//
// Prints "ready" once its sockets are open; runs until killed.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "peripherals/max32690/cortex_m.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_usb.h"
#include "supervisor/shared/background_callback.h"

namespace {

constexpr uint8_t device_descriptor[18] = {
    18, 1, 0x00, 0x02, // USB 2.0
    0x02, 0, 0, 64,    // communications device, control endpoint of 64 bytes
    0x09, 0x12, 0x01, 0x00, 0x00, 0x01, // 1209:0001, release 1.00
    1, 2, 3, 1,
};

constexpr uint8_t configuration_descriptor[67] = {
    9, 2, 67, 0, 2, 1, 0, 0x80, 50,
    // interface 0: CDC abstract control model
    9, 4, 0, 0, 1, 0x02, 0x02, 0x00, 0,
    5, 0x24, 0x00, 0x10, 0x01,  // header
    5, 0x24, 0x01, 0x00, 0x01,  // call management: data on interface 1
    4, 0x24, 0x02, 0x02,        // line coding and line state
    5, 0x24, 0x06, 0x00, 0x01,  // union: 0 controls 1
    7, 5, 0x83, 0x03, 8, 0, 16, // notifications
    // interface 1: data
    9, 4, 1, 0, 2, 0x0A, 0, 0, 0,
    7, 5, 0x02, 0x02, 0x00, 0x02, 0,
    7, 5, 0x82, 0x02, 0x00, 0x02, 0,
};
static_assert(sizeof(configuration_descriptor) == 67);

const char *strings[4] = {nullptr, "Zarnic tests", "USB transport test device", "ZT0001"};

usbd_transport_t *attached;
uint8_t configuration;
uint8_t line_coding[7] = {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}; // 115200 8N1

// The echo: bytes received on 0x02 wait here for an IN request on 0x82.
constexpr size_t ECHO_SIZE = 8192;
uint8_t echo[ECHO_SIZE];
size_t echo_len;

constexpr int MAX_QUEUED = 64;
struct queue_t {
    usbd_urb_t *urbs[MAX_QUEUED];
    int n;
};
queue_t bulk_in, bulk_out, notify_in;

void finish(usbd_urb_t *urb, usbd_urb_status_t status, uint32_t actual) {
    urb->status = status;
    urb->actual = actual;
    attached->complete(attached, urb);
}

usbd_urb_t *pop(queue_t &q) {
    if (q.n == 0) {
        return nullptr;
    }
    usbd_urb_t *u = q.urbs[0];
    memmove(q.urbs, q.urbs + 1, sizeof(q.urbs[0]) * (size_t)--q.n);
    return u;
}

// Moves data: OUT requests into the echo while there is room, echo bytes into IN requests.
void service() {
    bool moved = true;
    while (moved && attached != nullptr) {
        moved = false;
        if (bulk_out.n > 0 && ECHO_SIZE - echo_len >= bulk_out.urbs[0]->length) {
            usbd_urb_t *u = pop(bulk_out);
            memcpy(echo + echo_len, u->buffer, u->length);
            echo_len += u->length;
            finish(u, USBD_URB_OK, u->length);
            moved = true;
        }
        if (bulk_in.n > 0 && echo_len > 0) {
            usbd_urb_t *u = pop(bulk_in);
            uint32_t n = echo_len < u->length ? (uint32_t)echo_len : u->length;
            memcpy(u->buffer, echo, n);
            memmove(echo, echo + n, echo_len - n);
            echo_len -= n;
            finish(u, USBD_URB_OK, n);
            moved = true;
        }
    }
}

void cancel_all() {
    for (queue_t *q : {&bulk_in, &bulk_out, &notify_in}) {
        while (usbd_urb_t *u = pop(*q)) {
            finish(u, USBD_URB_CANCELLED, 0);
        }
    }
    echo_len = 0;
}

// Answers a control request: the bytes of an IN reply in reply, or a status.
usbd_urb_status_t control(usbd_urb_t *urb, const uint8_t **reply, uint32_t *reply_len) {
    static uint8_t scratch[64];
    const uint8_t *s = urb->setup;
    uint16_t value = (uint16_t)(s[2] | s[3] << 8);
    uint16_t w_length = (uint16_t)(s[6] | s[7] << 8);
    *reply = nullptr;
    *reply_len = 0;
    switch (s[0] << 8 | s[1]) {
    case 0x8006: { // GET_DESCRIPTOR
        uint8_t type = (uint8_t)(value >> 8), index = (uint8_t)value;
        if (type == 1) {
            *reply = device_descriptor;
            *reply_len = sizeof(device_descriptor);
        } else if (type == 2 && index == 0) {
            *reply = configuration_descriptor;
            *reply_len = sizeof(configuration_descriptor);
        } else if (type == 3 && index == 0) {
            static const uint8_t langs[4] = {4, 3, 0x09, 0x04};
            *reply = langs;
            *reply_len = 4;
        } else if (type == 3 && index < 4) {
            size_t n = strlen(strings[index]);
            scratch[0] = (uint8_t)(2 + 2 * n);
            scratch[1] = 3;
            for (size_t k = 0; k < n; k++) {
                scratch[2 + 2 * k] = (uint8_t)strings[index][k];
                scratch[3 + 2 * k] = 0;
            }
            *reply = scratch;
            *reply_len = scratch[0];
        } else {
            return USBD_URB_STALL;
        }
        break;
    }
    case 0x0009: // SET_CONFIGURATION
        if (value > 1) {
            return USBD_URB_STALL;
        }
        cancel_all();
        configuration = (uint8_t)value;
        break;
    case 0x8008:
        *reply = &configuration;
        *reply_len = 1;
        break;
    case 0x8000:
    case 0x8100:
    case 0x8200: {
        static const uint8_t zero[2] = {0, 0};
        *reply = zero;
        *reply_len = 2;
        break;
    }
    case 0x0005: // SET_ADDRESS
    case 0x0101: // SET_INTERFACE
    case 0x0201: // CLEAR_FEATURE (endpoint halt)
    case 0x2122: // SET_CONTROL_LINE_STATE
    case 0x2123: // SEND_BREAK
        break;
    case 0x810A: {
        static const uint8_t alt0 = 0;
        *reply = &alt0;
        *reply_len = 1;
        break;
    }
    case 0x2120: // SET_LINE_CODING
        if (urb->length < 7) {
            return USBD_URB_STALL;
        }
        memcpy(line_coding, urb->buffer, 7);
        break;
    case 0xA121:
        *reply = line_coding;
        *reply_len = 7;
        break;
    default:
        return USBD_URB_STALL;
    }
    if (*reply_len > w_length) {
        *reply_len = w_length;
    }
    return USBD_URB_OK;
}

usbd_xfer_type_t expected_type(uint8_t ep) {
    switch (ep) {
    case 0x00:
    case 0x80:
        return USBD_XFER_CONTROL;
    case 0x83:
        return USBD_XFER_INTERRUPT;
    default:
        return USBD_XFER_BULK;
    }
}

} // namespace

// ---- the device core's interface, as the transports see it ----

const uint8_t *usbd_device_descriptor() {
    return device_descriptor;
}

const uint8_t *usbd_configuration_descriptor() {
    return configuration_descriptor;
}

bool usbd_attach(usbd_transport_t *transport, usbd_speed_t) {
    if (attached != nullptr) {
        return false;
    }
    attached = transport;
    configuration = 0;
    return true;
}

void usbd_detach(usbd_transport_t *transport) {
    if (attached == transport) {
        cancel_all();
        attached = nullptr;
    }
}

void usbd_bus_reset(usbd_transport_t *transport) {
    if (attached == transport) {
        cancel_all();
        configuration = 0;
    }
}

void usbd_suspend(usbd_transport_t *) {}
void usbd_resume(usbd_transport_t *) {}

bool usbd_submit(usbd_transport_t *transport, usbd_urb_t *urb) {
    if (transport != attached || attached == nullptr) {
        return false;
    }
    if (urb->type != expected_type(urb->endpoint)) {
        finish(urb, USBD_URB_ERROR, 0);
        return true;
    }
    if (urb->type == USBD_XFER_CONTROL) {
        const uint8_t *reply;
        uint32_t n;
        usbd_urb_status_t st = control(urb, &reply, &n);
        if (st == USBD_URB_OK && (urb->setup[0] & 0x80)) {
            n = n < urb->length ? n : urb->length;
            memcpy(urb->buffer, reply, n);
        } else if (st == USBD_URB_OK) {
            n = urb->length;
        }
        finish(urb, st, st == USBD_URB_OK ? n : 0);
        return true;
    }
    queue_t *q = urb->endpoint == 0x02 ? &bulk_out : urb->endpoint == 0x82 ? &bulk_in
                 : urb->endpoint == 0x83                           ? &notify_in
                                                                   : nullptr;
    if (q == nullptr || configuration == 0 || q->n == MAX_QUEUED) {
        finish(urb, q == nullptr ? USBD_URB_ERROR : USBD_URB_STALL, 0);
        return true;
    }
    q->urbs[q->n++] = urb;
    service();
    return true;
}

bool usbd_unlink(usbd_transport_t *transport, uint32_t id) {
    if (transport != attached || attached == nullptr) {
        return false;
    }
    for (queue_t *q : {&bulk_in, &bulk_out, &notify_in}) {
        for (int k = 0; k < q->n; k++) {
            if (q->urbs[k]->id == id) {
                usbd_urb_t *u = q->urbs[k];
                memmove(q->urbs + k, q->urbs + k + 1, sizeof(q->urbs[0]) * (size_t)(q->n - k - 1));
                q->n--;
                finish(u, USBD_URB_CANCELLED, 0);
                return true;
            }
        }
    }
    return false;
}

// ---- what the transports need of the board around them ----

void port_background_task() {}
void common_hal_mcu_disable_interrupts() {
    zr_irq_disable();
}
void common_hal_mcu_enable_interrupts() {
    zr_irq_enable();
}
bool gc_ptr_on_heap(const void *) {
    return false;
}
void gc_collect_ptr(void *) {}

namespace {

bool idle() {
    return !background_callback_pending();
}

} // namespace

int main(int argc, char **argv) {
    bool any = false;
    for (int i = 1; i < argc; i++) {
        if (i + 1 >= argc) {
            fprintf(stderr, "usb-testdev: %s needs a value\n", argv[i]);
            return 2;
        }
        const char *opt = argv[i], *v = argv[++i];
        char err[160];
        if (strcmp(opt, "--serial") == 0) {
            strings[3] = v;
            continue;
        }
        bool ok = strcmp(opt, "--usbip") == 0      ? host_usbip_start(v, err, sizeof(err))
                  : strcmp(opt, "--usbredir") == 0 ? host_usbredir_start(v, err, sizeof(err))
                                                   : (snprintf(err, sizeof(err), "unknown option"),
                                                      false);
        if (!ok) {
            fprintf(stderr, "usb-testdev: %s %s: %s\n", opt, v, err);
            return 2;
        }
        any = true;
    }
    if (!any) {
        fprintf(stderr, "usage: usb-testdev [--usbip [ADDR:]PORT] [--usbredir SPEC] [--serial TEXT]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    puts("ready");
    fflush(stdout);
    for (;;) {
        host_irq_wait_for_interrupt(idle);
        background_callback_run_all();
    }
}
