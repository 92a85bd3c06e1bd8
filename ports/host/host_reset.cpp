// The simulated board's system reset. In board mode a reset starts the board again: the
// program re-executes itself, handing over what survives a warm reset on the chip (the saved
// word, the real-time clock's count) and the host resources a reset must not drop (the
// console's pseudo-terminal, the pin trace). In direct mode a reset ends the program.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "peripherals/max32690/cortex_m.h"
#include "ports/host/host_board.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_port.h"
#include "py/mpprint.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/translate/translate.h"

namespace {

char **saved_argv;
bool in_board_mode;
bool resetting;

} // namespace

bool host_is_resetting() {
    return resetting;
}

void host_reset_init(int argc, char **argv, bool board_mode) {
    (void)argc;
    saved_argv = argv;
    in_board_mode = board_mode;
}

void host_keep_fd_across_reset(const char *name, int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    char text[16];
    snprintf(text, sizeof(text), "%d", fd);
    setenv(name, text, 1);
}

int host_reset_kept_fd(const char *name) {
    const char *text = getenv(name);
    if (text == nullptr) {
        return -1;
    }
    char *end;
    long fd = strtol(text, &end, 10);
    unsetenv(name);
    if (*end != '\0' || fd < 0 || fcntl((int)fd, F_GETFD) < 0) {
        return -1;
    }
    fcntl((int)fd, F_SETFD, FD_CLOEXEC);
    return (int)fd;
}

void zr_system_reset() {
    uint32_t word = port_get_saved_word();
    safe_mode_t requested = (safe_mode_t)((word >> 8) & 0xFF);
    bool to_safe_mode = (word & 0xFF0000FFu) == 0xAD0000AFu && requested != SAFE_MODE_NONE;
    if (!in_board_mode) {
        // Direct mode has no next boot to explain a safe-mode reset, so say it now.
        if (to_safe_mode) {
            const zy_print_t &print = zarnic_host_stderr_print;
            bool internal;
            const compressed_string *text = safe_mode_explanation(requested, &internal);
            zy_printf(&print, "zarnic: the board resets into safe mode (%s): %S\n",
                      safe_mode_reason_name(requested), text);
            host_power_off(1);
        }
        host_power_off(0);
    }
    resetting = true;
    host_run_power_off_hooks();
    // The restarted board keeps counting from the first power-up.
    char up[24];
    snprintf(up, sizeof(up), "%llu", (unsigned long long)host_power_up_ns());
    setenv("ZARNIC_POWER_UP_NS", up, 1);
    execv("/proc/self/exe", saved_argv);
    fprintf(stderr, "zarnic: the board could not restart: %s\n", strerror(errno));
    _exit(1);
}
