// The simulated board's interrupt controller: one interrupt thread runs every handler with the
// interrupt mask held, so handlers and the main thread's critical sections exclude each other.

#include "ports/host/host_irq.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <time.h>
#include <unistd.h>

#include "peripherals/max32690/cortex_m.h"

namespace {

// Held by the main thread while it has interrupts masked, and by the interrupt thread while a
// handler runs.
pthread_mutex_t irq_mask = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t irq_ran;
uint64_t irq_count;       // handler rounds so far (under irq_mask)
bool main_masked;         // touched by the main thread only
thread_local bool in_isr; // set on the interrupt thread

// The watch table and the timers (under table_lock, never held while a handler runs).
pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
struct fd_watch_t {
    int fd;
    bool paused;
    void (*on_readable)(int);
};
constexpr std::array<fd_watch_t, HOST_IRQ_MAX_FDS> no_watches() {
    std::array<fd_watch_t, HOST_IRQ_MAX_FDS> all{};
    for (fd_watch_t &w : all) {
        w = {-1, false, nullptr};
    }
    return all;
}
std::array<fd_watch_t, HOST_IRQ_MAX_FDS> watches = no_watches();
struct timer_t_ {
    uint64_t deadline; // 0: not armed
    void (*handler)(uint64_t);
};
timer_t_ timers[HOST_TIMER_COUNT];

int wake_pipe[2] = {-1, -1};
bool started;

uint64_t raw_now_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Power-up time on the host's monotonic clock. A reset keeps it (the board's real-time clock
// runs on through a warm reset), so it can be handed over in the environment.
uint64_t boot_ns() {
    static uint64_t boot = 0;
    if (boot == 0) {
        const char *kept = getenv("ZARNIC_POWER_UP_NS");
        boot = kept != nullptr ? strtoull(kept, nullptr, 10) : 0;
        if (boot == 0 || boot > raw_now_ns()) {
            boot = raw_now_ns();
        }
    }
    return boot;
}

void poke() {
    if (wake_pipe[1] >= 0) {
        char c = 0;
        ssize_t n = write(wake_pipe[1], &c, 1);
        (void)n; // a full pipe already wakes the thread
    }
}

// ---- the board's clock ----
//
// The board's clock is this computer's monotonic clock, except while the main thread has
// interrupts masked: a critical section on the board runs uninterrupted, while here the
// operating system may stop the thread for a while. Inside a masked section the thread reads
// the clock all the time (every register access, every turn of a busy wait); a gap of more than
// MAX_STEP_NS between two of its readings is the host's doing, and the board's clock only
// moves MAX_STEP_NS across it. So timing that relies on masked sections - the 1-Wire slots, a
// bit-banged bus - keeps to the delays it asked for. Masked sections busy-wait rather than
// sleep, so that their readings come close together.
constexpr uint64_t MAX_STEP_NS = 20000;
std::atomic<uint64_t> lost_ns; // taken out of the host's clock so far
uint64_t last_masked_read; // the main thread's last reading in its masked section (host's clock)
thread_local bool masked_here; // this thread is the main thread, with interrupts masked
uint64_t last_now_ns;          // the board's clock never goes back, whichever thread reads it
pthread_mutex_t last_now_lock = PTHREAD_MUTEX_INITIALIZER;

void *irq_thread(void *) {
    in_isr = true;
    for (;;) {
        struct pollfd pfds[1 + HOST_IRQ_MAX_FDS];
        int slot_of[1 + HOST_IRQ_MAX_FDS];
        int n = 0;
        pfds[n] = {wake_pipe[0], POLLIN, 0};
        slot_of[n++] = -1;
        uint64_t next = 0;
        pthread_mutex_lock(&table_lock);
        for (int i = 0; i < HOST_IRQ_MAX_FDS; i++) {
            if (watches[i].fd >= 0 && !watches[i].paused) {
                pfds[n] = {watches[i].fd, POLLIN, 0};
                slot_of[n++] = i;
            }
        }
        for (const timer_t_ &t : timers) {
            if (t.deadline != 0 && (next == 0 || t.deadline < next)) {
                next = t.deadline;
            }
        }
        pthread_mutex_unlock(&table_lock);
        // To the nanosecond: a UART at a high baud rate has bytes due every few microseconds.
        struct timespec timeout;
        struct timespec *wait = nullptr;
        if (next != 0) {
            uint64_t now = host_now_ns();
            uint64_t wait_ns = next > now ? next - now : 0;
            timeout.tv_sec = (time_t)(wait_ns / 1000000000ull);
            timeout.tv_nsec = (long)(wait_ns % 1000000000ull);
            wait = &timeout;
        }
        int r = ppoll(pfds, (nfds_t)n, wait, nullptr);
        if (r < 0 && errno != EINTR) {
            continue;
        }
        if (pfds[0].revents & POLLIN) {
            char buf[64];
            while (read(wake_pipe[0], buf, sizeof(buf)) > 0) {
            }
        }
        // Collect what is due before taking the mask, then run it as one interrupt round.
        void (*fd_handlers[HOST_IRQ_MAX_FDS])(int);
        int fd_args[HOST_IRQ_MAX_FDS];
        int n_fd = 0;
        for (int k = 1; k < n; k++) {
            if (pfds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                pthread_mutex_lock(&table_lock);
                fd_watch_t w = watches[slot_of[k]];
                pthread_mutex_unlock(&table_lock);
                if (w.fd == pfds[k].fd && w.on_readable != nullptr) {
                    fd_handlers[n_fd] = w.on_readable;
                    fd_args[n_fd++] = w.fd;
                }
            }
        }
        void (*due[HOST_TIMER_COUNT])(uint64_t);
        int n_due = 0;
        uint64_t now = host_now_ns();
        pthread_mutex_lock(&table_lock);
        for (timer_t_ &t : timers) {
            if (t.deadline != 0 && t.deadline <= now) {
                t.deadline = 0;
                due[n_due++] = t.handler;
            }
        }
        pthread_mutex_unlock(&table_lock);
        if (n_fd == 0 && n_due == 0) {
            continue;
        }
        pthread_mutex_lock(&irq_mask);
        for (int k = 0; k < n_fd; k++) {
            fd_handlers[k](fd_args[k]);
        }
        for (int k = 0; k < n_due; k++) {
            due[k](now);
        }
        irq_count++;
        pthread_cond_broadcast(&irq_ran);
        pthread_mutex_unlock(&irq_mask);
    }
    return nullptr;
}

void (*power_off_hooks[8])();
int n_power_off_hooks;

} // namespace

uint64_t host_power_up_ns() {
    return boot_ns();
}

uint64_t host_now_ns() {
    // The power-up time first: on the very first call it is taken now, and must not be later
    // than the reading it is subtracted from.
    uint64_t boot = boot_ns();
    uint64_t real = raw_now_ns() - boot;
    if (masked_here) {
        if (real - last_masked_read > MAX_STEP_NS) {
            lost_ns += real - last_masked_read - MAX_STEP_NS;
        }
        last_masked_read = real;
    }
    uint64_t lost = lost_ns.load();
    uint64_t now = real > lost ? real - lost : 0;
    pthread_mutex_lock(&last_now_lock);
    if (now < last_now_ns) {
        now = last_now_ns;
    }
    last_now_ns = now;
    pthread_mutex_unlock(&last_now_lock);
    return now;
}

bool host_irq_masked() {
    return masked_here;
}

void host_irq_init() {
    if (started) {
        return;
    }
    started = true;
    boot_ns();
    pthread_condattr_t cattr;
    pthread_condattr_init(&cattr);
    pthread_condattr_setclock(&cattr, CLOCK_MONOTONIC);
    pthread_cond_init(&irq_ran, &cattr);
    pthread_condattr_destroy(&cattr);
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        abort();
    }
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Block the host's signals on the interrupt thread: they belong to the main thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    if (pthread_create(&t, &attr, irq_thread, nullptr) != 0) {
        abort();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    pthread_attr_destroy(&attr);
}

bool host_in_isr() {
    return in_isr;
}

void host_irq_watch_fd(int slot, int fd, void (*on_readable)(int)) {
    pthread_mutex_lock(&table_lock);
    watches[slot] = {fd, false, on_readable};
    pthread_mutex_unlock(&table_lock);
    poke();
}

void host_irq_pause_fd(int slot) {
    pthread_mutex_lock(&table_lock);
    watches[slot].paused = true;
    pthread_mutex_unlock(&table_lock);
}

void host_irq_resume_fd(int slot) {
    pthread_mutex_lock(&table_lock);
    bool was = watches[slot].paused;
    watches[slot].paused = false;
    pthread_mutex_unlock(&table_lock);
    if (was) {
        poke();
    }
}

void host_irq_set_timer(host_timer_slot_t slot, uint64_t deadline_ns, void (*handler)(uint64_t)) {
    pthread_mutex_lock(&table_lock);
    timers[slot] = {deadline_ns, handler};
    pthread_mutex_unlock(&table_lock);
    if (!in_isr) {
        poke();
    }
}

void host_irq_wait_for_interrupt(bool (*still_idle)()) {
    if (in_isr) {
        return;
    }
    bool was_masked = main_masked;
    if (!was_masked) {
        pthread_mutex_lock(&irq_mask);
    }
    uint64_t seen = irq_count;
    // Like WFI with PRIMASK set: the wait lets a handler run, then continues masked. Events
    // that do not come through a handler (a host signal such as SIGINT in direct mode) are
    // noticed by looking again every few milliseconds.
    while (irq_count == seen && (still_idle == nullptr || still_idle())) {
        struct timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 20 * 1000000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000;
        }
        pthread_cond_timedwait(&irq_ran, &irq_mask, &until);
    }
    if (!was_masked) {
        pthread_mutex_unlock(&irq_mask);
    } else {
        last_masked_read = raw_now_ns() - boot_ns(); // the wait is no stolen time
    }
}

void zr_irq_disable() {
    if (in_isr || main_masked) {
        return;
    }
    pthread_mutex_lock(&irq_mask);
    last_masked_read = raw_now_ns() - boot_ns();
    main_masked = true;
    masked_here = true;
}

void zr_irq_enable() {
    if (in_isr || !main_masked) {
        return;
    }
    main_masked = false;
    masked_here = false;
    pthread_mutex_unlock(&irq_mask);
}

void host_at_power_off(void (*hook)()) {
    if (n_power_off_hooks < 8) {
        power_off_hooks[n_power_off_hooks++] = hook;
    }
}

void host_run_power_off_hooks() {
    static bool ran = false;
    if (ran) {
        return;
    }
    ran = true;
    for (int k = 0; k < n_power_off_hooks; k++) {
        power_off_hooks[k]();
    }
}

void host_power_off(int status) {
    host_run_power_off_hooks();
    _exit(status);
}
