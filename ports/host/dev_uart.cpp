// UART devices of the bench file: a loopback wire from a UART's transmit pin to its receive
// pin, and a pseudo-terminal through which a program on this computer talks to the UART.
//
// Design note. The pseudo-terminal's far end is a serial port as the other program sees it:
// what the program writes is sent to the board's receive pin frame by frame at the baud rate
// the program set on its port, and the board's frames reach the program when they arrive at
// that rate. A Linux pseudo-terminal keeps the baud rate and the stop bits a program sets but
// always reports 8 data bits without parity, so data bits and parity are taken from the
// board's UART. Frames at a rate the two ends do not share are lost (the board counts them as
// framing errors) and zarnic says so once. Input waits in the pseudo-terminal while the
// board's UART is off or its receive FIFO is full, as if the line had flow control. Like the
// console's, the pseudo-terminal is this user's alone and survives a reset of the board.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "ports/host/bench_devices.h"
#include "ports/host/host_board.h"
#include "ports/host/host_bus.h"
#include "ports/host/host_irq.h"

namespace {

constexpr size_t QUEUE_SIZE = 4096;
constexpr int IDLE_POLL_MS = 10;

struct pty_link_t {
    int tx_pin, rx_pin; // the board UART's pins
    int fd;             // the controlling side
    char path[64];
    char link[4096];
    bool has_link;
    host_uart_sender_t sender; // onto the board's receive pin
    // Bytes from the program not yet sent (under the GPIO model's lock).
    uint8_t queue[QUEUE_SIZE];
    size_t head, count;
    bool warned;
    uint32_t last_mismatch_baud;
};

uint32_t speed_of(speed_t s) {
    static const struct {
        speed_t code;
        uint32_t baud;
    } table[] = {
        {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},
        {B150, 150},       {B200, 200},       {B300, 300},         {B600, 600},
        {B1200, 1200},     {B1800, 1800},     {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},     {B19200, 19200},   {B38400, 38400},     {B57600, 57600},
        {B115200, 115200}, {B230400, 230400}, {B460800, 460800},   {B500000, 500000},
        {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
    };
    for (const auto &e : table) {
        if (e.code == s) {
            return e.baud;
        }
    }
    return 0;
}

// The format frames have on the program's side: its baud rate and stop bits, the board's
// data bits and parity (a pseudo-terminal has none of its own).
bool far_format(pty_link_t *p, host_uart_format_t *out) {
    host_uart_format_t board;
    if (!host_uart_board_format(p->rx_pin, &board)) {
        return false;
    }
    struct termios t;
    if (tcgetattr(p->fd, &t) != 0) {
        return false;
    }
    *out = board;
    out->baud = speed_of(cfgetospeed(&t));
    out->stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

bool formats_agree(const host_uart_format_t &a, const host_uart_format_t &b) {
    uint32_t off = a.baud > b.baud ? a.baud - b.baud : b.baud - a.baud;
    return off * 100 <= b.baud * 3 && a.stop == b.stop;
}

void warn_mismatch(pty_link_t *p, const host_uart_format_t &far, const host_uart_format_t &board) {
    if (p->warned && p->last_mismatch_baud == far.baud) {
        return;
    }
    p->warned = true;
    p->last_mismatch_baud = far.baud;
    char a[32], b[32];
    host_uart_format_text(far, a, sizeof(a));
    host_uart_format_text(board, b, sizeof(b));
    fprintf(stderr,
            "zarnic: the program on %s uses %s, the board's UART on %s/%s %s: frames are lost "
            "until they agree%s",
            p->path, a, host_gpio_pin_name(p->tx_pin), host_gpio_pin_name(p->rx_pin), b,
            isatty(2) ? "\r\n" : "\n");
}

// Sends the next queued byte when the line, the board's UART and its FIFO allow.
void feed(pty_link_t *p, uint64_t t) {
    if (p->sender.sending || p->count == 0 || !host_uart_board_has_room(p->rx_pin)) {
        return;
    }
    host_uart_format_t far;
    if (!far_format(p, &far) || far.baud == 0) {
        return;
    }
    uint8_t b = p->queue[p->head];
    if (host_uart_send(&p->sender, b, far, t)) {
        p->head = (p->head + 1) % QUEUE_SIZE;
        p->count--;
        host_uart_format_t board;
        if (host_uart_board_format(p->rx_pin, &board) && !formats_agree(far, board)) {
            warn_mismatch(p, far, board);
        }
    }
}

void on_sent(void *ctx, uint64_t t) {
    feed(static_cast<pty_link_t *>(ctx), t);
}

void on_room(void *ctx, uint64_t t) {
    feed(static_cast<pty_link_t *>(ctx), t);
}

bool connected(pty_link_t *p) {
    struct pollfd pfd = {p->fd, 0, 0};
    return !(poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP));
}

// A frame from the board reached its transmit pin's net.
void on_board_frame(void *ctx, uint16_t data, const host_uart_format_t &f, uint64_t t) {
    (void)t;
    pty_link_t *p = static_cast<pty_link_t *>(ctx);
    host_uart_format_t far;
    if (!far_format(p, &far)) {
        far = f;
    }
    if (!formats_agree(f, far) || f.bits != far.bits || f.parity != far.parity) {
        warn_mismatch(p, far, f);
        return;
    }
    if (!connected(p)) {
        return; // nobody holds the port open: the byte goes nowhere
    }
    uint8_t b = (uint8_t)data;
    ssize_t n = write(p->fd, &b, 1);
    (void)n; // a program that does not read loses what does not fit
}

// Reads what the program sends; while nobody holds the port open, looks again now and then.
void *pty_thread(void *arg) {
    pty_link_t *p = static_cast<pty_link_t *>(arg);
    for (;;) {
        host_gpio_lock();
        bool room = p->count < QUEUE_SIZE;
        feed(p, host_lines_now());
        host_gpio_unlock();
        struct pollfd pfd = {p->fd, (short)(room ? POLLIN : 0), 0};
        int r = poll(&pfd, 1, IDLE_POLL_MS);
        if (r < 0 && errno != EINTR) {
            return nullptr;
        }
        if (r <= 0) {
            continue;
        }
        if ((pfd.revents & POLLIN) && room) {
            uint8_t buf[256];
            host_gpio_lock();
            size_t want = QUEUE_SIZE - p->count;
            host_gpio_unlock();
            ssize_t n = read(p->fd, buf, want < sizeof(buf) ? want : sizeof(buf));
            if (n > 0) {
                host_gpio_lock();
                for (ssize_t k = 0; k < n; k++) {
                    p->queue[(p->head + p->count) % QUEUE_SIZE] = buf[k];
                    p->count++;
                }
                feed(p, host_lines_now());
                host_gpio_unlock();
                continue;
            }
        }
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Nobody holds the port open: wait for someone to.
            struct timespec ts = {0, IDLE_POLL_MS * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
    return nullptr;
}

bool link_is_ours(const pty_link_t *p) {
    char target[sizeof(p->path)];
    ssize_t n = readlink(p->link, target, sizeof(target) - 1);
    if (n < 0) {
        return false;
    }
    target[n] = '\0';
    return strcmp(target, p->path) == 0;
}

constexpr int MAX_PTYS = 4;
pty_link_t *ptys[MAX_PTYS];
int n_ptys;

// Waits (a little) until the program on the far end has read what the board sent: closing the
// controlling side hangs the terminal up, and the kernel drops whatever it still holds for the
// reader, so the last bytes a board program writes before it ends would be lost.
void drain(pty_link_t *p) {
    if (!connected(p)) {
        return;
    }
    int slave = open(p->path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        return;
    }
    int last = -1;
    int stalled_ms = 0;
    while (stalled_ms < 1000) {
        // A poll hands the bytes still on their way to the terminal's input queue.
        struct pollfd pfd = {slave, POLLIN, 0};
        poll(&pfd, 1, 0);
        int n = 0;
        if (ioctl(slave, FIONREAD, &n) != 0 || n == 0) {
            break;
        }
        stalled_ms = n == last ? stalled_ms + 5 : 0; // a reader that stops is not waited for
        last = n;
        struct timespec ts = {0, 5000000L};
        nanosleep(&ts, nullptr);
    }
    close(slave);
}

void remove_links() {
    if (host_is_resetting()) {
        return; // the restarted board takes them over
    }
    for (int k = 0; k < n_ptys; k++) {
        drain(ptys[k]);
    }
    for (int k = 0; k < n_ptys; k++) {
        if (ptys[k]->has_link && link_is_ours(ptys[k])) {
            unlink(ptys[k]->link);
        }
    }
}

bool make_link(pty_link_t *p, char *err, size_t err_len) {
    struct stat st;
    if (lstat(p->link, &st) == 0 && !S_ISLNK(st.st_mode)) {
        snprintf(err, err_len, "pty = \"%s\": not replacing a file that is not a symbolic link",
                 p->link);
        return false;
    }
    if (link_is_ours(p)) {
        return true;
    }
    char tmp[4200];
    snprintf(tmp, sizeof(tmp), "%s.zarnic-%d", p->link, (int)getpid());
    unlink(tmp);
    if (symlink(p->path, tmp) != 0 || rename(tmp, p->link) != 0) {
        snprintf(err, err_len, "pty = \"%s\": %s", p->link, strerror(errno));
        unlink(tmp);
        return false;
    }
    return true;
}

} // namespace

void host_uart_add_loopback(int tx, int rx) {
    host_gpio_lock();
    host_gpio_join(tx, rx);
    host_gpio_unlock();
}

bool host_uart_add_pty(int tx, int rx, const char *link, char *err, size_t err_len) {
    if (n_ptys == MAX_PTYS) {
        snprintf(err, err_len, "at most %d pseudo-terminals", MAX_PTYS);
        return false;
    }
    pty_link_t *p = static_cast<pty_link_t *>(calloc(1, sizeof(pty_link_t)));
    p->tx_pin = tx;
    p->rx_pin = rx;
    char kept_name[48];
    snprintf(kept_name, sizeof(kept_name), "ZARNIC_UART_PTY_%s", host_gpio_pin_name(rx));
    // After a reset the board takes over the pseudo-terminal it had.
    int fd = host_reset_kept_fd(kept_name);
    bool fresh = fd < 0;
    if (fresh) {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
            snprintf(err, err_len, "cannot create a pseudo-terminal: %s", strerror(errno));
            return false;
        }
    }
    p->fd = fd;
    if (ptsname_r(fd, p->path, sizeof(p->path)) != 0) {
        snprintf(err, err_len, "cannot name the pseudo-terminal: %s", strerror(errno));
        return false;
    }
    if (fresh) {
        // Raw, 9600 baud like the UART's default, and only this computer's user may open it.
        int slave = open(p->path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            snprintf(err, err_len, "cannot open %s: %s", p->path, strerror(errno));
            return false;
        }
        struct termios t;
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            cfsetspeed(&t, B9600);
            tcsetattr(slave, TCSANOW, &t);
        }
        fchmod(slave, 0600);
        close(slave);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (link != nullptr) {
        snprintf(p->link, sizeof(p->link), "%s", link);
        p->has_link = true;
        if (!make_link(p, err, err_len)) {
            return false;
        }
    }
    host_keep_fd_across_reset(kept_name, fd);
    if (fresh) {
        fprintf(stderr, "zarnic: UART on %s/%s is %s\n", host_gpio_pin_name(tx),
                host_gpio_pin_name(rx), p->path);
    }
    ptys[n_ptys++] = p;
    if (n_ptys == 1) {
        host_at_power_off(remove_links);
        atexit(remove_links);
    }
    host_gpio_lock();
    p->sender.line = host_line_driver_new(rx);
    host_line_set(p->sender.line, LINE_HIGH); // an idle serial line is high
    p->sender.on_sent = on_sent;
    p->sender.ctx = p;
    host_uart_listen(tx, on_board_frame, p);
    host_uart_on_room(rx, on_room, p);
    host_lines_settle();
    host_gpio_unlock();

    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int rc = pthread_create(&thread, &attr, pty_thread, p);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        snprintf(err, err_len, "cannot start the pseudo-terminal's reader");
        return false;
    }
    return true;
}
