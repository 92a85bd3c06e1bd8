// Host port: console input for Python's sys.stdin. The simulated board's console is the
// process's standard input. These are defaults: the port's serial console layer, when it is
// linked, supplies its own (with background work running while it waits).

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "py/stream.h"

__attribute__((weak)) int zy_hal_stdin_rx_chr() {
    unsigned char c;
    for (;;) {
        ssize_t n = read(0, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n == 0 || errno != EINTR) {
            return -1; // end of input: the host closed the console
        }
    }
}

__attribute__((weak)) zy_uint_t zy_hal_stdio_poll(zy_uint_t poll_flags) {
    zy_uint_t ret = 0;
    if (poll_flags & ZY_STREAM_POLL_RD) {
        struct pollfd pfd = {0, POLLIN, 0};
        if (poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLIN | POLLHUP))) {
            ret |= ZY_STREAM_POLL_RD;
        }
    }
    if (poll_flags & ZY_STREAM_POLL_WR) {
        ret |= ZY_STREAM_POLL_WR; // output never blocks for long
    }
    return ret;
}
