// QEMU's USB redirection protocol, device side: a QEMU guest gets the simulated board through
// `-device usb-redir` as if it were plugged into the guest's own USB controller. Debian's
// libusbredirparser does the framing; this file maps its packets onto the device core:
// control, bulk and interrupt packets become request blocks; set-configuration and
// set-alternate-setting become the standard control requests; interrupt receiving keeps one
// IN request pending on the endpoint and forwards each completion; a reset is a bus reset.
//
// Either the board connects to a listening peer (`HOST:PORT`: QEMU's
// `-chardev socket,server=on,...`), retrying until it is there and again after it leaves, or it
// listens itself (`listen:[ADDR:]PORT`, 127.0.0.1 by default). One peer at a time.
//
// Threads: the interrupt thread's fd watch notices that the socket (or the connector's pipe,
// or the listening socket) is readable and queues the background callback; the parser, the
// core and every socket write run on the main thread.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <usbredirparser.h>

#include "ports/host/host_irq.h"
#include "ports/host/host_usb.h"
#include "supervisor/shared/background_callback.h"

namespace {

constexpr uint32_t MAX_TRANSFER = 4u << 20;
constexpr int N_EPS = 32; // the protocol's endpoint index: IN endpoints at 16 + number
constexpr int MAX_IFACES = 32;

enum kind_t : uint8_t { K_CONTROL, K_BULK, K_INTERRUPT, K_RECEIVE, K_SET_CONFIG, K_SET_ALT };

struct pending_t {
    usbd_urb_t urb; // first: the core hands this back to complete()
    pending_t *next;
    uint64_t id; // the peer's packet id
    kind_t kind;
    uint8_t arg1, arg2; // configuration, or interface and alternate setting
    uint16_t stream_low;
};

struct session_t {
    bool listening; // listen mode, else connect mode
    sockaddr_in addr;
    int listen_fd;
    int pipe_fd[2]; // the connector thread hands a connected socket through it
    int fd;         // the peer; -1 between sessions
    bool ending;
    bool hello_done;
    bool attached;
    usbredirparser *parser;
    pending_t *pending;
    uint32_t next_urb_id;
    uint64_t next_receive_id;
    uint8_t configuration;
    uint8_t alt[MAX_IFACES];
    bool receiving[N_EPS];
    uint16_t max_packet[N_EPS];
    background_callback_t cb;
    usbd_transport_t transport;
};

session_t s;

pthread_mutex_t connect_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t connect_wanted_cond = PTHREAD_COND_INITIALIZER;
bool connect_wanted;

int ep_index(uint8_t ep) {
    return ((ep & 0x80) >> 3) | (ep & 0x0F);
}

uint8_t redir_status(usbd_urb_status_t st) {
    switch (st) {
    case USBD_URB_OK:
        return usb_redir_success;
    case USBD_URB_STALL:
        return usb_redir_stall;
    case USBD_URB_CANCELLED:
        return usb_redir_cancelled;
    case USBD_URB_OVERFLOW:
        return usb_redir_babble;
    case USBD_URB_ERROR:
        break;
    }
    return usb_redir_inval;
}

void flush() {
    if (s.parser != nullptr && !s.ending && usbredirparser_has_data_to_write(s.parser)) {
        usbredirparser_do_write(s.parser);
    }
}

// ---- descriptors as the peer sees them ----

void send_info() {
    usb_redir_interface_info_header ii;
    usb_redir_ep_info_header ei;
    memset(&ii, 0, sizeof(ii));
    memset(&ei, 0, sizeof(ei));
    memset(ei.type, usb_redir_type_invalid, sizeof(ei.type));
    ei.type[0] = ei.type[16] = usb_redir_type_control;
    const uint8_t *dev = usbd_device_descriptor();
    ei.max_packet_size[0] = ei.max_packet_size[16] = dev != nullptr ? dev[7] : 64;
    const uint8_t *cfg = usbd_configuration_descriptor();
    if (cfg != nullptr) {
        size_t total = (size_t)(cfg[2] | cfg[3] << 8);
        bool current = false;
        uint8_t iface = 0;
        for (size_t at = 0; at + 2 <= total && cfg[at] >= 2; at += cfg[at]) {
            const uint8_t *d = cfg + at;
            if (d[1] == 4 && at + 9 <= total) {
                iface = d[2];
                current = iface < MAX_IFACES && d[3] == s.alt[iface];
                if (current && ii.interface_count < 32) {
                    uint32_t k = ii.interface_count++;
                    ii.interface[k] = iface;
                    ii.interface_class[k] = d[5];
                    ii.interface_subclass[k] = d[6];
                    ii.interface_protocol[k] = d[7];
                }
            } else if (d[1] == 5 && current && at + 7 <= total) {
                int k = ep_index(d[2]);
                ei.type[k] = d[3] & 3;
                ei.interval[k] = d[6];
                ei.interface[k] = iface;
                ei.max_packet_size[k] = (uint16_t)(d[4] | d[5] << 8);
            }
        }
    }
    memcpy(s.max_packet, ei.max_packet_size, sizeof(s.max_packet));
    usbredirparser_send_interface_info(s.parser, &ii);
    usbredirparser_send_ep_info(s.parser, &ei);
}

// ---- request blocks ----

void unlist(pending_t *p) {
    for (pending_t **at = &s.pending; *at != nullptr; at = &(*at)->next) {
        if (*at == p) {
            *at = p->next;
            return;
        }
    }
}

// A request block for the peer's packet id with room for length bytes; null when out of
// memory or too long (the caller answers with an error status).
pending_t *new_pending(uint64_t id, kind_t kind, uint8_t ep, uint32_t length) {
    if (length > MAX_TRANSFER) {
        return nullptr;
    }
    pending_t *p = (pending_t *)calloc(1, sizeof(pending_t) + length);
    if (p == nullptr) {
        return nullptr;
    }
    p->id = id;
    p->kind = kind;
    p->urb.id = ++s.next_urb_id;
    p->urb.endpoint = ep;
    p->urb.type = host_usb_endpoint_type(ep);
    p->urb.buffer = (uint8_t *)(p + 1);
    p->urb.length = length;
    return p;
}

// Submits p; a transport that is not attached answers at once with an I/O error.
void unplug();

void submit(pending_t *p) {
    p->next = s.pending;
    s.pending = p;
    if (!s.attached || !usbd_submit(&s.transport, &p->urb)) {
        if (s.attached) {
            unplug(); // the core let go of the device (a restart of USB)
        }
        unlist(p);
        p->urb.status = USBD_URB_ERROR;
        p->urb.actual = 0;
        s.transport.complete(&s.transport, &p->urb);
    }
}

void set_setup(pending_t *p, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
               uint16_t length) {
    uint8_t *u = p->urb.setup;
    u[0] = type;
    u[1] = request;
    u[2] = (uint8_t)value;
    u[3] = (uint8_t)(value >> 8);
    u[4] = (uint8_t)index;
    u[5] = (uint8_t)(index >> 8);
    u[6] = (uint8_t)length;
    u[7] = (uint8_t)(length >> 8);
}

void start_receive(uint8_t ep);

void on_complete(usbd_transport_t *, usbd_urb_t *urb) {
    pending_t *p = reinterpret_cast<pending_t *>(urb);
    unlist(p);
    bool live = !s.ending && s.parser != nullptr;
    uint8_t st = redir_status(urb->status);
    uint32_t actual = urb->actual <= urb->length ? urb->actual : urb->length;
    bool in = (urb->endpoint & 0x80) != 0;
    uint8_t *data = in && actual > 0 ? urb->buffer : nullptr;
    int data_len = in ? (int)actual : 0;
    if (live) {
        switch (p->kind) {
        case K_CONTROL: {
            usb_redir_control_packet_header h;
            h.endpoint = urb->endpoint;
            h.requesttype = urb->setup[0];
            h.request = urb->setup[1];
            h.value = (uint16_t)(urb->setup[2] | urb->setup[3] << 8);
            h.index = (uint16_t)(urb->setup[4] | urb->setup[5] << 8);
            h.length = (uint16_t)actual;
            h.status = st;
            usbredirparser_send_control_packet(s.parser, p->id, &h, data, data_len);
            break;
        }
        case K_BULK: {
            usb_redir_bulk_packet_header h;
            h.endpoint = urb->endpoint;
            h.status = st;
            h.length = (uint16_t)actual;
            h.length_high = (uint16_t)(actual >> 16);
            h.stream_id = 0;
            usbredirparser_send_bulk_packet(s.parser, p->id, &h, data, data_len);
            break;
        }
        case K_INTERRUPT: {
            usb_redir_interrupt_packet_header h = {urb->endpoint, st, (uint16_t)actual};
            usbredirparser_send_interrupt_packet(s.parser, p->id, &h, data, data_len);
            break;
        }
        case K_RECEIVE: {
            int k = ep_index(urb->endpoint);
            if (urb->status == USBD_URB_CANCELLED) {
                break;
            }
            usb_redir_interrupt_packet_header h = {urb->endpoint, st, (uint16_t)actual};
            usbredirparser_send_interrupt_packet(s.parser, s.next_receive_id++, &h, data,
                                                 data_len);
            if (urb->status != USBD_URB_OK) {
                s.receiving[k] = false; // a halted endpoint stays quiet until restarted
            } else if (s.receiving[k]) {
                start_receive(urb->endpoint);
            }
            break;
        }
        case K_SET_CONFIG: {
            if (urb->status == USBD_URB_OK) {
                s.configuration = p->arg1;
                memset(s.alt, 0, sizeof(s.alt));
                memset(s.receiving, 0, sizeof(s.receiving));
                send_info();
            }
            usb_redir_configuration_status_header h = {st, s.configuration};
            usbredirparser_send_configuration_status(s.parser, p->id, &h);
            break;
        }
        case K_SET_ALT: {
            if (urb->status == USBD_URB_OK && p->arg1 < MAX_IFACES) {
                s.alt[p->arg1] = p->arg2;
                send_info();
            }
            usb_redir_alt_setting_status_header h = {st, p->arg1,
                                                     p->arg1 < MAX_IFACES ? s.alt[p->arg1]
                                                                          : (uint8_t)0};
            usbredirparser_send_alt_setting_status(s.parser, p->id, &h);
            break;
        }
        }
        flush();
    }
    free(p);
}

void start_receive(uint8_t ep) {
    int k = ep_index(ep);
    uint16_t size = s.max_packet[k] != 0 ? s.max_packet[k] : 64;
    pending_t *p = new_pending(0, K_RECEIVE, ep, size);
    if (p == nullptr) {
        s.receiving[k] = false;
        return;
    }
    submit(p);
}

// ---- the parser's callbacks (main thread, inside usbredirparser_do_read) ----

int on_read(void *, uint8_t *data, int count) {
    for (;;) {
        ssize_t n = recv(s.fd, data, (size_t)count, MSG_DONTWAIT);
        if (n > 0) {
            return (int)n;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        s.ending = true; // the peer closed, or the connection broke
        return -1;
    }
}

int on_write(void *, uint8_t *data, int count) {
    if (s.ending || !host_usb_send_all(s.fd, data, (size_t)count)) {
        s.ending = true;
        return -1;
    }
    return count;
}

void on_log(void *, int level, const char *msg) {
    if (level <= usbredirparser_error) {
        fprintf(stderr, "zarnic: usbredir: %s\n", msg);
    }
}

// Offers the device to the peer once the peer has said hello and the core has a device.
void announce() {
    if (s.attached || !s.hello_done || s.ending || s.parser == nullptr) {
        return;
    }
    const uint8_t *dev = usbd_device_descriptor();
    if (dev == nullptr || !usbd_attach(&s.transport, USBD_SPEED_HIGH)) {
        // No device yet (USB not started), or another host has it: looked at again later.
        return;
    }
    s.attached = true;
    s.configuration = 0;
    memset(s.alt, 0, sizeof(s.alt));
    memset(s.receiving, 0, sizeof(s.receiving));
    send_info();
    usb_redir_device_connect_header c;
    c.speed = usb_redir_speed_high;
    c.device_class = dev[4];
    c.device_subclass = dev[5];
    c.device_protocol = dev[6];
    c.vendor_id = (uint16_t)(dev[8] | dev[9] << 8);
    c.product_id = (uint16_t)(dev[10] | dev[11] << 8);
    c.device_version_bcd = (uint16_t)(dev[12] | dev[13] << 8);
    usbredirparser_send_device_connect(s.parser, &c);
    flush();
}

// The device went away under the session: the peer sees it unplugged.
void unplug() {
    s.attached = false;
    memset(s.receiving, 0, sizeof(s.receiving));
    if (s.parser != nullptr && !s.ending) {
        usbredirparser_send_device_disconnect(s.parser);
        flush();
    }
}

void on_hello(void *, usb_redir_hello_header *) {
    s.hello_done = true;
    announce();
}

// Every quarter second: a device the core started since, or one it restarted (which detached
// this transport without a word: attaching then succeeds again), is offered afresh.
void poll() {
    if (s.fd < 0 || s.parser == nullptr || s.ending || !s.hello_done) {
        return;
    }
    if (s.attached && usbd_attach(&s.transport, USBD_SPEED_HIGH)) {
        usbd_detach(&s.transport);
        unplug();
    }
    announce();
}

void on_reset(void *) {
    if (s.attached) {
        memset(s.receiving, 0, sizeof(s.receiving));
        usbd_bus_reset(&s.transport);
        s.configuration = 0;
        memset(s.alt, 0, sizeof(s.alt));
    }
}

void on_set_configuration(void *, uint64_t id, usb_redir_set_configuration_header *h) {
    pending_t *p = new_pending(id, K_SET_CONFIG, 0x00, 0);
    if (p == nullptr) {
        return;
    }
    p->arg1 = h->configuration;
    set_setup(p, 0x00, 0x09, h->configuration, 0, 0);
    submit(p);
}

void on_get_configuration(void *, uint64_t id) {
    usb_redir_configuration_status_header h = {usb_redir_success, s.configuration};
    usbredirparser_send_configuration_status(s.parser, id, &h);
}

void on_set_alt_setting(void *, uint64_t id, usb_redir_set_alt_setting_header *h) {
    pending_t *p = new_pending(id, K_SET_ALT, 0x00, 0);
    if (p == nullptr) {
        return;
    }
    p->arg1 = h->interface;
    p->arg2 = h->alt;
    set_setup(p, 0x01, 0x0B, h->alt, h->interface, 0);
    submit(p);
}

void on_get_alt_setting(void *, uint64_t id, usb_redir_get_alt_setting_header *h) {
    usb_redir_alt_setting_status_header r = {usb_redir_success, h->interface,
                                             h->interface < MAX_IFACES ? s.alt[h->interface]
                                                                       : (uint8_t)0};
    usbredirparser_send_alt_setting_status(s.parser, id, &r);
}

void on_start_interrupt_receiving(void *, uint64_t id,
                                  usb_redir_start_interrupt_receiving_header *h) {
    uint8_t ep = h->endpoint;
    int k = ep_index(ep);
    bool ok = (ep & 0x80) && host_usb_endpoint_type(ep) == USBD_XFER_INTERRUPT;
    usb_redir_interrupt_receiving_status_header r = {
        ok ? (uint8_t)usb_redir_success : (uint8_t)usb_redir_inval, ep};
    usbredirparser_send_interrupt_receiving_status(s.parser, id, &r);
    if (ok && !s.receiving[k]) {
        s.receiving[k] = true;
        start_receive(ep);
    }
}

void on_stop_interrupt_receiving(void *, uint64_t id,
                                 usb_redir_stop_interrupt_receiving_header *h) {
    uint8_t ep = h->endpoint;
    s.receiving[ep_index(ep)] = false;
    for (pending_t *p = s.pending; p != nullptr; p = p->next) {
        if (p->kind == K_RECEIVE && p->urb.endpoint == ep) {
            usbd_unlink(&s.transport, p->urb.id);
            break;
        }
    }
    usb_redir_interrupt_receiving_status_header r = {usb_redir_success, ep};
    usbredirparser_send_interrupt_receiving_status(s.parser, id, &r);
}

void on_cancel(void *, uint64_t id) {
    for (pending_t *p = s.pending; p != nullptr; p = p->next) {
        if (p->id == id && p->kind != K_RECEIVE) {
            usbd_unlink(&s.transport, p->urb.id); // completes it as cancelled
            return;
        }
    }
}

void on_control(void *, uint64_t id, usb_redir_control_packet_header *h, uint8_t *data,
                int data_len) {
    bool in = (h->requesttype & 0x80) != 0;
    uint32_t length = in ? h->length : (uint32_t)(data_len > 0 ? data_len : 0);
    pending_t *p = new_pending(id, K_CONTROL, in ? 0x80 : 0x00, length);
    if (p == nullptr) {
        usb_redir_control_packet_header r = *h;
        r.status = usb_redir_inval;
        r.length = 0;
        usbredirparser_send_control_packet(s.parser, id, &r, nullptr, 0);
    } else {
        if (!in && length > 0) {
            memcpy(p->urb.buffer, data, length);
        }
        set_setup(p, h->requesttype, h->request, h->value, h->index, (uint16_t)length);
        submit(p);
    }
    usbredirparser_free_packet_data(s.parser, data);
}

void on_bulk(void *, uint64_t id, usb_redir_bulk_packet_header *h, uint8_t *data, int data_len) {
    bool in = (h->endpoint & 0x80) != 0;
    uint32_t want = (uint32_t)h->length | (uint32_t)h->length_high << 16;
    uint32_t length = in ? want : (uint32_t)(data_len > 0 ? data_len : 0);
    pending_t *p = new_pending(id, K_BULK, h->endpoint, length);
    if (p == nullptr) {
        usb_redir_bulk_packet_header r = *h;
        r.status = usb_redir_inval;
        r.length = 0;
        r.length_high = 0;
        usbredirparser_send_bulk_packet(s.parser, id, &r, nullptr, 0);
    } else {
        if (!in && length > 0) {
            memcpy(p->urb.buffer, data, length);
        }
        submit(p);
    }
    usbredirparser_free_packet_data(s.parser, data);
}

void on_interrupt(void *, uint64_t id, usb_redir_interrupt_packet_header *h, uint8_t *data,
                  int data_len) {
    // IN interrupt data flows through interrupt receiving; a packet carries OUT data.
    uint32_t length = (uint32_t)(data_len > 0 ? data_len : 0);
    pending_t *p = (h->endpoint & 0x80) ? nullptr : new_pending(id, K_INTERRUPT, h->endpoint, length);
    if (p == nullptr) {
        usb_redir_interrupt_packet_header r = {h->endpoint, usb_redir_inval, 0};
        usbredirparser_send_interrupt_packet(s.parser, id, &r, nullptr, 0);
    } else {
        memcpy(p->urb.buffer, data, length);
        submit(p);
    }
    usbredirparser_free_packet_data(s.parser, data);
}

void on_iso(void *, uint64_t id, usb_redir_iso_packet_header *h, uint8_t *data, int) {
    usb_redir_iso_packet_header r = {h->endpoint, usb_redir_inval, 0};
    usbredirparser_send_iso_packet(s.parser, id, &r, nullptr, 0);
    usbredirparser_free_packet_data(s.parser, data);
}

void on_start_iso(void *, uint64_t id, usb_redir_start_iso_stream_header *h) {
    usb_redir_iso_stream_status_header r = {usb_redir_inval, h->endpoint};
    usbredirparser_send_iso_stream_status(s.parser, id, &r);
}

void on_stop_iso(void *, uint64_t id, usb_redir_stop_iso_stream_header *h) {
    usb_redir_iso_stream_status_header r = {usb_redir_inval, h->endpoint};
    usbredirparser_send_iso_stream_status(s.parser, id, &r);
}

void on_alloc_streams(void *, uint64_t id, usb_redir_alloc_bulk_streams_header *h) {
    usb_redir_bulk_streams_status_header r = {h->endpoints, 0, usb_redir_inval};
    usbredirparser_send_bulk_streams_status(s.parser, id, &r);
}

void on_free_streams(void *, uint64_t id, usb_redir_free_bulk_streams_header *h) {
    usb_redir_bulk_streams_status_header r = {h->endpoints, 0, usb_redir_inval};
    usbredirparser_send_bulk_streams_status(s.parser, id, &r);
}

// ---- sessions ----

void on_readable(int fd);

void session_begin(int fd) {
    host_usb_tune_socket(fd);
    s.fd = fd;
    s.ending = false;
    s.hello_done = false;
    s.attached = false;
    s.pending = nullptr;
    usbredirparser *p = usbredirparser_create();
    if (p == nullptr) {
        close(fd);
        s.fd = -1;
        return;
    }
    p->priv = &s;
    p->log_func = on_log;
    p->read_func = on_read;
    p->write_func = on_write;
    p->hello_func = on_hello;
    p->reset_func = on_reset;
    p->set_configuration_func = on_set_configuration;
    p->get_configuration_func = on_get_configuration;
    p->set_alt_setting_func = on_set_alt_setting;
    p->get_alt_setting_func = on_get_alt_setting;
    p->start_interrupt_receiving_func = on_start_interrupt_receiving;
    p->stop_interrupt_receiving_func = on_stop_interrupt_receiving;
    p->cancel_data_packet_func = on_cancel;
    p->control_packet_func = on_control;
    p->bulk_packet_func = on_bulk;
    p->interrupt_packet_func = on_interrupt;
    p->iso_packet_func = on_iso;
    p->start_iso_stream_func = on_start_iso;
    p->stop_iso_stream_func = on_stop_iso;
    p->alloc_bulk_streams_func = on_alloc_streams;
    p->free_bulk_streams_func = on_free_streams;
    uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    s.parser = p;
    usbredirparser_init(p, "zarnic 0.1", caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
    flush();
    host_irq_watch_fd(HOST_USB_SLOT_USBREDIR, fd, on_readable);
}

void want_connection() {
    if (s.listening) {
        host_irq_watch_fd(HOST_USB_SLOT_USBREDIR, s.listen_fd, on_readable);
    } else {
        host_irq_watch_fd(HOST_USB_SLOT_USBREDIR, s.pipe_fd[0], on_readable);
        pthread_mutex_lock(&connect_lock);
        connect_wanted = true;
        pthread_cond_signal(&connect_wanted_cond);
        pthread_mutex_unlock(&connect_lock);
    }
}

void session_end() {
    host_irq_watch_fd(HOST_USB_SLOT_USBREDIR, -1, nullptr);
    s.ending = true;
    if (s.attached) {
        s.attached = false;
        usbd_detach(&s.transport); // completes what is pending as cancelled
    }
    while (s.pending != nullptr) {
        pending_t *p = s.pending;
        s.pending = p->next;
        free(p);
    }
    usbredirparser_destroy(s.parser);
    s.parser = nullptr;
    close(s.fd);
    s.fd = -1;
    want_connection();
}

void session_callback(void *) {
    if (s.fd < 0) {
        int fd = -1;
        if (s.listening) {
            fd = accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        } else if (read(s.pipe_fd[0], &fd, sizeof(fd)) != (ssize_t)sizeof(fd)) {
            fd = -1;
        }
        if (fd >= 0) {
            session_begin(fd);
        } else {
            host_irq_resume_fd(HOST_USB_SLOT_USBREDIR);
        }
        return;
    }
    // A malformed packet is skipped by the parser (its length field says how far); an I/O
    // error or the peer's going ends the session.
    if (!s.ending && usbredirparser_do_read(s.parser) == usbredirparser_read_io_error) {
        s.ending = true;
    }
    flush();
    if (s.ending) {
        session_end();
    } else {
        host_irq_resume_fd(HOST_USB_SLOT_USBREDIR);
    }
}

// Interrupt thread: the watched descriptor is readable; the main thread does the rest.
void on_readable(int) {
    host_irq_pause_fd(HOST_USB_SLOT_USBREDIR);
    background_callback_add_core(&s.cb);
}

// Connect mode: connects to the peer whenever a connection is wanted, trying every half
// second, and hands the socket to the main thread through the pipe.
void *connector(void *) {
    for (;;) {
        pthread_mutex_lock(&connect_lock);
        while (!connect_wanted) {
            pthread_cond_wait(&connect_wanted_cond, &connect_lock);
        }
        pthread_mutex_unlock(&connect_lock);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, (const sockaddr *)&s.addr, sizeof(s.addr)) == 0) {
            pthread_mutex_lock(&connect_lock);
            connect_wanted = false;
            pthread_mutex_unlock(&connect_lock);
            if (write(s.pipe_fd[1], &fd, sizeof(fd)) != (ssize_t)sizeof(fd)) {
                close(fd);
            }
            continue;
        }
        if (fd >= 0) {
            close(fd);
        }
        struct timespec pause = {0, 500 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

} // namespace

bool host_usbredir_start(const char *spec, char *err, size_t err_len) {
    const char *listen_prefix = "listen:";
    s.listening = strncmp(spec, listen_prefix, strlen(listen_prefix)) == 0;
    const char *where = s.listening ? spec + strlen(listen_prefix) : spec;
    bool ok = s.listening ? host_usb_parse_addr(where, "127.0.0.1", &s.addr)
                          : strchr(where, ':') != nullptr &&
                                host_usb_parse_addr(where, "127.0.0.1", &s.addr);
    if (!ok) {
        snprintf(err, err_len, "expected HOST:PORT or listen:[ADDR:]PORT");
        return false;
    }
    s.fd = -1;
    s.listen_fd = -1;
    s.cb.fun = session_callback;
    s.cb.data = nullptr;
    s.transport.complete = on_complete;
    s.transport.context = nullptr;
    if (s.listening) {
        s.listen_fd = host_usb_listen(&s.addr);
        if (s.listen_fd < 0) {
            snprintf(err, err_len, "can't listen there: %s", strerror(errno));
            return false;
        }
        fcntl(s.listen_fd, F_SETFL, fcntl(s.listen_fd, F_GETFL) | O_NONBLOCK);
    } else {
        if (pipe2(s.pipe_fd, O_CLOEXEC) != 0) {
            snprintf(err, err_len, "%s", strerror(errno));
            return false;
        }
        pthread_t t;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        int rc = pthread_create(&t, &attr, connector, nullptr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            snprintf(err, err_len, "can't start the connector thread");
            return false;
        }
    }
    host_irq_init();
    want_connection();
    host_usb_every_while(poll);
    return true;
}
