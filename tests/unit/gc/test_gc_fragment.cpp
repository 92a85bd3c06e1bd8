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

// A collection runs once the allowance is allocated, although there is room; a collection
// that leaves the heap mostly live makes the next failing allocation grow the heap first.
TEST_F(GcPlacement, CollectionsRunByAllowanceAndAMostlyLiveHeapGrowsFirst) {
    boot(64 * 1024, kBoardPortHeap);
    void **r = roots(1);
    uint32_t before = gc_stats.collections;
    // Short-lived single blocks: the first area has room for all, but not the allowance.
    for (int i = 0; i < 4000; i++) {
        ASSERT_NE(gc_alloc(16, 0), nullptr);
    }
    EXPECT_GT(gc_stats.collections, before);
    EXPECT_EQ(area_count(), 1u);

    // Fill the first area with live data: the collection frees nothing, so the next
    // failing allocation grows without collecting once more.
    r[0] = gc_alloc(60 * 1024, 0);
    ASSERT_NE(r[0], nullptr);
    gc_collect();
    uint32_t after = gc_stats.collections;
    gc_info_t info;
    gc_info(&info);
    ASSERT_NE(gc_alloc(info.max_free * 16 + 16, 0), nullptr);
    EXPECT_EQ(area_count(), 2u);
    EXPECT_EQ(gc_stats.collections, after);
}

} // namespace
} // namespace gctest
