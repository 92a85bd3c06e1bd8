// Pending asynchronous events and the machine-stack guard.

#include "tests/unit/runtime/rt_fixture.h"

// Schedules keyboard interrupts and checks how each zy_handle_pending mode raises, keeps or drops
// them, then drives the recursion guard into its limit. The interrupt and its exception object are
// shared VM state, so each test that schedules one also consumes or clears it before ending.
class RtPending : public ZyTest {};

TEST_F(RtPending, TwoInterruptsRaiseOnce) {
    EXPECT_FALSE(zy_hal_is_interrupted());
    zy_sched_keyboard_interrupt();
    EXPECT_TRUE(zy_hal_is_interrupted());
    zy_sched_keyboard_interrupt();
    zy_obj_t exc =
        zy_test_catch([] { zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_KeyboardInterrupt));
    // The raised object is the VM's own preallocated one, not a new instance.
    EXPECT_EQ(exc, ZY_STATE_VM(zy_kbd_exception));
    EXPECT_EQ(zy_test_catch([] { zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }),
              ZY_OBJ_NULL);
}

TEST_F(RtPending, ClearedAndCallbacksOnlyModes) {
    zy_sched_keyboard_interrupt();
    EXPECT_EQ(zy_test_catch([] { zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_ONLY); }),
              ZY_OBJ_NULL);
    // Callbacks-only mode neither raises the interrupt nor discards it.
    EXPECT_TRUE(zy_hal_is_interrupted());
    EXPECT_EQ(
        zy_test_catch([] { zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); }),
        ZY_OBJ_NULL);
    EXPECT_FALSE(zy_hal_is_interrupted());
    EXPECT_EQ(zy_test_catch([] { zy_event_handle_nowait(); }), ZY_OBJ_NULL);
}

TEST_F(RtPending, InterruptResetsTracebackAndStopsPrinting) {
    zy_obj_t kbd = ZY_STATE_VM(zy_kbd_exception);
    // A planted traceback entry makes the reset visible: scheduling must bring the count back to
    // 0.
    zy_obj_exception_add_traceback(kbd, ZY_QSTR_len, 3, 0);
    zy_sched_keyboard_interrupt();
    size_t n;
    size_t *values;
    zy_obj_exception_get_traceback(kbd, &n, &values);
    EXPECT_EQ(n, 0u);
    // Printing stops early while an interrupt is pending.
    EXPECT_EQ(zy_test_print(list({I(1), I(2)})), "");
    zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    EXPECT_EQ(zy_test_print(list({I(1), I(2)})), "[1, 2]");
    EXPECT_EQ(zy_test_catch([] { zy_event_wait_ms(5); }), ZY_OBJ_NULL);
}

static int depth_reached;
// Not a tail call (the pad is read after it), so every level takes a frame.
ZY_NOINLINE static int recurse(int depth) {
    // The volatile pad costs at least 256 bytes a level, so a 64 KiB limit is used up within about
    // 256 levels.
    volatile char pad[256];
    pad[0] = (char)depth;
    depth_reached = depth;
    zy_cstack_check();
    if (depth > 10000000) {
        return 0; // not reached: the guard raises long before
    }
    return recurse(depth + 1) + pad[0];
}

TEST_F(RtPending, StackGuardRaisesBeforeOverflow) {
    // The test moves the stack top and limit, so both are put back before any expectation runs.
    uint8_t *saved_top = ZY_STATE_THREAD(stack_top);
    size_t saved_limit = ZY_STATE_THREAD(stack_limit);
    zy_stack_ctrl_init();
    zy_stack_set_limit(64 * 1024);
    zy_obj_t exc = zy_test_catch([] { recurse(0); });
    ZY_STATE_THREAD(stack_top) = saved_top;
    zy_stack_set_limit(saved_limit);
    EXPECT_EQ(zy_test_exc(exc), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_GT(depth_reached, 10);
}
