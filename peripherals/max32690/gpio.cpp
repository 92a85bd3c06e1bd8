// The GPIO layer over the register blocks: see gpio.h.

#include "peripherals/max32690/gpio.h"

namespace {

bool port_valid(unsigned port) {
    return port < MXC_GPIO_PORT_COUNT;
}

// Port 4's pads: only bits 0 and 1 of a mask name one.
constexpr uint32_t AON_PADS = 3u;

void aon_set_func(mxc_gpio_func_t func, uint32_t mask) {
    mxc_mcr_regs_t *mcr = MXC_MCR;
    uint32_t out_en = mxc_gpio4_bits(MXC_MCR_GPIO4_OUT_EN, mask);
    // The pads stay with the GPIO control (not the always-on domain's own use of them).
    mcr->outen &= ~(mask & AON_PADS);
    if (func == MXC_GPIO_FUNC_OUT) {
        mcr->gpio4_ctrl |= out_en;
    } else {
        mcr->gpio4_ctrl &= ~out_en;
    }
}

void aon_set_pad(mxc_gpio_pad_t pad, uint32_t mask) {
    mxc_mcr_regs_t *mcr = MXC_MCR;
    uint32_t dis = mxc_gpio4_bits(MXC_MCR_GPIO4_PULL_DIS, mask);
    uint32_t dir = mxc_gpio4_bits(MXC_MCR_GPIO4_DO, mask);
    uint32_t ctrl = mcr->gpio4_ctrl;
    switch (pad) {
    case MXC_GPIO_PAD_NONE:
        ctrl |= dis;
        break;
    case MXC_GPIO_PAD_PULL_UP:
    case MXC_GPIO_PAD_WEAK_PULL_UP:
        ctrl = (ctrl & ~dis) | dir;
        break;
    case MXC_GPIO_PAD_PULL_DOWN:
    case MXC_GPIO_PAD_WEAK_PULL_DOWN:
        ctrl = ctrl & ~dis & ~dir;
        break;
    }
    mcr->gpio4_ctrl = ctrl;
}

} // namespace

int MXC_GPIO_SetAF(unsigned port, mxc_gpio_func_t func, uint32_t mask) {
    if (!port_valid(port)) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO_PORT_AON) {
        if (func == MXC_GPIO_FUNC_ALT1) {
            // Port 4's one alternate use: the pads go to the always-on domain (its UART).
            MXC_MCR->gpio4_ctrl &= ~mxc_gpio4_bits(MXC_MCR_GPIO4_OUT_EN, mask);
            MXC_MCR->outen |= mask & AON_PADS;
            return E_NO_ERROR;
        }
        if (func != MXC_GPIO_FUNC_IN && func != MXC_GPIO_FUNC_OUT) {
            return E_BAD_PARAM;
        }
        aon_set_func(func, mask);
        return E_NO_ERROR;
    }
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(port);
    switch (func) {
    case MXC_GPIO_FUNC_IN:
        gpio->outen_clr = mask;
        gpio->en0_set = mask;
        gpio->en1_clr = mask;
        gpio->en2_clr = mask;
        gpio->inen |= mask;
        break;
    case MXC_GPIO_FUNC_OUT:
        // Function first, then the driver: the pad starts driving only once it is GPIO.
        gpio->en0_set = mask;
        gpio->en1_clr = mask;
        gpio->en2_clr = mask;
        gpio->inen |= mask;
        gpio->outen_set = mask;
        break;
    case MXC_GPIO_FUNC_ALT1:
    case MXC_GPIO_FUNC_ALT2:
    case MXC_GPIO_FUNC_ALT3:
    case MXC_GPIO_FUNC_ALT4: {
        // Alternate function n: en0 clear, en1 and en2 the two bits of n - 1.
        unsigned n = (unsigned)func - (unsigned)MXC_GPIO_FUNC_ALT1;
        if (n & 1u) {
            gpio->en1_set = mask;
        } else {
            gpio->en1_clr = mask;
        }
        if (n & 2u) {
            gpio->en2_set = mask;
        } else {
            gpio->en2_clr = mask;
        }
        gpio->en0_clr = mask;
        break;
    }
    default:
        return E_BAD_PARAM;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetPad(unsigned port, mxc_gpio_pad_t pad, uint32_t mask) {
    if (!port_valid(port)) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO_PORT_AON) {
        aon_set_pad(pad, mask);
        return E_NO_ERROR;
    }
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(port);
    switch (pad) {
    case MXC_GPIO_PAD_NONE:
        gpio->padctrl0 &= ~mask;
        gpio->padctrl1 &= ~mask;
        break;
    case MXC_GPIO_PAD_PULL_UP:
    case MXC_GPIO_PAD_WEAK_PULL_UP:
        gpio->padctrl1 &= ~mask;
        gpio->padctrl0 |= mask;
        break;
    case MXC_GPIO_PAD_PULL_DOWN:
    case MXC_GPIO_PAD_WEAK_PULL_DOWN:
        gpio->padctrl0 &= ~mask;
        gpio->padctrl1 |= mask;
        break;
    default:
        return E_BAD_PARAM;
    }
    if (pad == MXC_GPIO_PAD_WEAK_PULL_UP || pad == MXC_GPIO_PAD_WEAK_PULL_DOWN) {
        gpio->ps |= mask;
    } else if (pad != MXC_GPIO_PAD_NONE) {
        gpio->ps &= ~mask;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetVSSEL(unsigned port, mxc_gpio_vssel_t vssel, uint32_t mask) {
    if (!port_valid(port)) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO_PORT_AON) {
        return E_NO_ERROR; // the always-on pads have a fixed supply
    }
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(port);
    if (vssel == MXC_GPIO_VSSEL_VDDIOH) {
        gpio->vssel |= mask;
    } else {
        gpio->vssel &= ~mask;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_SetDriveStrength(unsigned port, mxc_gpio_drvstr_t drvstr, uint32_t mask) {
    if (!port_valid(port)) {
        return E_BAD_PARAM;
    }
    if (port == MXC_GPIO_PORT_AON) {
        return E_NO_ERROR;
    }
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(port);
    unsigned level = (unsigned)drvstr;
    if (level & 1u) {
        gpio->ds0 |= mask;
    } else {
        gpio->ds0 &= ~mask;
    }
    if (level & 2u) {
        gpio->ds1 |= mask;
    } else {
        gpio->ds1 &= ~mask;
    }
    return E_NO_ERROR;
}

int MXC_GPIO_Config(const mxc_gpio_cfg_t *cfg) {
    if (cfg == nullptr) {
        return E_NULL_PTR;
    }
    int err = MXC_GPIO_SetAF(cfg->port, cfg->func, cfg->mask);
    if (err != E_NO_ERROR) {
        return err;
    }
    if ((err = MXC_GPIO_SetPad(cfg->port, cfg->pad, cfg->mask)) != E_NO_ERROR ||
        (err = MXC_GPIO_SetVSSEL(cfg->port, cfg->vssel, cfg->mask)) != E_NO_ERROR) {
        return err;
    }
    return MXC_GPIO_SetDriveStrength(cfg->port, cfg->drvstr, cfg->mask);
}

uint32_t MXC_GPIO_OutGet(unsigned port, uint32_t mask) {
    if (!port_valid(port)) {
        return 0;
    }
    if (port == MXC_GPIO_PORT_AON) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        return (((ctrl & mxc_gpio4_bit(MXC_MCR_GPIO4_DO, 0)) ? 1u : 0u) |
                ((ctrl & mxc_gpio4_bit(MXC_MCR_GPIO4_DO, 1)) ? 2u : 0u)) &
               mask;
    }
    return MXC_GPIO_GET_GPIO(port)->out & mask;
}

void MXC_GPIO_OutSet(unsigned port, uint32_t mask) {
    if (!port_valid(port)) {
        return;
    }
    if (port == MXC_GPIO_PORT_AON) {
        MXC_MCR->gpio4_ctrl |= mxc_gpio4_bits(MXC_MCR_GPIO4_DO, mask);
        return;
    }
    MXC_GPIO_GET_GPIO(port)->out_set = mask;
}

void MXC_GPIO_OutClr(unsigned port, uint32_t mask) {
    if (!port_valid(port)) {
        return;
    }
    if (port == MXC_GPIO_PORT_AON) {
        MXC_MCR->gpio4_ctrl &= ~mxc_gpio4_bits(MXC_MCR_GPIO4_DO, mask);
        return;
    }
    MXC_GPIO_GET_GPIO(port)->out_clr = mask;
}

void MXC_GPIO_OutPut(unsigned port, uint32_t mask, uint32_t value) {
    MXC_GPIO_OutSet(port, mask & value);
    MXC_GPIO_OutClr(port, mask & ~value);
}

uint32_t MXC_GPIO_InGet(unsigned port, uint32_t mask) {
    if (!port_valid(port)) {
        return 0;
    }
    if (port == MXC_GPIO_PORT_AON) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        return (((ctrl & mxc_gpio4_bit(MXC_MCR_GPIO4_IN, 0)) ? 1u : 0u) |
                ((ctrl & mxc_gpio4_bit(MXC_MCR_GPIO4_IN, 1)) ? 2u : 0u)) &
               mask;
    }
    return MXC_GPIO_GET_GPIO(port)->in & mask;
}
