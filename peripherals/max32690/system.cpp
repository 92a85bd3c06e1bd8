// The core clock frequency that the start-up code leaves the chip running at, and the
// peripheral clock derived from it.

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/cortex_m.h"

uint32_t SystemCoreClock = 120000000;

uint32_t mxc_sys_pclk_hz() {
    return SystemCoreClock / 2;
}
