// USB/IP server: the Linux kernel's protocol for USB over TCP (`usbip list -r HOST`,
// `usbip attach -r HOST -b 1-1`), exporting the simulated board as device 1-1.
//
// A connection starts with one operation request: a device list (answered, then the
// connection closes) or an import of 1-1. An import attaches the USB device core; from then on
// the connection carries request blocks: CMD_SUBMIT becomes a usbd_submit, its completion a
// RET_SUBMIT; CMD_UNLINK cancels a pending one. Every integer on the wire is big-endian.
// Anything malformed (an unknown command, an endpoint or length out of range) ends the
// connection, which unplugs the device; the board itself runs on.
//
// Threads: the interrupt thread's fd watch only notices that a socket is readable, pauses the
// watch and queues the connection's background callback; the main thread reads what is there,
// submits, writes the replies (completions run on the main thread too) and resumes the watch.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ports/host/host_irq.h"
#include "ports/host/host_usb.h"
#include "supervisor/shared/background_callback.h"

namespace {

constexpr uint16_t USBIP_VERSION = 0x0111;
constexpr uint16_t OP_REQ_DEVLIST = 0x8005;
constexpr uint16_t OP_REP_DEVLIST = 0x0005;
constexpr uint16_t OP_REQ_IMPORT = 0x8003;
constexpr uint16_t OP_REP_IMPORT = 0x0003;
constexpr uint32_t ST_OK = 0;
constexpr uint32_t ST_DEV_BUSY = 2;
constexpr uint32_t ST_NODEV = 4;

constexpr uint32_t CMD_SUBMIT = 1;
constexpr uint32_t CMD_UNLINK = 2;
constexpr uint32_t RET_SUBMIT = 3;
constexpr uint32_t RET_UNLINK = 4;
constexpr size_t CMD_SIZE = 48; // every command and reply header
constexpr size_t OP_SIZE = 8;
constexpr size_t BUSID_SIZE = 32;
constexpr size_t DEVICE_RECORD_SIZE = 312;

constexpr uint32_t BUSNUM = 1;
constexpr uint32_t DEVNUM = 1;
constexpr const char BUSID[] = "1-1";
constexpr uint32_t USBIP_SPEED_HIGH = 3;

// Bounds on what one command may ask for: larger is malformed.
constexpr uint32_t MAX_TRANSFER = 4u << 20;
constexpr uint32_t MAX_ISO_PACKETS = 1024;
constexpr uint32_t NO_ISO_PACKETS = 0xFFFFFFFF;
constexpr size_t ISO_DESCRIPTOR_SIZE = 16;
constexpr size_t READ_CHUNK = 64 * 1024;

// Linux errno values as the client's USB core expects them in a reply.
constexpr int32_t E_NODEV = -19;
constexpr int32_t E_INVAL = -22;
constexpr int32_t E_PIPE = -32;
constexpr int32_t E_PROTO = -71;
constexpr int32_t E_OVERFLOW = -75;
constexpr int32_t E_CONNRESET = -104;

struct conn_t;

// A submitted request block and what its reply needs.
struct pending_t {
    usbd_urb_t urb; // first: the core hands this back to complete()
    conn_t *conn;
    pending_t *next;
    uint32_t seqnum;
    uint32_t unlink_seqnum;
    bool unlinking; // an unlink asked for it: a cancellation is answered with RET_UNLINK
};

struct conn_t {
    int fd; // read by the fd-watch handler on the interrupt thread
    int slot;
    bool imported;
    bool dead; // the peer went or broke the protocol: closed by the connection's callback
    uint8_t *in;
    size_t in_len;
    size_t in_cap;
    pending_t *pending;
    background_callback_t cb;
};

constexpr int N_CONNS = 2;
conn_t conns[N_CONNS];
int listen_fd = -1;
background_callback_t listen_cb;
usbd_transport_t transport;

uint16_t get16(const uint8_t *p) {
    return (uint16_t)(p[0] << 8 | p[1]);
}

uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

int load_fd(const conn_t &c) {
    return __atomic_load_n(&c.fd, __ATOMIC_ACQUIRE);
}

void conn_callback(void *data);

// Marks the connection broken; its callback closes it once the current work is done.
void conn_fail(conn_t *c) {
    if (!c->dead) {
        c->dead = true;
        background_callback_add(&c->cb, conn_callback, c);
    }
}

void conn_send(conn_t *c, const void *buf, size_t len) {
    if (!c->dead && !host_usb_send_all(c->fd, buf, len)) {
        conn_fail(c);
    }
}

void send_op_common(conn_t *c, uint16_t code, uint32_t status) {
    uint8_t op[OP_SIZE];
    put16(op, USBIP_VERSION);
    put16(op + 2, code);
    put32(op + 4, status);
    conn_send(c, op, sizeof(op));
}

// The device record of a device list or import reply (without the interface list).
void fill_device_record(uint8_t *r, const uint8_t *dev, const uint8_t *cfg) {
    memset(r, 0, DEVICE_RECORD_SIZE);
    snprintf((char *)r, 256, "/sys/devices/platform/zarnic/usb%u/%s", (unsigned)BUSNUM, BUSID);
    memcpy(r + 256, BUSID, sizeof(BUSID));
    put32(r + 288, BUSNUM);
    put32(r + 292, DEVNUM);
    put32(r + 296, USBIP_SPEED_HIGH);
    // idVendor, idProduct, bcdDevice: little-endian in the descriptor, big-endian here.
    put16(r + 300, (uint16_t)(dev[8] | dev[9] << 8));
    put16(r + 302, (uint16_t)(dev[10] | dev[11] << 8));
    put16(r + 304, (uint16_t)(dev[12] | dev[13] << 8));
    r[306] = dev[4];
    r[307] = dev[5];
    r[308] = dev[6];
    r[309] = 0; // bConfigurationValue: not configured until the host says so
    r[310] = dev[17];
    r[311] = cfg != nullptr ? cfg[4] : 0;
}

void reply_devlist(conn_t *c) {
    const uint8_t *dev = usbd_device_descriptor();
    const uint8_t *cfg = usbd_configuration_descriptor();
    uint8_t out[OP_SIZE + 4 + DEVICE_RECORD_SIZE + 4 * 32];
    put16(out, USBIP_VERSION);
    put16(out + 2, OP_REP_DEVLIST);
    put32(out + 4, ST_OK);
    size_t len = OP_SIZE + 4;
    if (dev == nullptr) {
        put32(out + 8, 0);
    } else {
        put32(out + 8, 1);
        uint8_t *r = out + len;
        fill_device_record(r, dev, cfg);
        len += DEVICE_RECORD_SIZE;
        // One entry per interface (its first alternate setting): class, subclass, protocol.
        unsigned n_ifaces = 0;
        if (cfg != nullptr) {
            size_t total = (size_t)(cfg[2] | cfg[3] << 8);
            for (size_t at = 0; at + 9 <= total && cfg[at] >= 2; at += cfg[at]) {
                if (cfg[at + 1] == 4 && cfg[at + 3] == 0 && n_ifaces < 32) {
                    uint8_t *e = out + len;
                    e[0] = cfg[at + 5];
                    e[1] = cfg[at + 6];
                    e[2] = cfg[at + 7];
                    e[3] = 0;
                    len += 4;
                    n_ifaces++;
                }
            }
        }
        r[311] = (uint8_t)n_ifaces;
    }
    conn_send(c, out, len);
}

void reply_import(conn_t *c, const uint8_t *busid) {
    char wanted[BUSID_SIZE + 1];
    memcpy(wanted, busid, BUSID_SIZE);
    wanted[BUSID_SIZE] = '\0';
    const uint8_t *dev = usbd_device_descriptor();
    if (strcmp(wanted, BUSID) != 0 || dev == nullptr) {
        send_op_common(c, OP_REP_IMPORT, ST_NODEV);
        conn_fail(c);
        return;
    }
    if (!usbd_attach(&transport, USBD_SPEED_HIGH)) {
        // Another host has the device (a second importer, or another transport).
        send_op_common(c, OP_REP_IMPORT, ST_DEV_BUSY);
        conn_fail(c);
        return;
    }
    c->imported = true;
    uint8_t out[OP_SIZE + DEVICE_RECORD_SIZE];
    put16(out, USBIP_VERSION);
    put16(out + 2, OP_REP_IMPORT);
    put32(out + 4, ST_OK);
    fill_device_record(out + OP_SIZE, dev, usbd_configuration_descriptor());
    conn_send(c, out, sizeof(out));
}

// Handles the operation request at the start of the buffer; the bytes used, or 0 while it is
// incomplete (or the connection failed).
size_t handle_op(conn_t *c) {
    if (c->in_len < OP_SIZE) {
        return 0;
    }
    uint16_t code = get16(c->in + 2);
    if (code == OP_REQ_DEVLIST) {
        reply_devlist(c);
        conn_fail(c); // one request per connection
        return OP_SIZE;
    }
    if (code == OP_REQ_IMPORT) {
        if (c->in_len < OP_SIZE + BUSID_SIZE) {
            return 0;
        }
        reply_import(c, c->in + OP_SIZE);
        return OP_SIZE + BUSID_SIZE;
    }
    conn_fail(c);
    return 0;
}

int32_t status_errno(usbd_urb_status_t status) {
    switch (status) {
    case USBD_URB_OK:
        return 0;
    case USBD_URB_STALL:
        return E_PIPE;
    case USBD_URB_CANCELLED:
        return E_CONNRESET;
    case USBD_URB_OVERFLOW:
        return E_OVERFLOW;
    case USBD_URB_ERROR:
        break;
    }
    return E_PROTO;
}

void send_ret_submit(conn_t *c, uint32_t seqnum, int32_t status, const uint8_t *data,
                     uint32_t actual, bool in) {
    uint8_t h[CMD_SIZE] = {};
    put32(h, RET_SUBMIT);
    put32(h + 4, seqnum);
    put32(h + 20, (uint32_t)status);
    put32(h + 24, actual);
    conn_send(c, h, sizeof(h));
    if (in && actual > 0) {
        conn_send(c, data, actual);
    }
}

void send_ret_unlink(conn_t *c, uint32_t seqnum, int32_t status) {
    uint8_t h[CMD_SIZE] = {};
    put32(h, RET_UNLINK);
    put32(h + 4, seqnum);
    put32(h + 20, (uint32_t)status);
    conn_send(c, h, sizeof(h));
}

void unlist(pending_t *p) {
    for (pending_t **at = &p->conn->pending; *at != nullptr; at = &(*at)->next) {
        if (*at == p) {
            *at = p->next;
            return;
        }
    }
}

void on_complete(usbd_transport_t *, usbd_urb_t *urb) {
    pending_t *p = reinterpret_cast<pending_t *>(urb);
    conn_t *c = p->conn;
    unlist(p);
    bool in = (urb->endpoint & 0x80) != 0;
    uint32_t actual = urb->actual <= urb->length ? urb->actual : urb->length;
    if (p->unlinking && urb->status == USBD_URB_CANCELLED) {
        send_ret_unlink(c, p->unlink_seqnum, E_CONNRESET);
    } else {
        send_ret_submit(c, p->seqnum, status_errno(urb->status), urb->buffer, actual, in);
        if (p->unlinking) {
            send_ret_unlink(c, p->unlink_seqnum, 0);
        }
    }
    free(p);
}

// The port-reset request the client's hub driver may forward as a control transfer.
bool is_port_reset(const uint8_t setup[8]) {
    return setup[0] == 0x23 && setup[1] == 0x03 && setup[2] == 0x04 && setup[3] == 0x00;
}

size_t handle_submit(conn_t *c) {
    const uint8_t *h = c->in;
    uint32_t seqnum = get32(h + 4);
    uint32_t direction = get32(h + 12);
    uint32_t ep = get32(h + 16);
    uint32_t length = get32(h + 24);
    uint32_t n_iso = get32(h + 32);
    if (direction > 1 || ep > 15 || length > MAX_TRANSFER ||
        (n_iso != NO_ISO_PACKETS && n_iso > MAX_ISO_PACKETS)) {
        conn_fail(c);
        return 0;
    }
    bool in = direction == 1;
    size_t iso_len = n_iso == NO_ISO_PACKETS ? 0 : (size_t)n_iso * ISO_DESCRIPTOR_SIZE;
    size_t need = CMD_SIZE + (in ? 0 : length) + iso_len;
    if (c->in_len < need) {
        return 0;
    }
    uint8_t address = (uint8_t)(ep | (in ? 0x80 : 0));
    usbd_xfer_type_t type = host_usb_endpoint_type(address);
    if (type == USBD_XFER_ISOCHRONOUS || iso_len != 0) {
        // The board's functions have no isochronous endpoints.
        send_ret_submit(c, seqnum, E_INVAL, nullptr, 0, in);
        return need;
    }
    if (type == USBD_XFER_CONTROL && is_port_reset(h + 40)) {
        usbd_bus_reset(&transport);
        send_ret_submit(c, seqnum, 0, nullptr, 0, in);
        return need;
    }
    pending_t *p = (pending_t *)malloc(sizeof(pending_t) + length);
    if (p == nullptr) {
        send_ret_submit(c, seqnum, E_OVERFLOW, nullptr, 0, in);
        return need;
    }
    memset(p, 0, sizeof(*p));
    uint8_t *buf = (uint8_t *)(p + 1);
    if (!in) {
        memcpy(buf, h + CMD_SIZE, length);
    }
    p->conn = c;
    p->seqnum = seqnum;
    p->urb.id = seqnum;
    p->urb.endpoint = address;
    p->urb.type = type;
    memcpy(p->urb.setup, h + 40, 8);
    p->urb.buffer = buf;
    p->urb.length = length;
    p->next = c->pending;
    c->pending = p;
    if (!usbd_submit(&transport, &p->urb)) {
        // The core let go of the device (USB restarted): the client sees it unplugged.
        unlist(p);
        free(p);
        send_ret_submit(c, seqnum, E_NODEV, nullptr, 0, in);
        c->imported = false;
        conn_fail(c);
    }
    return need;
}

size_t handle_unlink(conn_t *c) {
    uint32_t seqnum = get32(c->in + 4);
    uint32_t victim = get32(c->in + 20);
    for (pending_t *p = c->pending; p != nullptr; p = p->next) {
        if (p->seqnum == victim) {
            p->unlinking = true;
            p->unlink_seqnum = seqnum;
            if (usbd_unlink(&transport, victim)) {
                return CMD_SIZE; // answered by on_complete
            }
            p->unlinking = false;
            break;
        }
    }
    // Already completed: its RET_SUBMIT has gone out.
    send_ret_unlink(c, seqnum, 0);
    return CMD_SIZE;
}

size_t handle_command(conn_t *c) {
    if (c->in_len < CMD_SIZE) {
        return 0;
    }
    switch (get32(c->in)) {
    case CMD_SUBMIT:
        return handle_submit(c);
    case CMD_UNLINK:
        return handle_unlink(c);
    default:
        conn_fail(c);
        return 0;
    }
}

// Handles every complete message in the input buffer.
void process(conn_t *c) {
    size_t used = 0;
    while (!c->dead) {
        size_t step = c->imported ? handle_command(c) : handle_op(c);
        if (step == 0) {
            break;
        }
        used += step;
        memmove(c->in, c->in + step, c->in_len - step);
        c->in_len -= step;
    }
    (void)used;
}

bool grow_input(conn_t *c) {
    if (c->in_cap - c->in_len >= READ_CHUNK) {
        return true;
    }
    size_t cap = c->in_len + READ_CHUNK;
    uint8_t *in = (uint8_t *)realloc(c->in, cap);
    if (in == nullptr) {
        return false;
    }
    c->in = in;
    c->in_cap = cap;
    return true;
}

void conn_close(conn_t *c) {
    host_irq_watch_fd(c->slot, -1, nullptr);
    c->dead = true;
    if (c->imported) {
        // Unplugs the device: the core completes what is pending as cancelled.
        usbd_detach(&transport);
        c->imported = false;
    }
    while (c->pending != nullptr) {
        pending_t *p = c->pending;
        c->pending = p->next;
        free(p);
    }
    close(c->fd);
    __atomic_store_n(&c->fd, -1, __ATOMIC_RELEASE);
    free(c->in);
    c->in = nullptr;
    c->in_len = 0;
    c->in_cap = 0;
}

void conn_callback(void *data) {
    conn_t *c = (conn_t *)data;
    if (c->fd < 0) {
        return;
    }
    while (!c->dead) {
        if (!grow_input(c)) {
            conn_fail(c);
            break;
        }
        ssize_t n = recv(c->fd, c->in + c->in_len, c->in_cap - c->in_len, MSG_DONTWAIT);
        if (n > 0) {
            c->in_len += (size_t)n;
            process(c);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            conn_fail(c); // the peer closed, or the connection broke
        }
    }
    if (c->dead) {
        conn_close(c);
    } else {
        host_irq_resume_fd(c->slot);
    }
}

// Interrupt thread: a socket is readable (or hung up). The main thread does the reading.
void on_readable(int fd) {
    if (fd == listen_fd) {
        host_irq_pause_fd(HOST_USB_SLOT_USBIP_LISTEN);
        background_callback_add_core(&listen_cb);
        return;
    }
    for (conn_t &c : conns) {
        if (load_fd(c) == fd) {
            host_irq_pause_fd(c.slot);
            background_callback_add(&c.cb, conn_callback, &c);
        }
    }
}

void accept_callback(void *) {
    for (;;) {
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            break;
        }
        conn_t *c = nullptr;
        for (conn_t &k : conns) {
            if (k.fd < 0) {
                c = &k;
                break;
            }
        }
        if (c == nullptr) {
            close(fd); // both connections busy: the client sees the connection refused
            continue;
        }
        host_usb_tune_socket(fd);
        c->imported = false;
        c->dead = false;
        c->pending = nullptr;
        __atomic_store_n(&c->fd, fd, __ATOMIC_RELEASE);
        host_irq_watch_fd(c->slot, fd, on_readable);
    }
    host_irq_resume_fd(HOST_USB_SLOT_USBIP_LISTEN);
}

// Every quarter second: when the core has restarted the device (which detached this transport
// without a word: attaching then succeeds again), the importer's connection is closed, so its
// host sees the old device unplugged and may import the new one.
void poll() {
    for (conn_t &c : conns) {
        if (c.fd >= 0 && c.imported && !c.dead && usbd_attach(&transport, USBD_SPEED_HIGH)) {
            usbd_detach(&transport);
            c.imported = false;
            conn_fail(&c);
        }
    }
}

} // namespace

bool host_usbip_start(const char *spec, char *err, size_t err_len) {
    sockaddr_in addr;
    if (!host_usb_parse_addr(spec, "127.0.0.1", &addr)) {
        snprintf(err, err_len, "expected [ADDR:]PORT, e.g. 3240 or 127.0.0.1:3240");
        return false;
    }
    int fd = host_usb_listen(&addr);
    if (fd < 0) {
        snprintf(err, err_len, "can't listen there: %s", strerror(errno));
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    listen_fd = fd;
    transport.complete = on_complete;
    transport.context = nullptr;
    for (int k = 0; k < N_CONNS; k++) {
        conns[k].fd = -1;
        conns[k].slot = HOST_USB_SLOT_USBIP_CONN + k;
    }
    listen_cb.fun = accept_callback;
    listen_cb.data = nullptr;
    host_irq_init();
    host_irq_watch_fd(HOST_USB_SLOT_USBIP_LISTEN, fd, on_readable);
    host_usb_every_while(poll);
    return true;
}
