// Pending asynchronous events and the machine-stack guard.
//
// An interrupt handler (or, on the host, a signal handler) never raises: it stores the
// pre-built exception in zy_pending_exception, the only word written from interrupt context.
// The interpreter raises it at its next safe point through zy_handle_pending, which reads and
// clears the word with interrupts masked so that no event is lost between the two.

#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/background_callback.h"

// Interrupt masking comes with the board layer; a build without it (unit tests of the core)
// has nothing to mask.
__attribute__((weak)) void common_hal_mcu_disable_interrupts() {}
__attribute__((weak)) void common_hal_mcu_enable_interrupts() {}

void zy_sched_keyboard_interrupt() {
    // Only plain stores: this runs in interrupt context and must not touch the heap.
    zy_obj_t kbd = ZY_STATE_VM(zy_kbd_exception);
    if (kbd == ZY_OBJ_NULL) {
        return; // no interpreter yet
    }
    zy_obj_exception_t *exc = ZY_OBJ_TO_PTR<zy_obj_exception_t>(kbd);
    exc->traceback = const_cast<zy_obj_traceback_t *>(&zy_const_empty_traceback_obj);
    exc->cause = ZY_OBJ_NULL;
    exc->context = ZY_OBJ_NULL;
    exc->suppress_context = 0;
    exc->marked = 0;
    ZY_STATE_VM(zy_pending_exception) = kbd;
}

void zy_handle_pending(zy_handle_pending_behaviour_t behavior) {
    if (behavior == ZY_HANDLE_PENDING_CALLBACKS_ONLY ||
        ZY_STATE_VM(zy_pending_exception) == ZY_OBJ_NULL) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    zy_obj_t obj = ZY_STATE_VM(zy_pending_exception);
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    common_hal_mcu_enable_interrupts();
    if (obj != ZY_OBJ_NULL && behavior == ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        nlr_raise(obj);
    }
}

void zy_event_handle_nowait() {
    background_callback_run_all();
    zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

// There is no event queue to sleep on: callers loop around these.
void zy_event_wait_ms(zy_uint_t timeout_ms) {
    (void)timeout_ms;
    zy_event_handle_nowait();
}

void zy_event_wait_indefinite() {
    zy_event_handle_nowait();
}

void zy_hal_set_interrupt_char(int c) {
    ZY_STATE_VM(zy_interrupt_char) = c;
}

bool zy_hal_is_interrupted() {
    return ZY_STATE_VM(zy_pending_exception) != ZY_OBJ_NULL;
}

// ---- machine stack ----

void zy_stack_ctrl_init() {
    volatile int here = 0;
    ZY_STATE_THREAD(stack_top) = (uint8_t *)&here;
}

void zy_stack_set_top(void *top) {
    ZY_STATE_THREAD(stack_top) = static_cast<uint8_t *>(top);
}

void zy_stack_set_limit(size_t limit) {
    ZY_STATE_THREAD(stack_limit) = limit;
}

void zy_cstack_check() {
    volatile int here = 0;
    size_t used = (size_t)(ZY_STATE_THREAD(stack_top) - (uint8_t *)&here);
    // A limit of 0 means the guard has not been set up for this thread.
    if (ZY_STATE_THREAD(stack_limit) != 0 && used >= ZY_STATE_THREAD(stack_limit)) {
        zy_raise_recursion_depth();
    }
}
