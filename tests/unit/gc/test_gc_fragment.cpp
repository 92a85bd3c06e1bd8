// When collections run: long-lived small objects must not be spread over the whole heap by the
// short-lived ones allocated between collections, and a heap that is mostly live grows instead
// of being collected again.

#include "tests/unit/gc/gc_fixture.h"

namespace gctest {
namespace {

using GcPlacement = GcTest;

constexpr size_t kBoardPortHeap = 989520;

// A one-block record that keeps the previous one alive: a chain of long-lived small objects
// held by one root.
struct Keeper {
    Keeper *prev;
    uintptr_t tag;
    uintptr_t pad[2];
};
static_assert(sizeof(Keeper) == 16);

// The word count's pattern: many cycles in each of which short-lived objects of one to four
// blocks are made and dropped, a few small records are kept for good, and a table that grows
// like a dictionary's is replaced by one half as big again (the old one dropped after the copy).
// Live data stays under a quarter of the heap the board can have, so every request must be met.
TEST_F(GcPlacement, LongLivedSmallBlocksAndAGrowingTableDoNotFragmentTheHeap) {
    boot(8192, kBoardPortHeap);
    void **r = roots(3); // 0: the keepers' chain, 1: the table, 2: a short-lived object
    size_t table_bytes = 1024;
    size_t n_keepers = 0;
    size_t heap_bytes = 0;
    size_t max_live = 0;
    uint32_t seed = 12345;
    for (int cycle = 0; cycle < 400; cycle++) {
        SCOPED_TRACE(cycle);
        for (int k = 0; k < 2500; k++) {
            seed = seed * 1103515245u + 12345u;
            size_t blocks = 1 + (seed >> 16) % 4;
            r[2] = gc_alloc(blocks * 16, 0);
            ASSERT_NE(r[2], nullptr);
            if (k % 160 == 0 && n_keepers < 6000) {
                auto *keep = static_cast<Keeper *>(gc_alloc(sizeof(Keeper), 0));
                ASSERT_NE(keep, nullptr);
                keep->prev = static_cast<Keeper *>(r[0]);
                keep->tag = n_keepers++;
                r[0] = keep;
            }
        }
        if (cycle % 6 == 0) {
            table_bytes = table_bytes * 3 / 2;
            if (table_bytes > 64 * 1024) {
                table_bytes = 1024; // a new table starts; the old one goes
                r[1] = nullptr;
            }
            void *table = gc_alloc(table_bytes, 0);
            ASSERT_NE(table, nullptr) << "table of " << table_bytes << " bytes";
            r[1] = table;
        }
        gc_info_t info;
        gc_info(&info);
        heap_bytes = info.total > heap_bytes ? info.total : heap_bytes;
        size_t live = n_keepers * 16 + table_bytes;
        max_live = live > max_live ? live : max_live;
    }
    EXPECT_LT(max_live * 4, kBoardPortHeap);
    EXPECT_GE(n_keepers, 6000u);
    // The chain is intact.
    size_t n = 0;
    for (auto *k = static_cast<Keeper *>(r[0]); k != nullptr; k = k->prev) {
        ASSERT_EQ(k->tag, n_keepers - 1 - n);
        n++;
    }
    EXPECT_EQ(n, n_keepers);
}

// A heap with little live data grows to about the allowance instead of being collected each
// time its few kilobytes fill, and is then collected once per allowance allocated, though the
// heap has room; a collection that leaves the heap mostly live makes the next failing
// allocation grow the heap first.
TEST_F(GcPlacement, CollectionsRunByAllowanceAndAMostlyLiveHeapGrowsFirst) {
    boot(8192, kBoardPortHeap);
    void **r = roots(64);
    const size_t allowance = ZYLO_GC_ALLOWANCE_MIN;
    uint32_t before = gc_stats.collections;
    // Short-lived single blocks, 6 allowances' worth.
    for (size_t i = 0; i < 6 * allowance / 16; i++) {
        ASSERT_NE(gc_alloc(16, 0), nullptr);
    }
    uint32_t n = gc_stats.collections - before;
    EXPECT_GE(n, 5u);
    EXPECT_LE(n, 8u);
    gc_info_t info;
    gc_info(&info);
    EXPECT_GE(info.total, allowance);
    EXPECT_LT(info.total, 2 * allowance + 8192);

    // Live data fills the heap: the collection frees nothing, so the next failing allocation
    // grows without collecting once more.
    gc_collect();
    for (size_t k = 0; k < 64; k++) {
        gc_info(&info);
        if (info.max_free == 0) {
            break;
        }
        r[k] = gc_alloc(info.max_free * 16, 0);
        ASSERT_NE(r[k], nullptr);
    }
    size_t areas = area_count();
    gc_collect();
    uint32_t after = gc_stats.collections;
    gc_info(&info);
    ASSERT_EQ(info.free, 0u);
    ASSERT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(area_count(), areas + 1);
    EXPECT_EQ(gc_stats.collections, after);
}

} // namespace
} // namespace gctest
