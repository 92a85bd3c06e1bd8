// Host port: console output, assertions, safe-mode resets and the hooks the core expects from a
// port. The simulated board's console is the process's standard output.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "py/gc.h"
#include "py/mpprint.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/safe_mode.h"

static void write_all(int fd, const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, str, len);
        if (n <= 0) {
            return; // the console is gone; output is dropped as on a board without a host
        }
        str += n;
        len -= (size_t)n;
    }
}

void zy_hal_stdout_tx_strn(const char *str, size_t len) {
    write_all(1, str, len);
}

// Console text with line feeds sent as CR LF, as a serial terminal expects. When the console
// is a pipe (tests, scripts) the text goes out as it is.
void zy_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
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

void zy_assert_fail(const char *expr, const char *file, int line) {
    fprintf(stderr, "zarnic: assertion failed: %s (%s:%d)\n", expr, file, line);
    abort();
}

void reset_into_safe_mode(int reason) {
    fprintf(stderr, "zarnic: fatal error, the board would restart in safe mode (reason %d)\n",
            reason);
    abort();
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

// Background work: the queue arrives with the console services; nothing is queued yet.
void background_callback_run_all() {}
bool background_callback_pending() {
    return false;
}

void gc_collect_port_roots() {}
