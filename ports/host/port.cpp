// Placeholder: the port layer is being written.
#include "supervisor/port.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_board.h"
safe_mode_t port_init() { host_irq_init(); host_gpio_init(); return SAFE_MODE_NONE; }
