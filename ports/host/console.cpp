// Placeholder: the console device is being written.
#include "ports/host/host_board.h"
bool host_console_open(host_console_kind_t, const char *) { return true; }
