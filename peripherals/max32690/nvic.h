#pragma once
// The Cortex-M4's interrupt controller as the board layer uses it: enabling, disabling and
// clearing one interrupt, its priority, and its handler in the vector table. On the board
// these are register writes (the vector table is the copy in RAM that VTOR points at); on the
// host the simulated board runs each handler on its interrupt thread when the simulated
// peripheral raises its line.

#include <cstdint>

typedef int IRQn_Type;
typedef void (*zr_irq_handler_t)();

// The chip's interrupt numbers of the UARTs, by index.
constexpr IRQn_Type MXC_UART_IRQS[4] = {14, 15, 34, 88};
inline IRQn_Type MXC_UART_GET_IRQ(int idx) {
    return MXC_UART_IRQS[idx];
}

#ifdef ZARNIC_HOST
void NVIC_EnableIRQ(IRQn_Type irq);
void NVIC_DisableIRQ(IRQn_Type irq);
void NVIC_ClearPendingIRQ(IRQn_Type irq);
// priority is the priority register's byte: the chip implements its top three bits, so 32 is
// level 1 (0 is the most urgent).
void NVIC_SetPriority(IRQn_Type irq, uint32_t priority);
void NVIC_SetVector(IRQn_Type irq, zr_irq_handler_t handler);
#else
inline volatile uint32_t *zr_nvic_word(uint32_t base, IRQn_Type irq) {
    return reinterpret_cast<volatile uint32_t *>(base) + ((uint32_t)irq >> 5);
}
inline void NVIC_EnableIRQ(IRQn_Type irq) {
    *zr_nvic_word(0xE000E100u, irq) = 1u << ((uint32_t)irq & 31u);
}
inline void NVIC_DisableIRQ(IRQn_Type irq) {
    *zr_nvic_word(0xE000E180u, irq) = 1u << ((uint32_t)irq & 31u);
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
}
inline void NVIC_ClearPendingIRQ(IRQn_Type irq) {
    *zr_nvic_word(0xE000E280u, irq) = 1u << ((uint32_t)irq & 31u);
}
inline void NVIC_SetPriority(IRQn_Type irq, uint32_t priority) {
    reinterpret_cast<volatile uint8_t *>(0xE000E400u)[irq] = (uint8_t)priority;
}
inline void NVIC_SetVector(IRQn_Type irq, zr_irq_handler_t handler) {
    // The first 16 entries are the core's exceptions.
    uint32_t *table =
        reinterpret_cast<uint32_t *>(*reinterpret_cast<volatile uint32_t *>(0xE000ED08u));
    table[irq + 16] = reinterpret_cast<uint32_t>(handler);
}
#endif
