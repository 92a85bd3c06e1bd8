// The simulated board's console device in board mode: the console channel beneath the serial
// console, over this terminal (raw mode), the pipes on standard input and output, or a new
// pseudo-terminal that serial-terminal programs open as they would open the board's port.
//
// Input arrives as it does on the board: an interrupt handler (on the simulated interrupt
// thread) reads what the host sent into a ring buffer, turns the interrupt character into a
// pending KeyboardInterrupt (dropping the input before it, as the board's USB console does),
// and stops taking input while the ring is full, so that nothing is lost. The same handler
// catches the escape prefix, Ctrl-] and one key, which talks to the simulated board instead.
// Apart from those two, bytes pass unaltered in both directions (no CR/LF translation here:
// the console's line editor takes CR or LF, and the board sends CR LF itself).

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "peripherals/max32690/cortex_m.h"
#include "ports/host/host_board.h"
#include "ports/host/host_console.h"
#include "ports/host/host_irq.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "lib/usb/usbd.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb/usb.h"

namespace {

constexpr int CONSOLE_SLOT = 0;
constexpr size_t RING_SIZE = 1024;
constexpr uint8_t ESCAPE_CHAR = 0x1D; // Ctrl-]
constexpr const char *PTY_FD_NAME = "ZARNIC_PTY_FD";
// While no client holds the pseudo-terminal open, this often the line is looked at again.
constexpr long PTY_IDLE_POLL_NS = 20 * 1000 * 1000;

constexpr const char help_text[] =
    "\r\n[zarnic] Ctrl-] then: q power off, r press reset, b press S2, h this list;"
    " Ctrl-] twice sends Ctrl-]\r\n";

bool is_pty;
int in_fd = -1;  // what the interrupt handler reads
int out_fd = -1; // where the board's output goes

// The pseudo-terminal's client side and the link to it.
char slave_path[64];
const char *link_path;

// This terminal's settings before raw mode, restored on every way out.
int raw_fd = -1;
struct termios saved_termios;
std::atomic<bool> raw_active;

// The input ring and the watch's state, under ring_lock (the handler takes it inside the
// interrupt mask, the main thread outside: one order only).
pthread_mutex_t ring_lock = PTHREAD_MUTEX_INITIALIZER;
uint8_t ring[RING_SIZE];
size_t ring_head; // oldest byte
size_t ring_count;
bool ring_full_paused;
bool watch_running;
bool escape_pending;
std::atomic<bool> input_ended;
// A client holds the pseudo-terminal open (always true for standard input and output).
std::atomic<bool> connected{true};
// Standard output failed (its reader went away): the rest of the output is dropped.
std::atomic<bool> output_gone;

void ring_put_locked(uint8_t c) {
    ring[(ring_head + ring_count) % RING_SIZE] = c;
    ring_count++;
}

// Watch the console exactly while input can be taken: the ring has room, a client is there
// and the input has not ended.
void update_watch_locked() {
    bool want = !ring_full_paused && connected.load() && !input_ended.load();
    if (want != watch_running) {
        watch_running = want;
        if (want) {
            host_irq_resume_fd(CONSOLE_SLOT);
        } else {
            host_irq_pause_fd(CONSOLE_SLOT);
        }
    }
}

void write_fd_all(int fd, const char *text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        len -= (size_t)n;
    }
}

// ---- the terminal and the link, restored and removed on every way out ----

void restore_terminal() {
    if (raw_active.exchange(false)) {
        tcsetattr(raw_fd, TCSADRAIN, &saved_termios);
    }
}

bool link_is_ours() {
    char target[sizeof(slave_path)];
    ssize_t n = readlink(link_path, target, sizeof(target) - 1);
    if (n < 0) {
        return false;
    }
    target[n] = '\0';
    return strcmp(target, slave_path) == 0;
}

void remove_link() {
    if (link_path != nullptr && link_is_ours()) {
        unlink(link_path);
    }
}

void on_power_off() {
    restore_terminal();
    // A reset keeps the pseudo-terminal and its link for the restarted board.
    if (!host_is_resetting()) {
        remove_link();
    }
}

// A crash: put the terminal back, then die of the signal as before.
void on_crash_signal(int sig) {
    if (raw_active.load()) {
        tcsetattr(raw_fd, TCSANOW, &saved_termios);
    }
    remove_link();
    signal(sig, SIG_DFL);
    raise(sig);
}

// SIGTERM, SIGINT, SIGHUP and SIGQUIT power the board off. They are taken by this thread
// (blocked everywhere else) so that the power-off runs outside any signal handler.
sigset_t power_off_signals;

void *signal_thread(void *) {
    for (;;) {
        int sig;
        if (sigwait(&power_off_signals, &sig) == 0) {
            host_power_off(0);
        }
    }
    return nullptr;
}

void start_thread(void *(*fun)(void *)) {
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    if (pthread_create(&t, &attr, fun, nullptr) != 0) {
        abort();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
}

void setup_signals() {
    sigemptyset(&power_off_signals);
    sigaddset(&power_off_signals, SIGTERM);
    sigaddset(&power_off_signals, SIGINT);
    sigaddset(&power_off_signals, SIGHUP);
    sigaddset(&power_off_signals, SIGQUIT);
    // Exactly these are blocked: a reset may have started this program from a thread that
    // blocked everything.
    pthread_sigmask(SIG_SETMASK, &power_off_signals, nullptr);
    start_thread(signal_thread);
    signal(SIGPIPE, SIG_IGN); // a vanished reader is an error of write, not the end
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_crash_signal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(sig, &sa, nullptr);
    }
    host_at_power_off(on_power_off);
    atexit(on_power_off);
}

// ---- the escape prefix ----

void escape_key(uint8_t key) {
    switch (key) {
    case 'q':
    case 'Q':
        host_power_off(0);
    case 'r':
    case 'R':
        zr_system_reset();
    case 'b':
    case 'B':
        host_gpio_press_button_now(200);
        break;
    case 'h':
    case 'H':
        if (connected.load()) {
            write_fd_all(out_fd, help_text, sizeof(help_text) - 1);
        }
        break;
    default:
        break; // any other key does nothing
    }
}

// ---- the interrupt handler ----

void on_console_input(int fd) {
    uint8_t buf[256];
    pthread_mutex_lock(&ring_lock);
    size_t room = RING_SIZE - ring_count;
    if (room == 0) {
        ring_full_paused = true;
        update_watch_locked();
        pthread_mutex_unlock(&ring_lock);
        return;
    }
    pthread_mutex_unlock(&ring_lock);
    ssize_t n = read(fd, buf, room < sizeof(buf) ? room : sizeof(buf));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n < 0 && is_pty) {
        // EIO: the last client closed the terminal. The line monitor sees it come back.
        pthread_mutex_lock(&ring_lock);
        connected = false;
        update_watch_locked();
        pthread_mutex_unlock(&ring_lock);
        return;
    }
    if (n <= 0) {
        // The host's side is closed for good: what is buffered is still read, then the board
        // powers off (console_channel_wait_for_input).
        pthread_mutex_lock(&ring_lock);
        input_ended = true;
        watch_running = false;
        host_irq_watch_fd(CONSOLE_SLOT, -1, nullptr);
        pthread_mutex_unlock(&ring_lock);
        return;
    }
    pthread_mutex_lock(&ring_lock);
    for (ssize_t i = 0; i < n; i++) {
        uint8_t c = buf[i];
        if (escape_pending) {
            escape_pending = false;
            if (c == ESCAPE_CHAR) {
                ring_put_locked(c);
            } else {
                pthread_mutex_unlock(&ring_lock);
                escape_key(c);
                pthread_mutex_lock(&ring_lock);
            }
            continue;
        }
        if (c == ESCAPE_CHAR) {
            escape_pending = true;
            continue;
        }
        // The interpreter's interrupt character (-1 while off, and there is none before the
        // first interpreter exists).
        if (ZY_STATE_VM(zy_kbd_exception) != ZY_OBJ_NULL && c == ZY_STATE_VM(zy_interrupt_char)) {
            ring_count = 0;
            zy_sched_keyboard_interrupt();
            continue;
        }
        ring_put_locked(c);
    }
    if (ring_count == RING_SIZE) {
        ring_full_paused = true;
        update_watch_locked();
    }
    pthread_mutex_unlock(&ring_lock);
}

// ---- the pseudo-terminal ----

// Whether a client holds the client side open: the controlling side reports a hang-up while
// nobody does. No descriptor of the client side stays open here, or it would always look held.
bool pty_hung_up() {
    struct pollfd p = {in_fd, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Follows the client's comings and goings: while one is connected it sleeps until the
// hang-up; while none is, it looks again every PTY_IDLE_POLL_NS.
void *pty_line_monitor(void *) {
    for (;;) {
        if (connected.load()) {
            struct pollfd p = {in_fd, 0, 0};
            int r = poll(&p, 1, -1);
            if (r == 1 && (p.revents & POLLNVAL)) {
                return nullptr;
            }
            if (r == 1 && (p.revents & POLLHUP)) {
                pthread_mutex_lock(&ring_lock);
                connected = false;
                update_watch_locked();
                pthread_mutex_unlock(&ring_lock);
            }
        } else {
            struct timespec ts = {0, PTY_IDLE_POLL_NS};
            nanosleep(&ts, nullptr);
            if (!pty_hung_up()) {
                pthread_mutex_lock(&ring_lock);
                connected = true;
                update_watch_locked();
                pthread_mutex_unlock(&ring_lock);
            }
        }
    }
    return nullptr;
}

// Makes link_path a symbolic link to the client side, replacing an older link (in one step,
// so a client never finds it missing) but never another kind of file.
bool make_link() {
    struct stat st;
    if (lstat(link_path, &st) == 0 && !S_ISLNK(st.st_mode)) {
        fprintf(stderr, "zarnic: --pty-link %s: not replacing a file that is not a symbolic link\n",
                link_path);
        return false;
    }
    if (link_is_ours()) {
        return true;
    }
    char tmp[4096];
    snprintf(tmp, sizeof(tmp), "%s.zarnic-%d", link_path, (int)getpid());
    unlink(tmp);
    if (symlink(slave_path, tmp) != 0 || rename(tmp, link_path) != 0) {
        fprintf(stderr, "zarnic: --pty-link %s: %s\n", link_path, strerror(errno));
        unlink(tmp);
        return false;
    }
    return true;
}

bool open_pty() {
    // After a reset the board takes over the terminal it had: same path, same link, and a
    // client that kept it open stays connected.
    int fd = host_reset_kept_fd(PTY_FD_NAME);
    bool fresh = fd < 0;
    if (fresh) {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
            fprintf(stderr, "zarnic: cannot create a pseudo-terminal: %s\n", strerror(errno));
            return false;
        }
    }
    if (ptsname_r(fd, slave_path, sizeof(slave_path)) != 0) {
        fprintf(stderr, "zarnic: cannot name the pseudo-terminal: %s\n", strerror(errno));
        return false;
    }
    if (fresh) {
        // Raw, like the board's port: no echo, no line editing, no translation. Only this
        // computer's user may open it.
        int slave = open(slave_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) {
            fprintf(stderr, "zarnic: cannot open %s: %s\n", slave_path, strerror(errno));
            return false;
        }
        struct termios t;
        if (tcgetattr(slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
        }
        fchmod(slave, 0600); // created owned by this user

        close(slave);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    in_fd = out_fd = fd;
    is_pty = true;
    if (link_path != nullptr && !make_link()) {
        return false;
    }
    if (fresh) {
        fprintf(stderr, "zarnic: console on %s\n", slave_path);
    }
    host_keep_fd_across_reset(PTY_FD_NAME, fd);
    connected = !pty_hung_up();
    return true;
}

void open_stdio() {
    in_fd = 0;
    out_fd = 1;
    if (isatty(0) && tcgetattr(0, &saved_termios) == 0) {
        // Raw mode: the board echoes and edits; output processing stays off too, since the
        // board sends CR LF itself.
        struct termios t = saved_termios;
        cfmakeraw(&t);
        raw_fd = 0;
        raw_active = true;
        tcsetattr(0, TCSADRAIN, &t);
    }
}

} // namespace

bool host_console_open(host_console_kind_t kind, const char *pty_link) {
    link_path = pty_link;
    if (kind == HOST_CONSOLE_PTY) {
        if (!open_pty()) {
            return false;
        }
    } else {
        open_stdio();
    }
    setup_signals();
    host_console_direct = false;
    pthread_mutex_lock(&ring_lock);
    host_irq_watch_fd(CONSOLE_SLOT, in_fd, on_console_input);
    watch_running = true;
    update_watch_locked();
    pthread_mutex_unlock(&ring_lock);
    if (is_pty) {
        start_thread(pty_line_monitor);
    }
    return true;
}

// ---- the console channel ----
// The terminal (or pseudo-terminal) and, while a USB host holds the board's console port open,
// the USB console channel: the board's serial console serves both.

namespace {

bool cdc_console_open() {
    return usb_enabled() && usb_cdc_console_enabled() && usbd_cdc_connected(0);
}

// Queues all of the text on the USB console channel, letting the device work meanwhile; a host
// that stops reading for a second loses the rest.
void cdc_console_write_all(const char *text, uint32_t len) {
    uint64_t last_progress = supervisor_ticks_ms64();
    while (len > 0 && cdc_console_open()) {
        uint32_t n = usbd_cdc_write(0, text, len);
        usbd_cdc_write_flush(0);
        text += n;
        len -= n;
        if (len == 0) {
            break;
        }
        if (n > 0) {
            last_progress = supervisor_ticks_ms64();
        } else if (supervisor_ticks_ms64() - last_progress > 1000 || host_in_isr()) {
            break;
        }
        background_callback_run_all();
    }
}

bool terminal_connected() {
    return connected.load() && !output_gone.load();
}

uint32_t terminal_write(const char *text, uint32_t len) {
    if (!is_pty) {
        // Standard output takes all of it, blocking as a pipe or terminal does.
        while (len > 0 && !output_gone.load()) {
            ssize_t n = write(out_fd, text, len);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                output_gone = true;
                break;
            }
            return (uint32_t)n;
        }
        return len;
    }
    if (!connected.load()) {
        return 0;
    }
    ssize_t n = write(out_fd, text, len);
    if (n > 0) {
        return (uint32_t)n;
    }
    if (n < 0 && errno == EAGAIN) {
        // The client is not reading: wait a little for room rather than spin.
        struct pollfd p = {out_fd, POLLOUT, 0};
        poll(&p, 1, 20);
    }
    return 0;
}

} // namespace

bool console_channel_enabled() {
    return true;
}

bool console_channel_connected() {
    return terminal_connected() || cdc_console_open();
}

uint32_t console_channel_available() {
    pthread_mutex_lock(&ring_lock);
    size_t n = ring_count;
    pthread_mutex_unlock(&ring_lock);
    if (usb_enabled() && usb_cdc_console_enabled()) {
        n += usbd_cdc_available(0);
    }
    return (uint32_t)n;
}

int console_channel_read() {
    pthread_mutex_lock(&ring_lock);
    int c = -1;
    if (ring_count > 0) {
        c = ring[ring_head];
        ring_head = (ring_head + 1) % RING_SIZE;
        ring_count--;
        if (ring_full_paused) {
            ring_full_paused = false;
            update_watch_locked();
        }
    }
    pthread_mutex_unlock(&ring_lock);
    if (c < 0 && usb_enabled() && usb_cdc_console_enabled()) {
        uint8_t b;
        if (usbd_cdc_read(0, &b, 1) == 1) {
            c = b;
        }
    }
    return c;
}

uint32_t console_channel_write(const char *text, uint32_t len) {
    bool cdc = cdc_console_open();
    uint32_t n;
    if (terminal_connected()) {
        n = terminal_write(text, len);
    } else if (cdc) {
        n = len;
    } else {
        return 0;
    }
    if (cdc && n > 0) {
        cdc_console_write_all(text, n);
    }
    return n;
}

namespace {

bool console_idle() {
    return ring_count == 0 && !input_ended.load() && !background_callback_pending() &&
           !(usb_enabled() && usbd_cdc_available(0) > 0) && !zy_hal_is_interrupted();
}

// With the terminal's input at its end, a USB host may still type on the console channel.
bool usb_console_idle() {
    return !background_callback_pending() && usbd_cdc_available(0) == 0 &&
           !zy_hal_is_interrupted();
}

} // namespace

bool console_channel_input_ended() {
    return input_ended.load();
}

void console_channel_wait_for_input() {
    if (input_ended.load() && console_channel_available() == 0) {
        if (usb_enabled() && usbd_attached()) {
            host_irq_wait_for_interrupt(usb_console_idle);
            return;
        }
        // Nothing more can come: the board's work for this input is done, and everything it
        // wrote has been written (writes to standard output complete before they return).
        host_power_off(0);
    }
    // The check runs with the interrupt mask held, so input that arrives just before the wait
    // ends it rather than waiting for the next interrupt.
    host_irq_wait_for_interrupt(console_idle);
}
