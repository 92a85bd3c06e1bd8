// Pieces of the buses that Python cannot reach directly: the UART's ring buffer, buffer bounds,
// the time line the simulated controllers and devices share, and serial frame timing.

#include <gtest/gtest.h>

#include <vector>

#include "ports/host/host_bus.h"
#include "ports/host/host_irq.h"
#include "ports/host/host_lines.h"
#include "py/ringbuf.h"
#include "shared-bindings/util.h"
#include "tests/unit/zytest.h"

namespace {

class RingBuf : public ZyTest {};

TEST_F(RingBuf, HoldsExactlyItsSizeAndWraps) {
    ringbuf_t r;
    ringbuf_alloc(&r, 4);
    EXPECT_EQ(ringbuf_get(&r), -1);
    for (int round = 0; round < 3; round++) {
        // Every byte of the storage is used, and the positions wrap each round.
        for (uint8_t c = 1; c <= 4; c++) {
            EXPECT_EQ(ringbuf_put(&r, (uint8_t)(c + round)), 0);
        }
        EXPECT_EQ(ringbuf_put(&r, 99), -1);
        EXPECT_EQ(ringbuf_num_filled(&r), 4u);
        EXPECT_EQ(ringbuf_num_empty(&r), 0u);
        EXPECT_EQ(ringbuf_get(&r), 1 + round);
        EXPECT_EQ(ringbuf_put(&r, 50), 0);
        uint8_t out[8];
        ASSERT_EQ(ringbuf_get_n(&r, out, 8), 4u);
        EXPECT_EQ(out[0], 2 + round);
        EXPECT_EQ(out[3], 50);
    }
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ringbuf_put_n(&r, data, 6), 4u);
    ringbuf_clear(&r);
    EXPECT_EQ(ringbuf_num_filled(&r), 0u);
    ringbuf_deinit(&r);
    EXPECT_EQ(ringbuf_put(&r, 1), -1); // no storage: takes nothing
}

TEST(BufferBounds, SlicesCountFromEitherEnd) {
    struct {
        int32_t start, end;
        size_t len;
        int32_t want_start;
        size_t want_len;
    } cases[] = {
        {0, 2147483647, 4, 0, 4},  // the defaults: everything
        {-2, 2147483647, 4, 2, 2}, // the last two
        {1, 100, 4, 1, 3},         // end clamped to the length
        {3, 1, 4, 3, 0},           // end before start: nothing
        {0, -1, 4, 0, 3},          // a negative end counts from the end
        {-10, 2, 4, 0, 2},         // a start before the beginning is the beginning
        {5, 9, 4, 5, 0},           // past the end: nothing
        {0, -9, 4, 0, 0},
    };
    for (const auto &c : cases) {
        int32_t start = c.start;
        size_t len = c.len;
        normalize_buffer_bounds(&start, c.end, &len);
        EXPECT_EQ(start, c.want_start) << c.start << ":" << c.end;
        EXPECT_EQ(len, c.want_len) << c.start << ":" << c.end;
    }
}

// ---- the time line ----

std::vector<int> ran;
std::vector<uint64_t> ran_at;

void record(void *ctx, uint64_t t) {
    ran.push_back((int)(intptr_t)ctx);
    ran_at.push_back(t);
}

void record_and_queue(void *ctx, uint64_t t) {
    record(ctx, t);
    host_line_at(t, record, reinterpret_cast<void *>(intptr_t(100)));
}

class TimeLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ran.clear();
        ran_at.clear();
        host_gpio_lock();
    }
    void TearDown() override { host_gpio_unlock(); }
};

TEST_F(TimeLine, EventsRunInTimeOrderAndQueueOrderWithinATime) {
    uint64_t base = host_lines_now();
    host_line_at(base + 3000, record, reinterpret_cast<void *>(3));
    host_line_at(base + 1000, record, reinterpret_cast<void *>(1));
    host_line_at(base + 2000, record, reinterpret_cast<void *>(21));
    host_line_at(base + 2000, record, reinterpret_cast<void *>(22));
    host_line_at(base + 2000, record_and_queue, reinterpret_cast<void *>(23));
    host_line_at(base + 500000000, record, reinterpret_cast<void *>(9)); // far in the future
    while (host_now_ns() < base + 10000) {
    }
    host_lines_advance();
    EXPECT_EQ(ran, (std::vector<int>{1, 21, 22, 23, 100, 3}));
    // Each ran at its own time, not at the time the round ran.
    EXPECT_EQ(ran_at, (std::vector<uint64_t>{base + 1000, base + 2000, base + 2000, base + 2000,
                                             base + 2000, base + 3000}));
    EXPECT_GE(host_lines_now(), base + 10000);
    host_line_cancel(reinterpret_cast<void *>(9));
}

TEST_F(TimeLine, CancelDropsOnlyThatContextsEvents) {
    uint64_t base = host_lines_now();
    for (int k = 0; k < 10; k++) {
        host_line_at(base + 100 * (uint64_t)k, record, reinterpret_cast<void *>(intptr_t(k % 2)));
    }
    host_line_cancel(reinterpret_cast<void *>(intptr_t(1)));
    while (host_now_ns() < base + 2000) {
    }
    host_lines_advance();
    EXPECT_EQ(ran, (std::vector<int>{0, 0, 0, 0, 0}));
    for (size_t k = 1; k < ran_at.size(); k++) {
        EXPECT_EQ(ran_at[k] - ran_at[k - 1], 200u);
    }
}

TEST(SerialFrames, LastTheirBitsAtTheBaudRate) {
    struct {
        host_uart_format_t f;
        uint64_t ns;
        const char *text;
    } cases[] = {
        {{9600, 8, 0, 1}, 10ull * 1000000000 / 9600, "9600 8N1"},
        {{115200, 8, 1, 2}, 12ull * 1000000000 / 115200, "115200 8E2"},
        {{921600, 5, 2, 1}, 8ull * 1000000000 / 921600, "921600 5O1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(host_uart_frame_ns(c.f), c.ns) << c.text;
        char text[32];
        host_uart_format_text(c.f, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
}

} // namespace
