// The host port heap: the board's size by default, the allocator's answers through the port API.

#include "supervisor/port_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Checks the host's port heap through its port functions: the region has the size that was set,
// one allocation can take the whole largest free size, and frees give it back. Size and heap are
// global state, and a new size is set before port_heap_init, so the fixture does both around each
// test. The size is the distance between two addresses, 989520 bytes.
constexpr size_t BOARD_HEAP = 0x200F9C00 - 0x200082B0;

struct port_heap_fixture : ::testing::Test {
    void SetUp() override {
        port_heap_set_size(BOARD_HEAP);
        port_heap_init();
    }
    void TearDown() override {
        port_heap_set_size(BOARD_HEAP);
        port_heap_init();
    }
};

TEST_F(port_heap_fixture, DefaultRegionIsTheBoardsAndAlmostAllUsable) {
    auto *bottom = static_cast<uint8_t *>(port_heap_get_bottom());
    auto *top = static_cast<uint8_t *>(port_heap_get_top());
    EXPECT_EQ(size_t(top - bottom), BOARD_HEAP);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bottom) % 16, 0u);

    size_t largest = port_heap_get_largest_free_size();
    EXPECT_LE(largest, BOARD_HEAP);
    // The allocator's own records lie inside the region, and may cost less than 4 KiB of it.
    EXPECT_GT(largest, BOARD_HEAP - 4096);

    // The collector sizes a new area by the largest free size and then asks for exactly that.
    EXPECT_EQ(port_malloc(largest + 1, false), nullptr);
    auto *all = static_cast<uint8_t *>(port_malloc(largest, false));
    ASSERT_NE(all, nullptr);
    EXPECT_GE(all, bottom);
    EXPECT_LE(all + largest, top);
    memset(all, 0xEE, largest);
    // One block now holds all the room, so the 16-byte request below must fail too.
    EXPECT_EQ(port_heap_get_largest_free_size(), 0u);
    EXPECT_EQ(port_malloc(16, true), nullptr);
    port_free(all);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST_F(port_heap_fixture, AllocationsAndFrees) {
    size_t initial = port_heap_get_largest_free_size();
    void *stack = port_malloc(2048, false);
    void *area = port_malloc(8192, false);
    ASSERT_NE(stack, nullptr);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 16, 0u);
    // An upper bound, not an equality, because block headers and rounding take room as well.
    EXPECT_LE(port_heap_get_largest_free_size(), initial - 2048 - 8192);
    EXPECT_EQ(port_malloc(0, false), nullptr);
    port_free(nullptr);
    int local;
    port_free(&local); // not ours: ignored
    port_free(stack);
    port_free(area);
    // Reached only if the two freed blocks merge again with the free room after them.
    EXPECT_EQ(port_heap_get_largest_free_size(), initial);
}

TEST_F(port_heap_fixture, SizeCanBeChangedBeforeInit) {
    size_t board_largest = port_heap_get_largest_free_size();
    // 64 KiB and 16 MiB, one smaller and one larger than the board's heap.
    for (size_t bytes : {size_t(64) << 10, size_t(16) << 20}) {
        port_heap_set_size(bytes);
        port_heap_init();
        auto *bottom = static_cast<uint8_t *>(port_heap_get_bottom());
        EXPECT_EQ(size_t(static_cast<uint8_t *>(port_heap_get_top()) - bottom), bytes);
        size_t largest = port_heap_get_largest_free_size();
        EXPECT_LE(largest, bytes);
        EXPECT_GT(largest, bytes - 4096);
        EXPECT_NE(largest, board_largest);
        void *p = port_malloc(largest, false);
        ASSERT_NE(p, nullptr);
        memset(p, 1, largest);
        port_free(p);
    }
    // Re-initialising drops everything and restores the board's heap.
    port_heap_set_size(BOARD_HEAP);
    port_heap_init();
    EXPECT_EQ(port_heap_get_largest_free_size(), board_largest);
}

} // namespace
