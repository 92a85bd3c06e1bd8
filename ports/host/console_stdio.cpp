// Host port: the console of direct mode (a program run from the command line). The console is
// the process's own standard input and output: reads block, the end of input is -1, Ctrl-C is
// the host's SIGINT, and output to a pipe or file is left exactly as the program wrote it.

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "ports/host/host_console.h"
#include "py/stream.h"

bool host_console_direct = true;

static void write_all(int fd, const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, str, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the console is gone; output is dropped as on a board without a host
        }
        str += n;
        len -= (size_t)n;
    }
}

void host_direct_stdout_tx_strn(const char *str, size_t len) {
    write_all(1, str, len);
}

// Console text with line feeds sent as CR LF, as a serial terminal expects. When the console
// is a pipe (tests, scripts) the text goes out as it is.
void host_direct_stdout_tx_strn_cooked(const char *str, size_t len) {
    static int is_tty = -1;
    if (is_tty < 0) {
        is_tty = isatty(1);
    }
    if (!is_tty) {
        write_all(1, str, len);
        return;
    }
    // A CR goes before every LF that does not directly follow a CR within this call; an LF at
    // the very start of the text always gets one.
    const char *start = str;
    for (const char *p = str; p < str + len; p++) {
        if (*p == '\n' && (p == str || p[-1] != '\r')) {
            write_all(1, start, (size_t)(p - start));
            write_all(1, "\r", 1);
            start = p;
        }
    }
    write_all(1, start, (size_t)(str + len - start));
}

int host_direct_stdin_rx_chr() {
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

zy_uint_t host_direct_stdio_poll(zy_uint_t poll_flags) {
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
