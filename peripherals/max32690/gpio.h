#pragma once
// Our own small GPIO layer in the shape of the chip maker's GPIO calls: pad configuration,
// function selection, supply selection, drive strength and the output latch and input level.
// Every call takes a port NUMBER (0 to 4) and a mask of the port's pads.
//
// Design note. Ports 0 to 3 are the ordinary GPIO blocks of regs.h. Port 4 (P4_0, P4_1) has
// no such block: its two pads are run from the always-on control block's gpio4_ctrl (four bits
// per pad: data out / pull direction, output enable, pull disable, input level), so every call
// here translates a port-4 mask into those bits. Supply selection and drive strength do not
// exist for port 4 and are accepted without effect. Calls return E_NO_ERROR or E_BAD_PARAM
// (mxc_sys.h); readers return 0 for a bad port.

#include <cstdint>

#include "peripherals/max32690/mxc_sys.h"
#include "peripherals/max32690/regs.h"

constexpr unsigned MXC_GPIO_PORT_COUNT = 5; // ports 0 to 3, and port 4 in the always-on block
constexpr unsigned MXC_GPIO_PORT_AON = 4;

// Pad function. IN and OUT are plain GPIO (function select 0 set); the alternate functions
// give the pad to a peripheral. Port 4 has one: ALT1 gives its pads to the always-on domain.
enum mxc_gpio_func_t : uint8_t {
    MXC_GPIO_FUNC_IN,
    MXC_GPIO_FUNC_OUT,
    MXC_GPIO_FUNC_ALT1,
    MXC_GPIO_FUNC_ALT2,
    MXC_GPIO_FUNC_ALT3,
    MXC_GPIO_FUNC_ALT4,
};

// Pull resistor. The strong pulls clear the pull-strength bit, the weak ones set it.
enum mxc_gpio_pad_t : uint8_t {
    MXC_GPIO_PAD_NONE,
    MXC_GPIO_PAD_PULL_UP,
    MXC_GPIO_PAD_PULL_DOWN,
    MXC_GPIO_PAD_WEAK_PULL_UP,
    MXC_GPIO_PAD_WEAK_PULL_DOWN,
};

// I/O supply of the pad.
enum mxc_gpio_vssel_t : uint8_t {
    MXC_GPIO_VSSEL_VDDIO = 0,
    MXC_GPIO_VSSEL_VDDIOH = 1,
};

// Output drive strength, from weakest to strongest (two bits spread over ds0 and ds1).
enum mxc_gpio_drvstr_t : uint8_t {
    MXC_GPIO_DRVSTR_0,
    MXC_GPIO_DRVSTR_1,
    MXC_GPIO_DRVSTR_2,
    MXC_GPIO_DRVSTR_3,
};

struct mxc_gpio_cfg_t {
    uint8_t port;  // 0 to 4
    uint32_t mask; // pads of the port to configure
    mxc_gpio_func_t func;
    mxc_gpio_pad_t pad;
    mxc_gpio_vssel_t vssel;
    mxc_gpio_drvstr_t drvstr;
};

// Applies the whole record, function first. The pads stay input-enabled in every GPIO
// function so that their level can always be read.
int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg);
// Function only (outputs keep their latch: write it before switching to MXC_GPIO_FUNC_OUT to
// avoid a glitch).
int MXC_GPIO_SetAF(unsigned port, mxc_gpio_func_t func, uint32_t mask);
int MXC_GPIO_SetPad(unsigned port, mxc_gpio_pad_t pad, uint32_t mask);
int MXC_GPIO_SetVSSEL(unsigned port, mxc_gpio_vssel_t vssel, uint32_t mask);
int MXC_GPIO_SetDriveStrength(unsigned port, mxc_gpio_drvstr_t drvstr, uint32_t mask);

// The output latch bits of mask (what was last written), and writes to it.
uint32_t MXC_GPIO_OutGet(unsigned port, uint32_t mask);
void MXC_GPIO_OutSet(unsigned port, uint32_t mask);
void MXC_GPIO_OutClr(unsigned port, uint32_t mask);
void MXC_GPIO_OutPut(unsigned port, uint32_t mask, uint32_t value);
// The input level bits of mask.
uint32_t MXC_GPIO_InGet(unsigned port, uint32_t mask);

// Port 4: the gpio4_ctrl bits of pad (0 or 1) for one of the MXC_MCR_GPIO4_* bits.
constexpr uint32_t mxc_gpio4_bit(uint32_t bit, unsigned pad) {
    return bit << (4 * pad);
}
// Port 4: the gpio4_ctrl bits of every pad in mask for one of the MXC_MCR_GPIO4_* bits.
constexpr uint32_t mxc_gpio4_bits(uint32_t bit, uint32_t mask) {
    return ((mask & 1u) ? mxc_gpio4_bit(bit, 0) : 0) | ((mask & 2u) ? mxc_gpio4_bit(bit, 1) : 0);
}
