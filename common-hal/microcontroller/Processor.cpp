// The board layer of microcontroller.Processor.

#include "shared-bindings/microcontroller/Processor.h"

#include <cstring>

#include "peripherals/max32690/cortex_m.h"
#include "peripherals/max32690/mxc_sys.h"

uint32_t common_hal_mcu_processor_get_frequency() {
    return SystemCoreClock;
}

// The board has no temperature or supply sensor wired to the processor.
zy_float_t common_hal_mcu_processor_get_temperature() {
    return __builtin_nanf("");
}

zy_float_t common_hal_mcu_processor_get_voltage() {
    return __builtin_nanf("");
}

void common_hal_mcu_processor_get_uid(uint8_t *raw_id) {
    // The vendor call may write a little more than the 12 bytes of the number.
    uint8_t usn[16] = {0};
    MXC_SYS_GetUSN(usn, nullptr);
    memcpy(raw_id, usn, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() {
    // The chip's reset-cause flags are not read on this board.
    return RESET_REASON_UNKNOWN;
}

// The same reason as a plain number, for the supervisor's safe-mode start-up check.
int common_hal_mcu_processor_get_reset_reason_value() {
    return (int)common_hal_mcu_processor_get_reset_reason();
}
