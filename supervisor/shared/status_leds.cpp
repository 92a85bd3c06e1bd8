// The status LED on LED0 (P2_1). The LED is a single colour, so a colour shows as on or off:
// on exactly when the colour scaled by the brightness is not black.

#include "supervisor/shared/status_leds.h"

#include "peripherals/max32690/pins.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

digitalio_digitalinout_obj_t single_color_led;
bool led_on_pin; // single_color_led holds the pin
uint32_t current_status_color;
uint8_t rgb_status_brightness = 255;
bool status_led_init_in_progress;

uint32_t scaled(uint32_t rgb) {
    uint32_t r = ((rgb >> 16) & 0xFF) * rgb_status_brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * rgb_status_brightness / 255;
    uint32_t b = (rgb & 0xFF) * rgb_status_brightness / 255;
    return (r << 16) | (g << 8) | b;
}

void show_current() {
    if (led_on_pin) {
        common_hal_digitalio_digitalinout_set_value(&single_color_led,
                                                    scaled(current_status_color) != 0);
    }
}

} // namespace

void status_led_init() {
    if (status_led_init_in_progress || led_on_pin) {
        return;
    }
    status_led_init_in_progress = true;
    // A program may hold LED0 itself (in the console, say): then the status stays unshown.
    if (common_hal_mcu_pin_is_free(&pin_P2_1)) {
        single_color_led.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&single_color_led, &pin_P2_1) ==
            DIGITALINOUT_OK) {
            common_hal_digitalio_digitalinout_switch_to_output(&single_color_led, true,
                                                               DRIVE_MODE_PUSH_PULL);
            led_on_pin = true;
            show_current();
        }
    }
    status_led_init_in_progress = false;
}

void status_led_deinit() {
    if (led_on_pin) {
        common_hal_digitalio_digitalinout_deinit(&single_color_led);
        led_on_pin = false;
    }
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    show_current();
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
    show_current();
}

uint8_t get_status_brightness() {
    return rgb_status_brightness;
}
