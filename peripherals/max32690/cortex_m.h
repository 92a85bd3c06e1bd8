#pragma once
// The Cortex-M4 core facilities the board layer uses: interrupt masking, barriers, waiting for
// an interrupt and the system reset request. On the board these are single instructions and
// one register write; on the host build the simulated board supplies them (ports/host): its
// interrupt handlers run on a thread of their own, masking holds them off, and a system reset
// restarts the simulated board.

#include <cstdint>

#ifdef ZARNIC_HOST
// Masking is idempotent, as setting PRIMASK twice is; unmasking releases it whatever the depth.
void zr_irq_disable();
void zr_irq_enable();
inline void zr_dmb() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void zr_dsb() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
// System reset: the write of SYSRESETREQ to the application interrupt and reset control register.
[[noreturn]] void zr_system_reset();
#else
inline void zr_irq_disable() { __asm volatile("cpsid i" ::: "memory"); }
inline void zr_irq_enable() { __asm volatile("cpsie i" ::: "memory"); }
inline void zr_dmb() { __asm volatile("dmb 0xF" ::: "memory"); }
inline void zr_dsb() { __asm volatile("dsb 0xF" ::: "memory"); }
inline void zr_wfi() { __asm volatile("wfi"); }
[[noreturn]] inline void zr_system_reset() {
    volatile uint32_t *aircr = reinterpret_cast<volatile uint32_t *>(0xE000ED0Cu);
    zr_dsb();
    // Key 0x5FA, SYSRESETREQ; the priority grouping is kept.
    *aircr = (0x5FAu << 16) | (*aircr & (7u << 8)) | (1u << 2);
    zr_dsb();
    for (;;) {
    }
}
#endif

// The core clock in Hz (120 MHz after the start-up code).
extern uint32_t SystemCoreClock;
