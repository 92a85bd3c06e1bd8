#pragma once
// microcontroller.Processor: read-only facts about the chip (clock, reset reason, serial
// number, sensors) and the board-layer calls behind them.

#include <cstdint>

#include "common-hal/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"

extern const zy_obj_type_t mcu_processor_type;

// The core clock in Hz. Cannot raise.
uint32_t common_hal_mcu_processor_get_frequency();
// Degrees Celsius and volts; NaN when the chip has no such sensor. Cannot raise.
zy_float_t common_hal_mcu_processor_get_temperature();
zy_float_t common_hal_mcu_processor_get_voltage();
// Fills raw_id with the chip's COMMON_HAL_MCU_PROCESSOR_UID_LENGTH-byte unique serial number.
// Cannot raise.
void common_hal_mcu_processor_get_uid(uint8_t *raw_id);
// Why the chip last reset. Cannot raise.
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
