// The device core: the attached transport, endpoint queues with halt, the standard control
// requests, and the binding of configuration 1's interfaces to the class drivers.

#include <string.h>

#include "lib/usb/usbd_class.h"

const usbd_device_callbacks_t *usbd_device_callbacks;

namespace {

constexpr uint8_t NUM_EP = 16;
constexpr uint8_t MAX_ITF = 16;
constexpr uint8_t NO_DRIVER = 0xFF;
// Request blocks waiting over all endpoints. A host that queues more gets errors back.
constexpr uint32_t MAX_PENDING = 256;

enum : uint8_t {
    REQ_GET_STATUS = 0,
    REQ_CLEAR_FEATURE = 1,
    REQ_SET_FEATURE = 3,
    REQ_SET_ADDRESS = 5,
    REQ_GET_DESCRIPTOR = 6,
    REQ_GET_CONFIGURATION = 8,
    REQ_SET_CONFIGURATION = 9,
    REQ_GET_INTERFACE = 10,
    REQ_SET_INTERFACE = 11,
};
enum : uint8_t {
    DESC_DEVICE = 1,
    DESC_CONFIGURATION = 2,
    DESC_STRING = 3,
    DESC_INTERFACE = 4,
    DESC_ENDPOINT = 5,
    DESC_QUALIFIER = 6,
    DESC_OTHER_SPEED = 7,
};

const usbd_class_driver_t *const drivers[] = {&usbd_cdc_driver, &usbd_msc_driver, &usbd_hid_driver,
                                              &usbd_midi_driver};

struct pending_t {
    usbd_urb_t *urb;
    pending_t *next;
};

struct endpoint_t {
    pending_t *head;
    pending_t *tail;
    uint8_t driver; // index into drivers, NO_DRIVER when not open
    uint8_t instance;
    uint8_t type;
    bool halted;
    bool busy;  // being serviced (a completion may re-enter)
    bool again; // serviced again once the current pass ends
};

struct device_t {
    const usbd_descriptors_t *descriptors;
    usbd_transport_t *transport;
    usbd_speed_t speed;
    uint8_t address;
    uint8_t configuration;
    bool suspended;
    bool remote_wakeup_enabled;
    uint8_t itf_driver[MAX_ITF];
    uint8_t itf_instance[MAX_ITF];
    endpoint_t ep[2][NUM_EP]; // [0] OUT, [1] IN
};

device_t dev;
pending_t pool[MAX_PENDING];
pending_t *free_list;
bool pool_ready;

endpoint_t *ep_of(uint8_t address) {
    return &dev.ep[(address & 0x80) ? 1 : 0][address & 0x0F];
}

void complete(usbd_urb_t *urb, usbd_urb_status_t status) {
    urb->status = status;
    usbd_transport_t *t = dev.transport;
    if (t != nullptr && t->complete != nullptr) {
        t->complete(t, urb);
    }
}

// Takes every waiting block off the endpoint and completes it with `status`.
void flush_endpoint(endpoint_t *e, usbd_urb_status_t status) {
    while (e->head != nullptr) {
        pending_t *p = e->head;
        e->head = p->next;
        if (e->head == nullptr) {
            e->tail = nullptr;
        }
        usbd_urb_t *urb = p->urb;
        p->next = free_list;
        free_list = p;
        complete(urb, status);
    }
}

void init_pool() {
    free_list = nullptr;
    for (uint32_t i = 0; i < MAX_PENDING; i++) {
        pool[i].next = free_list;
        free_list = &pool[i];
    }
    pool_ready = true;
}

void close_endpoints(usbd_urb_status_t status) {
    for (auto &dir : dev.ep) {
        for (endpoint_t &e : dir) {
            flush_endpoint(&e, status);
            e.driver = NO_DRIVER;
            e.halted = false;
        }
    }
    for (uint8_t i = 0; i < MAX_ITF; i++) {
        dev.itf_driver[i] = NO_DRIVER;
    }
}

// Ends the configuration: waiting blocks are cancelled and the drivers start over.
void unconfigure() {
    bool was = dev.configuration != 0;
    dev.configuration = 0;
    close_endpoints(USBD_URB_CANCELLED);
    for (const usbd_class_driver_t *d : drivers) {
        d->reset();
    }
    if (was && usbd_device_callbacks != nullptr && usbd_device_callbacks->unmounted != nullptr) {
        usbd_device_callbacks->unmounted();
    }
}

// Binds the interfaces and endpoints of the configuration descriptor to the drivers.
void configure() {
    const uint8_t *cfg = dev.descriptors->configuration;
    uint16_t total = usbd_le16(cfg + 2);
    uint8_t cur_driver = NO_DRIVER;
    uint8_t cur_instance = 0;
    const uint8_t *cur_itf = nullptr;
    for (uint16_t at = cfg[0]; at + 2 <= total && cfg[at] >= 2; at += cfg[at]) {
        const uint8_t *d = cfg + at;
        if (d[1] == DESC_INTERFACE && d[0] >= 9) {
            cur_driver = NO_DRIVER;
            cur_itf = d;
            if (d[3] != 0 || d[2] >= MAX_ITF) {
                continue; // alternate settings are not offered
            }
            for (uint8_t i = 0; i < sizeof(drivers) / sizeof(drivers[0]); i++) {
                if (drivers[i]->open(d, &cur_instance)) {
                    cur_driver = i;
                    dev.itf_driver[d[2]] = i;
                    dev.itf_instance[d[2]] = cur_instance;
                    break;
                }
            }
        } else if (d[1] == DESC_ENDPOINT && d[0] >= 7 && cur_driver != NO_DRIVER) {
            endpoint_t *e = ep_of(d[2]);
            e->driver = cur_driver;
            e->instance = cur_instance;
            e->type = d[3] & 3;
            e->halted = false;
            drivers[cur_driver]->open_endpoint(cur_instance, cur_itf, d);
        }
    }
    dev.configuration = 1;
    if (usbd_device_callbacks != nullptr && usbd_device_callbacks->mounted != nullptr) {
        usbd_device_callbacks->mounted();
    }
}

// Copies a descriptor (or part of it) into the control block's buffer.
int32_t put(uint8_t *out, uint32_t room, const uint8_t *src, uint32_t len) {
    uint32_t n = usbd_min(room, len);
    if (n > 0) {
        memcpy(out, src, n);
    }
    return (int32_t)n;
}

// The configuration as it would read at the other speed: bulk endpoints of 64 bytes.
int32_t other_speed(uint8_t *out, uint32_t room) {
    const uint8_t *cfg = dev.descriptors->configuration;
    uint16_t total = usbd_le16(cfg + 2);
    int32_t n = put(out, room, cfg, total);
    if (n > 1) {
        out[1] = DESC_OTHER_SPEED;
    }
    for (uint32_t at = cfg[0]; at + 7 <= (uint32_t)n && cfg[at] >= 2; at += cfg[at]) {
        if (cfg[at + 1] == DESC_ENDPOINT && (cfg[at + 3] & 3) == USBD_XFER_BULK) {
            out[at + 4] = 64;
            out[at + 5] = 0;
        }
    }
    return n;
}

int32_t get_descriptor(const usbd_setup_t *s, uint8_t *out, uint32_t room) {
    const usbd_descriptors_t *d = dev.descriptors;
    uint8_t type = (uint8_t)(s->wValue >> 8);
    uint8_t index = (uint8_t)s->wValue;
    switch (type) {
    case DESC_DEVICE:
        return put(out, room, d->device, 18);
    case DESC_CONFIGURATION:
        return put(out, room, d->configuration, usbd_le16(d->configuration + 2));
    case DESC_STRING:
        if (index >= d->string_count || d->strings[index] == nullptr) {
            return USBD_CTRL_STALL;
        }
        return put(out, room, d->strings[index], d->strings[index][0]);
    case DESC_QUALIFIER: {
        // A high-speed device describes itself at full speed here.
        const uint8_t *dd = d->device;
        const uint8_t q[10] = {10, DESC_QUALIFIER, dd[2], dd[3], dd[4], dd[5], dd[6], 64, 1, 0};
        return put(out, room, q, sizeof(q));
    }
    case DESC_OTHER_SPEED:
        return other_speed(out, room);
    default:
        return USBD_CTRL_STALL;
    }
}

bool valid_endpoint(uint8_t address) {
    return (address & 0x0F) != 0 && (address & 0x70) == 0 && ep_of(address)->driver != NO_DRIVER;
}

void clear_halt(uint8_t address) {
    endpoint_t *e = ep_of(address);
    e->halted = false;
    drivers[e->driver]->clear_halt(e->instance, address);
    usbd_ep_service(address);
}

int32_t standard_request(const usbd_setup_t *s, uint8_t *data, uint32_t room) {
    uint8_t recipient = s->bmRequestType & 0x1F;
    bool in = (s->bmRequestType & 0x80) != 0;
    bool configured = dev.configuration != 0;
    if (recipient == 0) {
        switch (s->bRequest) {
        case REQ_GET_STATUS:
            if (!in || s->wValue != 0 || s->wIndex != 0 || s->wLength != 2) {
                return USBD_CTRL_STALL;
            }
            data[0] = dev.remote_wakeup_enabled ? 2 : 0; // bus-powered
            data[1] = 0;
            return (int32_t)usbd_min(room, 2);
        case REQ_CLEAR_FEATURE:
        case REQ_SET_FEATURE:
            if (in || s->wValue != 1 || s->wLength != 0) {
                return USBD_CTRL_STALL; // only remote wake-up; no test modes
            }
            dev.remote_wakeup_enabled = s->bRequest == REQ_SET_FEATURE;
            return 0;
        case REQ_SET_ADDRESS:
            if (in || s->wValue > 127 || s->wIndex != 0 || s->wLength != 0 || configured) {
                return USBD_CTRL_STALL;
            }
            dev.address = (uint8_t)s->wValue;
            return 0;
        case REQ_GET_DESCRIPTOR:
            if (!in) {
                return USBD_CTRL_STALL;
            }
            return get_descriptor(s, data, room);
        case REQ_GET_CONFIGURATION:
            if (!in || s->wValue != 0 || s->wIndex != 0 || s->wLength != 1) {
                return USBD_CTRL_STALL;
            }
            data[0] = dev.configuration;
            return (int32_t)usbd_min(room, 1);
        case REQ_SET_CONFIGURATION:
            if (in || s->wValue > 1 || s->wIndex != 0 || s->wLength != 0) {
                return USBD_CTRL_STALL;
            }
            // Choosing a configuration again starts it over, as on a real bus.
            unconfigure();
            if (s->wValue == 1) {
                configure();
            }
            return 0;
        default:
            return USBD_CTRL_STALL;
        }
    }
    if (!configured) {
        return USBD_CTRL_STALL;
    }
    if (recipient == 1) {
        uint8_t itf = (uint8_t)s->wIndex;
        if ((s->wIndex >> 8) != 0 || itf >= MAX_ITF || dev.itf_driver[itf] == NO_DRIVER) {
            return USBD_CTRL_STALL;
        }
        switch (s->bRequest) {
        case REQ_GET_STATUS:
            if (!in || s->wValue != 0 || s->wLength != 2) {
                return USBD_CTRL_STALL;
            }
            data[0] = data[1] = 0;
            return (int32_t)usbd_min(room, 2);
        case REQ_GET_INTERFACE:
            if (!in || s->wValue != 0 || s->wLength != 1) {
                return USBD_CTRL_STALL;
            }
            data[0] = 0;
            return (int32_t)usbd_min(room, 1);
        case REQ_SET_INTERFACE: {
            if (in || s->wValue != 0 || s->wLength != 0) {
                return USBD_CTRL_STALL;
            }
            // Selecting setting 0 again resets its endpoints' halts.
            for (uint8_t dir = 0; dir < 2; dir++) {
                for (uint8_t n = 1; n < NUM_EP; n++) {
                    endpoint_t *e = &dev.ep[dir][n];
                    if (e->driver == dev.itf_driver[itf] && e->instance == dev.itf_instance[itf] &&
                        e->halted) {
                        clear_halt((uint8_t)(n | (dir ? 0x80 : 0)));
                    }
                }
            }
            return 0;
        }
        case REQ_GET_DESCRIPTOR:
            if (!in) {
                return USBD_CTRL_STALL;
            }
            return drivers[dev.itf_driver[itf]]->control(dev.itf_instance[itf], s, data, room);
        default:
            return USBD_CTRL_STALL;
        }
    }
    if (recipient == 2) {
        uint8_t address = (uint8_t)s->wIndex;
        if ((s->wIndex >> 8) != 0) {
            return USBD_CTRL_STALL;
        }
        bool ep0 = (address & 0x7F) == 0;
        if (!ep0 && !valid_endpoint(address)) {
            return USBD_CTRL_STALL;
        }
        switch (s->bRequest) {
        case REQ_GET_STATUS:
            if (!in || s->wValue != 0 || s->wLength != 2) {
                return USBD_CTRL_STALL;
            }
            data[0] = (!ep0 && ep_of(address)->halted) ? 1 : 0;
            data[1] = 0;
            return (int32_t)usbd_min(room, 2);
        case REQ_CLEAR_FEATURE:
        case REQ_SET_FEATURE:
            if (in || s->wValue != 0 || s->wLength != 0) {
                return USBD_CTRL_STALL;
            }
            if (ep0) {
                return 0;
            }
            if (s->bRequest == REQ_SET_FEATURE) {
                usbd_ep_stall(address);
            } else {
                clear_halt(address);
            }
            return 0;
        default:
            return USBD_CTRL_STALL;
        }
    }
    return USBD_CTRL_STALL;
}

void control_transfer(usbd_urb_t *urb) {
    const uint8_t *p = urb->setup;
    usbd_setup_t s = {p[0], p[1], usbd_le16(p + 2), usbd_le16(p + 4), usbd_le16(p + 6)};
    bool in = (s.bmRequestType & 0x80) != 0;
    urb->actual = 0;
    // The data stage must match the setup packet: the host's buffer holds wLength bytes of
    // OUT data, and an IN request has room for what it asks.
    if ((!in && urb->length != s.wLength) || (urb->length > 0 && urb->buffer == nullptr)) {
        complete(urb, USBD_URB_STALL);
        return;
    }
    uint32_t room = in ? usbd_min(s.wLength, urb->length) : s.wLength;
    uint8_t type = (s.bmRequestType >> 5) & 3;
    int32_t n = USBD_CTRL_STALL;
    if (type == 0) {
        n = standard_request(&s, urb->buffer, room);
    } else if (type == 1 && dev.configuration != 0 && (s.bmRequestType & 0x1F) == 1) {
        uint8_t itf = (uint8_t)s.wIndex;
        if ((s.wIndex >> 8) == 0 && itf < MAX_ITF && dev.itf_driver[itf] != NO_DRIVER) {
            n = drivers[dev.itf_driver[itf]]->control(dev.itf_instance[itf], &s, urb->buffer, room);
        }
    }
    if (n < 0) {
        complete(urb, USBD_URB_STALL);
        return;
    }
    urb->actual = in ? (uint32_t)n : urb->length;
    complete(urb, USBD_URB_OK);
}

} // namespace

// ---- for the drivers ----

void usbd_ep_stall(uint8_t ep) {
    endpoint_t *e = ep_of(ep);
    e->halted = true;
    flush_endpoint(e, USBD_URB_STALL);
}

bool usbd_ep_halted(uint8_t ep) {
    return ep_of(ep)->halted;
}

void usbd_ep_service(uint8_t ep) {
    endpoint_t *e = ep_of(ep);
    if (e->busy) {
        e->again = true;
        return;
    }
    e->busy = true;
    do {
        e->again = false;
        while (e->head != nullptr && !e->halted && e->driver != NO_DRIVER) {
            pending_t *p = e->head;
            if (!drivers[e->driver]->xfer(e->instance, ep, p->urb)) {
                break;
            }
            // The driver may have halted the endpoint (and flushed it) meanwhile.
            if (e->head != p) {
                continue;
            }
            e->head = p->next;
            if (e->head == nullptr) {
                e->tail = nullptr;
            }
            p->next = free_list;
            free_list = p;
            usbd_urb_t *urb = p->urb;
            if (urb->status == USBD_URB_STALL) {
                // The driver ended the block with a halt: the endpoint stays halted and
                // whatever else waits there is refused too.
                e->halted = true;
                complete(urb, USBD_URB_STALL);
                flush_endpoint(e, USBD_URB_STALL);
                continue;
            }
            complete(urb, urb->status);
        }
    } while (e->again);
    e->busy = false;
}

const usbd_descriptors_t *usbd_current_descriptors() {
    return dev.descriptors;
}

// ---- the device side ----

void usbd_start(const usbd_descriptors_t *descriptors) {
    if (!pool_ready) {
        init_pool();
    }
    usbd_transport_t *t = dev.transport;
    if (t != nullptr) {
        usbd_detach(t);
    }
    dev.descriptors = descriptors;
    close_endpoints(USBD_URB_CANCELLED);
    for (const usbd_class_driver_t *d : drivers) {
        d->reset();
    }
}

void usbd_stop() {
    usbd_disconnect();
    dev.descriptors = nullptr;
}

bool usbd_started() {
    return dev.descriptors != nullptr;
}

void usbd_task() {
    if (dev.transport == nullptr || dev.configuration == 0) {
        return;
    }
    for (uint8_t dir = 0; dir < 2; dir++) {
        for (uint8_t n = 1; n < NUM_EP; n++) {
            if (dev.ep[dir][n].head != nullptr) {
                usbd_ep_service((uint8_t)(n | (dir ? 0x80 : 0)));
            }
        }
    }
}

bool usbd_attached() {
    return dev.transport != nullptr;
}

bool usbd_mounted() {
    return dev.transport != nullptr && dev.configuration != 0;
}

bool usbd_suspended() {
    return dev.transport != nullptr && dev.suspended;
}

bool usbd_remote_wakeup() {
    if (!usbd_suspended() || !dev.remote_wakeup_enabled) {
        return false;
    }
    // The transports carry no wake-up signal of their own: the bus simply resumes.
    usbd_resume(dev.transport);
    return true;
}

void usbd_disconnect() {
    if (dev.transport != nullptr) {
        usbd_detach(dev.transport);
    }
}

// ---- the transport side ----

const uint8_t *usbd_device_descriptor() {
    return dev.descriptors != nullptr ? dev.descriptors->device : nullptr;
}

const uint8_t *usbd_configuration_descriptor() {
    return dev.descriptors != nullptr ? dev.descriptors->configuration : nullptr;
}

bool usbd_attach(usbd_transport_t *transport, usbd_speed_t speed) {
    if (dev.transport != nullptr || dev.descriptors == nullptr || transport == nullptr) {
        return false;
    }
    dev.transport = transport;
    dev.speed = speed;
    dev.address = 0;
    dev.suspended = false;
    dev.remote_wakeup_enabled = false;
    return true;
}

void usbd_detach(usbd_transport_t *transport) {
    if (transport == nullptr || dev.transport != transport) {
        return;
    }
    // The pending blocks go back to this transport before it is forgotten.
    unconfigure();
    dev.transport = nullptr;
    dev.suspended = false;
}

void usbd_bus_reset(usbd_transport_t *transport) {
    if (transport == nullptr || dev.transport != transport) {
        return;
    }
    unconfigure();
    dev.address = 0;
    dev.suspended = false;
    dev.remote_wakeup_enabled = false;
}

void usbd_suspend(usbd_transport_t *transport) {
    if (transport == nullptr || dev.transport != transport || dev.suspended) {
        return;
    }
    dev.suspended = true;
    if (usbd_device_callbacks != nullptr && usbd_device_callbacks->suspended != nullptr) {
        usbd_device_callbacks->suspended();
    }
}

void usbd_resume(usbd_transport_t *transport) {
    if (transport == nullptr || dev.transport != transport || !dev.suspended) {
        return;
    }
    dev.suspended = false;
    if (usbd_device_callbacks != nullptr && usbd_device_callbacks->resumed != nullptr) {
        usbd_device_callbacks->resumed();
    }
}

bool usbd_submit(usbd_transport_t *transport, usbd_urb_t *urb) {
    if (transport == nullptr || dev.transport != transport || urb == nullptr) {
        return false;
    }
    urb->actual = 0;
    uint8_t num = urb->endpoint & 0x0F;
    if (num == 0) {
        if (urb->type != USBD_XFER_CONTROL || (urb->endpoint & 0x70) != 0) {
            complete(urb, USBD_URB_ERROR);
            return true;
        }
        control_transfer(urb);
        usbd_task();
        return true;
    }
    endpoint_t *e = ep_of(urb->endpoint);
    if ((urb->endpoint & 0x70) != 0 || e->driver == NO_DRIVER || urb->type != e->type ||
        (urb->length > 0 && urb->buffer == nullptr)) {
        complete(urb, USBD_URB_ERROR);
        return true;
    }
    if (e->halted) {
        complete(urb, USBD_URB_STALL);
        return true;
    }
    if (free_list == nullptr) {
        complete(urb, USBD_URB_ERROR);
        return true;
    }
    pending_t *p = free_list;
    free_list = p->next;
    p->urb = urb;
    p->next = nullptr;
    if (e->tail != nullptr) {
        e->tail->next = p;
    } else {
        e->head = p;
    }
    e->tail = p;
    usbd_ep_service(urb->endpoint);
    // A block on one endpoint may let another move (a command block, then its data).
    usbd_task();
    return true;
}

bool usbd_unlink(usbd_transport_t *transport, uint32_t id) {
    if (transport == nullptr || dev.transport != transport) {
        return false;
    }
    for (auto &dir : dev.ep) {
        for (endpoint_t &e : dir) {
            pending_t *prev = nullptr;
            for (pending_t *p = e.head; p != nullptr; prev = p, p = p->next) {
                if (p->urb->id != id) {
                    continue;
                }
                if (prev != nullptr) {
                    prev->next = p->next;
                } else {
                    e.head = p->next;
                }
                if (e.tail == p) {
                    e.tail = prev;
                }
                usbd_urb_t *urb = p->urb;
                p->next = free_list;
                free_list = p;
                complete(urb, USBD_URB_CANCELLED);
                return true;
            }
        }
    }
    return false;
}
