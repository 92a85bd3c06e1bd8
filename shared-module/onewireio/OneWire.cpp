// 1-Wire slot timing on a DigitalInOut. Each slot runs with interrupts masked so that nothing
// stretches it; to drive the line low is to make the pin an open-drain output at 0, to release
// it is to make it an input without pull (the bus's resistor raises it).

#include "shared-bindings/onewireio/OneWire.h"

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

void drive_low(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_switch_to_output(&self->pin, false, DRIVE_MODE_OPEN_DRAIN);
}

void release(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_switch_to_input(&self->pin, PULL_NONE);
}

bool sample(onewireio_onewire_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_value(&self->pin);
}

} // namespace

void shared_module_onewireio_onewire_construct(onewireio_onewire_obj_t *self,
                                               const mcu_pin_obj_t *pin) {
    self->pin.base.type = &digitalio_digitalinout_type;
    self->pin.pin = nullptr;
    common_hal_digitalio_digitalinout_construct(&self->pin, pin);
}

bool shared_module_onewireio_onewire_deinited(onewireio_onewire_obj_t *self) {
    return common_hal_digitalio_digitalinout_deinited(&self->pin);
}

void shared_module_onewireio_onewire_deinit(onewireio_onewire_obj_t *self) {
    if (!shared_module_onewireio_onewire_deinited(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->pin);
    }
}

bool shared_module_onewireio_onewire_reset(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    drive_low(self);
    common_hal_mcu_delay_us(480);
    release(self);
    common_hal_mcu_delay_us(70);
    bool first = sample(self);
    common_hal_mcu_delay_us(410);
    bool second = sample(self);
    common_hal_mcu_enable_interrupts();
    // No presence pulse (the line stayed high), or the line never came back up.
    return first || !second;
}

bool shared_module_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    drive_low(self);
    common_hal_mcu_delay_us(6);
    release(self);
    common_hal_mcu_delay_us(6);
    bool bit = sample(self);
    common_hal_mcu_delay_us(55);
    common_hal_mcu_enable_interrupts();
    return bit;
}

void shared_module_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool bit) {
    common_hal_mcu_disable_interrupts();
    drive_low(self);
    common_hal_mcu_delay_us(bit ? 6 : 60);
    release(self);
    common_hal_mcu_delay_us(bit ? 64 : 10);
    common_hal_mcu_enable_interrupts();
}
