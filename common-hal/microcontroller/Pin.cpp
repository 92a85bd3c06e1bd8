// Pin claims and the pad reset.

#include "common-hal/microcontroller/Pin.h"

#include "peripherals/max32690/gpio.h"
#include "shared-bindings/microcontroller/Pin.h"

uint32_t claimed_pins[5];

void reset_pin_number(uint8_t port, uint8_t pad) {
    if (port >= MXC_GPIO_PORT_COUNT) {
        return;
    }
    uint32_t b = pad < 32 ? 1u << pad : 0u;
    if (port == MXC_GPIO_PORT_AON) {
        // Port 4 has no GPIO block: its reset state is output disabled with the pull off, and
        // the pad left with the GPIO control rather than the always-on domain.
        b &= 3u;
        mxc_mcr_regs_t *mcr = MXC_MCR;
        uint32_t ctrl = mcr->gpio4_ctrl;
        ctrl &= ~(mxc_gpio4_bits(MXC_MCR_GPIO4_OUT_EN, b) | mxc_gpio4_bits(MXC_MCR_GPIO4_DO, b));
        mcr->gpio4_ctrl = ctrl | mxc_gpio4_bits(MXC_MCR_GPIO4_PULL_DIS, b);
        mcr->outen &= ~b;
    } else {
        mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(port);
        gpio->en0_set = b;
        gpio->en0_clr = b;
        gpio->en1_clr = b;
        gpio->en2_clr = b;
        gpio->inen |= b;
        gpio->padctrl0 &= ~b;
        gpio->padctrl1 &= ~b;
        gpio->outen |= b;
        gpio->inten &= ~b;
    }
    claimed_pins[port] &= ~b;
}

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    if (pin == nullptr) {
        return;
    }
    claimed_pins[pin->port] |= pin->mask;
}

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    if (pin == nullptr) {
        return true;
    }
    return (claimed_pins[pin->port] & pin->mask) == 0;
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin == nullptr) {
        return;
    }
    reset_pin_number(pin->port, (uint8_t)mcu_pin_pad(pin));
}
