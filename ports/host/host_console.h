#pragma once
// The host's console outside the board: until board mode opens the board's console device
// (host_console_open), the console is the process's own standard input and output, as a
// program run from the command line (direct mode) expects. The serial console's entry points
// hand over to these while host_console_direct is set.

#include <cstddef>

#include "ports/host/host_irq.h"
#include "py/misc.h"

extern bool host_console_direct;

// Blocking read of one byte of standard input; -1 at its end.
int host_direct_stdin_rx_chr();
// Standard output as it is; the cooked form sends a lone "\n" as "\r\n" only on a terminal.
void host_direct_stdout_tx_strn(const char *str, size_t len);
void host_direct_stdout_tx_strn_cooked(const char *str, size_t len);
zy_uint_t host_direct_stdio_poll(zy_uint_t poll_flags);
