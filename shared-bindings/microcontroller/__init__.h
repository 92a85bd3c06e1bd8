#pragma once
// The `microcontroller` module: the processor, interrupt masking, busy-wait delay, reset and
// the mode of the next reset, and the board-layer calls behind them.

#include <cstdint>

#include "common-hal/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/RunMode.h"

struct zy_obj_module_t;
extern const zy_obj_module_t microcontroller_module;

// The one processor object, microcontroller.cpu.
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// Busy-waits us microseconds (no background work runs). Cannot raise.
void common_hal_mcu_delay_us(uint32_t us);

// Interrupt masking, nested: every disable masks interrupts and counts one level; the enable
// that brings the count back to zero unmasks them. An enable without a disable resets the board
// into safe mode (SAFE_MODE_INTERRUPT_ERROR). Safe in interrupt context; cannot raise.
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();

// What the next reset starts: SAFE_MODE records a programmatic safe-mode request, BOOTLOADER
// makes common_hal_mcu_reset take the bootloader path; UF2 and NORMAL change nothing here.
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode);
// Resets the chip (into the bootloader when asked for). Does not return.
[[noreturn]] void common_hal_mcu_reset();
