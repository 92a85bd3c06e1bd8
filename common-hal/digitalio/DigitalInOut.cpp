// The board layer of digitalio.DigitalInOut over the GPIO layer.
//
// Ports 0 to 3 are ordinary GPIO blocks. Port 4's pads are run from the always-on block's
// gpio4_ctrl, where one bit per pad is both the output level and, while the output is off, the
// pull direction; the GPIO layer translates the latch and level calls, and the direction and
// pull are read here from gpio4_ctrl directly.
//
// Open-drain is emulated: low is the pad driving its cleared latch, high is the pad released
// to an input without pull, so that the line floats to whatever else holds it. The open_drain
// flag stays set while released, which keeps the direction reading OUTPUT.

#include "shared-bindings/digitalio/DigitalInOut.h"

#include "peripherals/max32690/gpio.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

bool on_aon_port(const digitalio_digitalinout_obj_t *self) {
    return self->pin->port == MXC_GPIO_PORT_AON;
}

uint32_t gpio4_ctrl_bit(const digitalio_digitalinout_obj_t *self, uint32_t bit) {
    return mxc_gpio4_bit(bit, mcu_pin_pad(self->pin));
}

void set_function(digitalio_digitalinout_obj_t *self, mxc_gpio_func_t func) {
    MXC_GPIO_SetAF(self->pin->port, func, self->pin->mask);
}

// Drives the line low: the latch is cleared before the pad becomes an output, so the pad never
// drives a stale high.
void drive_low(digitalio_digitalinout_obj_t *self) {
    MXC_GPIO_OutClr(self->pin->port, self->pin->mask);
    set_function(self, MXC_GPIO_FUNC_OUT);
}

// Open-drain high: input without pull. Unlike switch_to_input this keeps the open-drain flag.
void release_line(digitalio_digitalinout_obj_t *self) {
    set_function(self, MXC_GPIO_FUNC_IN);
    common_hal_digitalio_digitalinout_set_pull(self, PULL_NONE);
}

void apply_vssel(digitalio_digitalinout_obj_t *self) {
    MXC_GPIO_SetVSSEL(self->pin->port, (mxc_gpio_vssel_t)self->vssel, self->pin->mask);
}

} // namespace

digitalinout_result_t
common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                            const mcu_pin_obj_t *pin) {
    common_hal_mcu_pin_claim(pin);
    self->pin = pin;
    self->open_drain = false;
    self->vssel = MXC_GPIO_VSSEL_VDDIOH;
    const mxc_gpio_cfg_t cfg = {
        pin->port,        pin->mask, MXC_GPIO_FUNC_IN, MXC_GPIO_PAD_NONE, MXC_GPIO_VSSEL_VDDIOH,
        MXC_GPIO_DRVSTR_0};
    if (MXC_GPIO_Config(&cfg) != E_NO_ERROR) {
        common_hal_reset_pin(pin);
        self->pin = nullptr;
        return DIGITALINOUT_PIN_BUSY;
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        return;
    }
    common_hal_reset_pin(self->pin);
    self->pin = nullptr;
}

digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                  digitalio_pull_t pull) {
    self->open_drain = false;
    set_function(self, MXC_GPIO_FUNC_IN);
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                   digitalio_drive_mode_t drive_mode) {
    if (drive_mode != DRIVE_MODE_PUSH_PULL && drive_mode != DRIVE_MODE_OPEN_DRAIN) {
        return DIGITALINOUT_INVALID_DRIVE_MODE;
    }
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    apply_vssel(self);
    if (self->open_drain) {
        if (value) {
            release_line(self);
        } else {
            drive_low(self);
        }
        return DIGITALINOUT_OK;
    }
    // The latch first, then the driver: the pad starts at the requested level.
    if (value) {
        MXC_GPIO_OutSet(self->pin->port, self->pin->mask);
    } else {
        MXC_GPIO_OutClr(self->pin->port, self->pin->mask);
    }
    set_function(self, MXC_GPIO_FUNC_OUT);
    return DIGITALINOUT_OK;
}

digitalio_direction_t
common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    if (self->open_drain) {
        return DIRECTION_OUTPUT;
    }
    if (on_aon_port(self)) {
        bool out = (MXC_MCR->gpio4_ctrl & gpio4_ctrl_bit(self, MXC_MCR_GPIO4_OUT_EN)) != 0;
        return out ? DIRECTION_OUTPUT : DIRECTION_INPUT;
    }
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(self->pin->port);
    uint32_t mask = self->pin->mask;
    bool out = (gpio->en0 & mask) != 0 && (gpio->outen & mask) != 0;
    return out ? DIRECTION_OUTPUT : DIRECTION_INPUT;
}

digitalinout_result_t
common_hal_digitalio_digitalinout_set_direction(digitalio_digitalinout_obj_t *self,
                                                digitalio_direction_t direction) {
    if (direction == DIRECTION_INPUT) {
        return common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE);
    }
    return common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL);
}

bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    uint8_t port = self->pin->port;
    uint32_t mask = self->pin->mask;
    if (!self->open_drain &&
        common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        return MXC_GPIO_OutGet(port, mask) != 0;
    }
    if (!self->open_drain && on_aon_port(self)) {
        return (MXC_MCR->gpio4_ctrl & gpio4_ctrl_bit(self, MXC_MCR_GPIO4_IN)) != 0;
    }
    // Inputs, and every open-drain line: the real level, whoever drives it.
    return MXC_GPIO_InGet(port, mask) != 0;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    apply_vssel(self);
    if (self->open_drain) {
        if (value) {
            release_line(self);
        } else {
            drive_low(self);
        }
        return;
    }
    if (common_hal_digitalio_digitalinout_get_direction(self) != DIRECTION_OUTPUT) {
        return;
    }
    if (value) {
        MXC_GPIO_OutSet(self->pin->port, self->pin->mask);
    } else {
        MXC_GPIO_OutClr(self->pin->port, self->pin->mask);
    }
}

digitalio_drive_mode_t
common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->open_drain ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

digitalinout_result_t
common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                 digitalio_drive_mode_t drive_mode) {
    bool value = common_hal_digitalio_digitalinout_get_value(self);
    self->open_drain = drive_mode == DRIVE_MODE_OPEN_DRAIN;
    return common_hal_digitalio_digitalinout_switch_to_output(self, value, drive_mode);
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    if (on_aon_port(self)) {
        uint32_t ctrl = MXC_MCR->gpio4_ctrl;
        if (ctrl & gpio4_ctrl_bit(self, MXC_MCR_GPIO4_PULL_DIS)) {
            return PULL_NONE;
        }
        return (ctrl & gpio4_ctrl_bit(self, MXC_MCR_GPIO4_DO)) ? PULL_UP : PULL_DOWN;
    }
    mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(self->pin->port);
    uint32_t mask = self->pin->mask;
    bool pad0 = (gpio->padctrl0 & mask) != 0;
    bool pad1 = (gpio->padctrl1 & mask) != 0;
    if (pad0) {
        return pad1 ? PULL_NONE : PULL_UP;
    }
    return pad1 ? PULL_DOWN : PULL_NONE;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    uint8_t port = self->pin->port;
    uint32_t mask = self->pin->mask;
    if (on_aon_port(self)) {
        // The pull-direction bit is also the output level: only an input may take a pull.
        if (MXC_MCR->gpio4_ctrl & gpio4_ctrl_bit(self, MXC_MCR_GPIO4_OUT_EN)) {
            return DIGITALINOUT_PIN_BUSY;
        }
    } else {
        mxc_gpio_regs_t *gpio = MXC_GPIO_GET_GPIO(port);
        if ((gpio->en0 & mask) == 0 || (gpio->outen & mask) != 0) {
            return DIGITALINOUT_PIN_BUSY; // not a plain GPIO input
        }
    }
    switch (pull) {
    case PULL_NONE:
        MXC_GPIO_SetPad(port, MXC_GPIO_PAD_NONE, mask);
        break;
    case PULL_UP:
        MXC_GPIO_SetPad(port, MXC_GPIO_PAD_PULL_UP, mask);
        break;
    case PULL_DOWN:
        MXC_GPIO_SetPad(port, MXC_GPIO_PAD_PULL_DOWN, mask);
        break;
    }
    return DIGITALINOUT_OK;
}
