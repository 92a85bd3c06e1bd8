#pragma once
// The MAX32690's pins: one constant, read-only pin object per physical pad, shared by every
// driver. A pin names its GPIO port (0 to 4) and its pad's bit within the port.
//
// Design note. The 108 pins are one list, ZR_MAX32690_PINS(X), in port-major, pad-minor
// order; it declares and defines the objects (pin_P0_0 ... pin_P4_1) so that nothing else
// repeats it. Ports 0 to 3 are the ordinary GPIO blocks; port 4's two pads (P4_0, P4_1) live
// in the always-on control block. Their type, microcontroller.Pin, is defined with the
// bindings (shared-bindings/microcontroller/Pin.cpp), since a pin prints under its board name.

#include <cstdint>

#include "py/obj.h"

struct mcu_pin_obj_t {
    zy_obj_base_t base;
    uint8_t port;  // GPIO port number, 0 to 4
    uint32_t mask; // the pad's bit within its port: 1 << pad
    uint8_t level; // supply selection used when the pin is driven (0 on this board)
};

extern const zy_obj_type_t mcu_pin_type;

// Pad number of a pin (the index of its mask bit). Cannot raise.
inline unsigned mcu_pin_pad(const mcu_pin_obj_t *pin) {
    return (unsigned)__builtin_ctz(pin->mask);
}

// X(port, pad) for every pin.
// clang-format off
#define ZR_MAX32690_PINS(X) \
    X(0, 0) X(0, 1) X(0, 2) X(0, 3) X(0, 4) X(0, 5) X(0, 6) X(0, 7) \
    X(0, 8) X(0, 9) X(0, 10) X(0, 11) X(0, 12) X(0, 13) X(0, 14) X(0, 15) \
    X(0, 16) X(0, 17) X(0, 18) X(0, 19) X(0, 20) X(0, 21) X(0, 22) X(0, 23) \
    X(0, 24) X(0, 25) X(0, 26) X(0, 27) X(0, 28) X(0, 29) X(0, 30) X(0, 31) \
    X(1, 0) X(1, 1) X(1, 2) X(1, 3) X(1, 4) X(1, 5) X(1, 6) X(1, 7) \
    X(1, 8) X(1, 9) X(1, 10) X(1, 11) X(1, 12) X(1, 13) X(1, 14) X(1, 15) \
    X(1, 16) X(1, 17) X(1, 18) X(1, 19) X(1, 20) X(1, 21) X(1, 22) X(1, 23) \
    X(1, 24) X(1, 25) X(1, 26) X(1, 27) X(1, 28) X(1, 29) X(1, 30) X(1, 31) \
    X(2, 0) X(2, 1) X(2, 2) X(2, 3) X(2, 4) X(2, 5) X(2, 6) X(2, 7) \
    X(2, 8) X(2, 9) X(2, 10) X(2, 11) X(2, 12) X(2, 13) X(2, 14) X(2, 15) \
    X(2, 16) X(2, 17) X(2, 18) X(2, 19) X(2, 20) X(2, 21) X(2, 22) X(2, 23) \
    X(2, 24) X(2, 25) X(2, 26) X(2, 27) X(2, 28) X(2, 29) X(2, 30) X(2, 31) \
    X(3, 0) X(3, 1) X(3, 2) X(3, 3) X(3, 4) X(3, 5) X(3, 6) X(3, 7) \
    X(3, 8) X(3, 9) \
    X(4, 0) X(4, 1)
// clang-format on

constexpr unsigned ZR_MAX32690_PIN_COUNT = 108;

#define ZR_MAX32690_DECLARE_PIN(port, pad) extern const mcu_pin_obj_t pin_P##port##_##pad;
ZR_MAX32690_PINS(ZR_MAX32690_DECLARE_PIN)
#undef ZR_MAX32690_DECLARE_PIN
