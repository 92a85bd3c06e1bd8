// Auto-reload: a trigger stops the running program at once (the reload exception becomes the
// pending exception) while the next run waits until the triggers have been quiet for the settle
// time; suspension bits and the enable switch hold triggers off. Real time is used, with
// margins far wider than the scheduler's jitter.

#include "tests/unit/zytest.h"

#include <thread>

#include "supervisor/port.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/tick.h"

namespace {

class AutoReload : public ZyTest {
  protected:
    void SetUp() override {
        ZyTest::SetUp();
        port_init();
        autoreload_resume(~0u);
        autoreload_enable();
        supervisor_set_run_reason(RUN_REASON_STARTUP);
        ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    }
    void TearDown() override {
        autoreload_resume(~0u);
        autoreload_disable();
        autoreload_reset();
        ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
        ZyTest::TearDown();
    }
};

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(AutoReload, FirstTriggerStopsTheProgramAtOnce) {
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
    EXPECT_EQ(_run_reason, RUN_REASON_AUTO_RELOAD);
    EXPECT_EQ(ZY_STATE_VM(zy_pending_exception), ZY_STATE_VM(zy_reload_exception));
    // The next run waits for the settle time.
    EXPECT_FALSE(autoreload_ready());
    sleep_ms((int)AUTORELOAD_SETTLE_MS + 150);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
}

TEST_F(AutoReload, LaterTriggersMoveTheSettleTimeOnly) {
    autoreload_trigger();
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL; // the program has stopped
    // Three writes 400 ms apart: never ready in between, the program is not stopped again.
    for (int i = 0; i < 2; i++) {
        sleep_ms(400);
        EXPECT_FALSE(autoreload_ready());
        autoreload_trigger();
        EXPECT_EQ(ZY_STATE_VM(zy_pending_exception), ZY_OBJ_NULL);
    }
    sleep_ms(400);
    EXPECT_FALSE(autoreload_ready()); // 400 ms after the last one
    sleep_ms((int)AUTORELOAD_SETTLE_MS);
    EXPECT_TRUE(autoreload_ready());
}

TEST_F(AutoReload, SuspensionAndDisableHoldTriggersOff) {
    // Suspended (the REPL, or the host writing): triggers are ignored.
    for (uint32_t bit : {AUTORELOAD_SUSPEND_REPL, AUTORELOAD_SUSPEND_USB}) {
        autoreload_suspend(bit);
        autoreload_trigger();
        EXPECT_FALSE(autoreload_pending()) << bit;
        autoreload_resume(bit);
    }
    autoreload_disable();
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    EXPECT_EQ(ZY_STATE_VM(zy_pending_exception), ZY_OBJ_NULL);
    EXPECT_FALSE(autoreload_is_enabled());

    // A pending trigger does not become ready while a suspension bit is set, and is once all
    // are cleared again.
    autoreload_enable();
    autoreload_trigger();
    autoreload_suspend(AUTORELOAD_SUSPEND_USB | AUTORELOAD_SUSPEND_REPL);
    sleep_ms((int)AUTORELOAD_SETTLE_MS + 150);
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    EXPECT_TRUE(autoreload_ready());
    // Enabling clears what was pending.
    autoreload_enable();
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(AutoReload, ReloadWithoutAnInterpreterOnlyRecordsTheReason) {
    zy_obj_t reload = ZY_STATE_VM(zy_reload_exception);
    ZY_STATE_VM(zy_reload_exception) = ZY_OBJ_NULL; // between runs
    autoreload_trigger();
    EXPECT_EQ(_run_reason, RUN_REASON_AUTO_RELOAD);
    EXPECT_EQ(ZY_STATE_VM(zy_pending_exception), ZY_OBJ_NULL);
    EXPECT_TRUE(autoreload_pending());
    ZY_STATE_VM(zy_reload_exception) = reload;
}

} // namespace
