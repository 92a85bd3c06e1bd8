// The board layer of `microcontroller`: nested interrupt masking, the busy-wait delay, the
// next-reset mode and the reset.

#include "shared-bindings/microcontroller/__init__.h"

#include "peripherals/max32690/cortex_m.h"
#include "peripherals/max32690/mxc_sys.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "supervisor/port.h"
#include "supervisor/safe_mode.h"

namespace {

// Levels of disable_interrupts not yet matched by an enable. Only changed with interrupts
// masked, so a handler that masks and unmasks around its own work sees a consistent count.
volatile uint32_t nesting_count;
bool next_reset_to_bootloader;

} // namespace

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};

void common_hal_mcu_delay_us(uint32_t us) {
    MXC_Delay(us);
}

void common_hal_mcu_disable_interrupts() {
    zr_irq_disable();
    zr_dmb();
    nesting_count = nesting_count + 1;
}

void common_hal_mcu_enable_interrupts() {
    if (nesting_count == 0) {
        // Unbalanced masking means some critical section is already broken.
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count = nesting_count - 1;
    if (nesting_count > 0) {
        return;
    }
    zr_dmb();
    zr_irq_enable();
}

void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode) {
    switch (run_mode) {
    case RUNMODE_SAFE_MODE:
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
        break;
    case RUNMODE_BOOTLOADER:
        next_reset_to_bootloader = true;
        break;
    case RUNMODE_UF2:
    case RUNMODE_NORMAL:
        // This board has no UF2 loader, and a normal start is what a reset does anyway.
        break;
    }
}

void common_hal_mcu_reset() {
    if (next_reset_to_bootloader) {
        reset_to_bootloader();
    }
    reset_cpu();
}
