// Host port: assertions and the hooks the core expects from a port.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared-module/usb_hid/__init__.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/safe_mode.h"

void zy_assert_fail(const char *expr, const char *file, int line) {
    fprintf(stderr, "zarnic: assertion failed: %s (%s:%d)\n", expr, file, line);
    abort();
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

// Queued background work and the exit handlers may hold heap data that nothing else refers to.
void gc_collect_port_roots() {
    background_callback_gc_collect();
    atexit_gc_collect();
    usb_hid_gc_collect();
}

static void stderr_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    while (len > 0) {
        ssize_t n = write(2, str, len);
        if (n <= 0) {
            return;
        }
        str += n;
        len -= (size_t)n;
    }
}
const zy_print_t zarnic_host_stderr_print = {nullptr, stderr_print_strn};
