// The supervisor's small services: the background-callback queue, the tick clock and delays,
// and the saved word that carries a safe-mode request across a reset.

#include "tests/unit/zytest.h"

#include <chrono>
#include <thread>

#include "supervisor/port.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

class Supervisor : public ZyTest {
  protected:
    void SetUp() override {
        ZyTest::SetUp();
        port_init();
        background_callback_run_all(); // start from an empty queue
    }
};

struct counter_t {
    int runs = 0;
    background_callback_t *self = nullptr; // re-queued by the callback when set
};

void count_run(void *data) {
    counter_t *c = static_cast<counter_t *>(data);
    c->runs++;
    if (c->self != nullptr) {
        background_callback_add_core(c->self);
    }
}

TEST_F(Supervisor, QueueRunsEachRecordOncePerRound) {
    counter_t a, b;
    background_callback_t cb_a = {}, cb_b = {};
    background_callback_add(&cb_a, count_run, &a);
    background_callback_add(&cb_a, count_run, &a); // already queued: no second run
    background_callback_add(&cb_b, count_run, &b);
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    EXPECT_FALSE(background_callback_pending());

    // A callback that queues itself runs again in the next round, not in the same one.
    a.self = &cb_a;
    background_callback_add(&cb_a, count_run, &a);
    background_callback_run_all();
    EXPECT_EQ(a.runs, 2);
    EXPECT_TRUE(background_callback_pending());
    a.self = nullptr;
    background_callback_run_all();
    EXPECT_EQ(a.runs, 3);
    EXPECT_FALSE(background_callback_pending());
}

TEST_F(Supervisor, ResetDropsRecordsThatLiveOnTheHeap) {
    static counter_t kept_data;
    kept_data.runs = 0;
    static background_callback_t kept = {};
    background_callback_t *on_heap = static_cast<background_callback_t *>(
        m_malloc(sizeof(background_callback_t)));
    *on_heap = {};
    background_callback_t with_heap_data = {};
    void *heap_data = m_malloc(16);
    background_callback_add(on_heap, count_run, &kept_data);
    background_callback_add(&kept, count_run, &kept_data);
    background_callback_add(&with_heap_data, count_run, heap_data);
    background_callback_reset();
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(kept_data.runs, 1); // only the static record with static data survived
}

TEST_F(Supervisor, TicksCountFromTheRealTimeClock) {
    uint8_t sub = 0;
    uint64_t t0 = port_get_raw_ticks(&sub);
    EXPECT_EQ(sub % 8, 0);
    EXPECT_LT(sub, 32);
    uint64_t ms0 = supervisor_ticks_ms64();
    EXPECT_GE(ms0 + 1, t0 * 1000 / 1024);
    zy_hal_delay_ms(30);
    // The delay lasted at least its time; the clock moved with it.
    EXPECT_GE(supervisor_ticks_ms64() - ms0, 29u);
    EXPECT_EQ(supervisor_ticks_ms32(), (uint32_t)supervisor_ticks_ms64());
}

TEST_F(Supervisor, DelayStopsForAPendingInterrupt) {
    auto start = std::chrono::steady_clock::now();
    zy_hal_delay_ms(0);
    std::thread ctrl_c([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zy_sched_keyboard_interrupt();
    });
    zy_hal_delay_ms(20000);
    ctrl_c.join();
    EXPECT_TRUE(zy_hal_is_interrupted());
    // Far below the 20 s asked for: the delay ended at the interrupt, not at its time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
}

TEST_F(Supervisor, SavedWordCarriesASafeModeRequest) {
    safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    uint32_t requested = port_get_saved_word();
    EXPECT_EQ((requested >> 8) & 0xFF, (uint32_t)SAFE_MODE_PROGRAMMATIC);
    // The next boot takes the reason and leaves only the guard behind.
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_PROGRAMMATIC);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_PROGRAMMATIC);
    uint32_t after = port_get_saved_word();
    EXPECT_EQ((after >> 8) & 0xFF, 0u);
    EXPECT_EQ(after & 0xFF0000FFu, requested & 0xFF0000FFu);
    // A normal start-up window leaves the saved word as it found it.
    port_set_saved_word(0x12345678u);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_EQ(port_get_saved_word(), 0x12345678u);
    set_safe_mode(SAFE_MODE_NONE);
}

} // namespace
