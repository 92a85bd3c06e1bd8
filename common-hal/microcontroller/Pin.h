#pragma once
// The board layer's pin bookkeeping: which pads are claimed, and the reset that returns a pad
// to its power-up state. The portable calls on pins are in shared-bindings/microcontroller/Pin.h.

#include <cstdint>

#include "peripherals/max32690/pins.h"

// One word per port (0 to 4): a pad is claimed while its bit is set. Zero at power-up; kept
// across interpreter runs (pins are released by the objects that own them).
extern uint32_t claimed_pins[5];

// Returns pad `pad` of `port` to its reset state (GPIO input enabled, no pull, function
// select 0 clear, no interrupt) and releases its claim. Ports above 4 and pads above 31 change
// nothing. Cannot raise.
void reset_pin_number(uint8_t port, uint8_t pad);
