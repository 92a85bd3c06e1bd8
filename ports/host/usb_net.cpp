// Helpers the simulated board's USB transports share: addresses, sockets, the endpoint table.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "ports/host/host_irq.h"
#include "ports/host/host_usb.h"
#include "supervisor/shared/background_callback.h"

namespace {

constexpr uint64_t POLL_NS = 250 * 1000 * 1000;
void (*polls[2])();
int n_polls;
background_callback_t poll_cb;

void run_polls(void *) {
    for (int k = 0; k < n_polls; k++) {
        polls[k]();
    }
}

// Interrupt thread: queue the polls and come back later.
void poll_timer(uint64_t now) {
    background_callback_add_core(&poll_cb);
    host_irq_set_timer(HOST_TIMER_USB, now + POLL_NS, poll_timer);
}

// A send that makes no progress for this long means the peer has stopped reading: the
// transport drops the connection rather than stall the board.
constexpr int SEND_TIMEOUT_S = 10;

} // namespace

bool host_usb_parse_addr(const char *spec, const char *default_addr, sockaddr_in *out) {
    char host[64];
    const char *colon = strrchr(spec, ':');
    const char *port_text = spec;
    if (colon != nullptr) {
        size_t n = (size_t)(colon - spec);
        if (n == 0 || n >= sizeof(host)) {
            return false;
        }
        memcpy(host, spec, n);
        host[n] = '\0';
        port_text = colon + 1;
    } else {
        strcpy(host, default_addr);
    }
    if (strcmp(host, "localhost") == 0) {
        strcpy(host, "127.0.0.1");
    }
    char *end;
    errno = 0;
    long port = strtol(port_text, &end, 10);
    if (errno != 0 || end == port_text || *end != '\0' || port <= 0 || port > 65535) {
        return false;
    }
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons((uint16_t)port);
    return inet_pton(AF_INET, host, &out->sin_addr) == 1;
}

int host_usb_listen(const sockaddr_in *addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (bind(fd, (const sockaddr *)addr, sizeof(*addr)) != 0 || listen(fd, 4) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

void host_usb_tune_socket(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    struct timeval tv = {SEND_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

void host_usb_every_while(void (*poll)()) {
    if (n_polls == 2) {
        return;
    }
    polls[n_polls++] = poll;
    if (n_polls == 1) {
        poll_cb.fun = run_polls;
        poll_cb.data = nullptr;
        host_irq_init();
        host_irq_set_timer(HOST_TIMER_USB, host_now_ns() + POLL_NS, poll_timer);
    }
}

bool host_usb_send_all(int fd, const void *buf, size_t len) {
    const uint8_t *p = (const uint8_t *)buf;
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

usbd_xfer_type_t host_usb_endpoint_type(uint8_t ep) {
    if ((ep & 0x7F) == 0) {
        return USBD_XFER_CONTROL;
    }
    const uint8_t *cfg = usbd_configuration_descriptor();
    if (cfg != nullptr) {
        size_t total = (size_t)(cfg[2] | cfg[3] << 8);
        for (size_t at = 0; at + 2 <= total && cfg[at] >= 2; at += cfg[at]) {
            if (cfg[at + 1] == 5 && at + 4 <= total && cfg[at + 2] == ep) {
                return (usbd_xfer_type_t)(cfg[at + 3] & 3);
            }
        }
    }
    return USBD_XFER_BULK;
}
