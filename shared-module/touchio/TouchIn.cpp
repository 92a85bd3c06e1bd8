// Touch sensing by discharge time: the pin is charged, let go, and polled until the external
// resistor has taken it back to its rest level; a finger adds capacitance and so polls. Ten
// rounds add up to one reading.

#include "shared-bindings/touchio/TouchIn.h"

#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr uint16_t TIMEOUT_TICKS = 10000;
constexpr int ROUNDS = 10;

uint16_t get_raw_reading(touchio_touchin_obj_t *self) {
    digitalio_digitalinout_obj_t *dio = self->digitalinout;
    // With a pull-up the pad rests high and is "charged" low.
    bool charge = self->pull != PULL_UP;
    uint16_t ticks = 0;
    for (int round = 0; round < ROUNDS; round++) {
        common_hal_digitalio_digitalinout_switch_to_output(dio, charge, DRIVE_MODE_PUSH_PULL);
        common_hal_mcu_delay_us(10);
        common_hal_digitalio_digitalinout_switch_to_input(dio, PULL_NONE);
        while (common_hal_digitalio_digitalinout_get_value(dio) == charge) {
            ticks++;
            if (ticks == 0 || ticks > TIMEOUT_TICKS) {
                return TIMEOUT_TICKS;
            }
        }
    }
    return ticks;
}

} // namespace

void shared_module_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                             digitalio_pull_t pull) {
    digitalio_digitalinout_obj_t *dio =
        zy_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    dio->pin = nullptr;
    common_hal_digitalio_digitalinout_construct(dio, pin);
    self->digitalinout = dio;
    self->pull = (uint8_t)pull;
    uint16_t raw = get_raw_reading(self);
    if (raw == TIMEOUT_TICKS) {
        shared_module_touchio_touchin_deinit(self);
        zy_raise_ValueError(pull == PULL_UP ? ZY_MSG(touch_no_pull_up)
                                            : ZY_MSG(touch_no_pull_down));
    }
    self->threshold = (uint16_t)((zy_float_t)raw * 1.05f + 100.0f);
}

bool shared_module_touchio_touchin_deinited(touchio_touchin_obj_t *self) {
    return self->digitalinout == nullptr;
}

void shared_module_touchio_touchin_deinit(touchio_touchin_obj_t *self) {
    if (shared_module_touchio_touchin_deinited(self)) {
        return;
    }
    common_hal_digitalio_digitalinout_deinit(self->digitalinout);
    self->digitalinout = nullptr;
}

uint16_t shared_module_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self) {
    return get_raw_reading(self);
}

bool shared_module_touchio_touchin_get_value(touchio_touchin_obj_t *self) {
    return get_raw_reading(self) > self->threshold;
}

uint16_t shared_module_touchio_touchin_get_threshold(touchio_touchin_obj_t *self) {
    return self->threshold;
}

void shared_module_touchio_touchin_set_threshold(touchio_touchin_obj_t *self, uint16_t threshold) {
    self->threshold = threshold;
}
