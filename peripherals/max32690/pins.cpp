// The pin objects of the MAX32690, one per pad of ZR_MAX32690_PINS.

#include "peripherals/max32690/pins.h"

#define ZR_MAX32690_DEFINE_PIN(port_, pad_)                                                        \
    const mcu_pin_obj_t pin_P##port_##_##pad_ = {{&mcu_pin_type}, port_, 1u << (pad_), 0};
ZR_MAX32690_PINS(ZR_MAX32690_DEFINE_PIN)
#undef ZR_MAX32690_DEFINE_PIN

#define ZR_MAX32690_COUNT_PIN(port, pad) +1
static_assert(0 ZR_MAX32690_PINS(ZR_MAX32690_COUNT_PIN) == ZR_MAX32690_PIN_COUNT);
#undef ZR_MAX32690_COUNT_PIN
