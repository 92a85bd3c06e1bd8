// Host port: assertions and the hooks the core expects from a port.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "py/gc.h"
#include "py/mpprint.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/safe_mode.h"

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
