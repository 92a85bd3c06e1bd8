#pragma once
// The processor object of the board layer: the chip has one, `microcontroller.cpu`.

#include "py/obj.h"

// Bytes of the chip's unique serial number.
constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 12;

struct mcu_processor_obj_t {
    zy_obj_base_t base;
};
