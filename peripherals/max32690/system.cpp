// The core clock frequency that the start-up code leaves the chip running at.

#include "peripherals/max32690/cortex_m.h"

uint32_t SystemCoreClock = 120000000;
