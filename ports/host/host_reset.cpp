// Placeholder: the reset is being written.
#include <cstdlib>
#include "ports/host/host_board.h"
#include "peripherals/max32690/cortex_m.h"
void host_reset_init(int, char **, bool) {}
void host_keep_fd_across_reset(const char *, int) {}
int host_reset_kept_fd(const char *) { return -1; }
void zr_system_reset() { exit(0); }
