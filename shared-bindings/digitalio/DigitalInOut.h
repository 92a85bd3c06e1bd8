#pragma once
// digitalio.DigitalInOut: one pin driven high or low (push-pull or open-drain) or read (with
// an optional pull), and the board-layer calls behind it.
//
// Every call except construct, deinit and deinited requires a constructed, not deinitialised
// record; the bindings check that first.

#include "common-hal/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"

enum digitalinout_result_t : uint8_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_DRIVE_MODE = 2,
};

extern const zy_obj_type_t digitalio_digitalinout_type;

// Claims pin and makes it an input without pull. The caller has checked that the pin is free.
digitalinout_result_t
common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                            const mcu_pin_obj_t *pin);
// Resets and releases the pin; a second call does nothing.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);

// Input with the given pull; clears the open-drain flag.
digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                  digitalio_pull_t pull);
// Output in the given mode with the given level (the latch is set before the pad drives).
digitalinout_result_t
common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                   digitalio_drive_mode_t drive_mode);

digitalio_direction_t
common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
// INPUT: switch_to_input(PULL_NONE); OUTPUT: switch_to_output(false, DRIVE_MODE_PUSH_PULL).
digitalinout_result_t
common_hal_digitalio_digitalinout_set_direction(digitalio_digitalinout_obj_t *self,
                                                digitalio_direction_t direction);

// Push-pull output: the latch; input and open-drain: the line level.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
// Open-drain: true releases the line, false drives it low. Push-pull: writes the latch when
// the direction is output, nothing otherwise.
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);

digitalio_drive_mode_t
common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
// Keeps the current value and re-enters switch_to_output with the new mode.
digitalinout_result_t
common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                 digitalio_drive_mode_t drive_mode);

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);
// DIGITALINOUT_PIN_BUSY unless the pad is a plain GPIO input.
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
