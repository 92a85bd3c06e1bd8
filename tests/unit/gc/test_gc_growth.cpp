// Growing the heap with areas from the port heap, and giving them back when a collection
// leaves them empty.

#include <vector>

#include "tests/unit/gc/gc_fixture.h"

namespace gctest {
namespace {

using GcGrowth = GcTest;

// Bytes the port heap handed out for a grown area: its record sits at the block's start and
// its pool ends at the block's end.
size_t extent_of(const zy_state_mem_area_t *a) {
    return static_cast<size_t>(a->gc_pool_end - reinterpret_cast<const uint8_t *>(a));
}

TEST_F(GcGrowth, WithAutoCollectDisabledAFailingAllocationGrowsWithoutCollecting) {
    size_t n = fill_with_garbage();
    ASSERT_EQ(n, 496u);
    void *some_garbage = first_area()->gc_pool_start;
    ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *p = gc_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(area_count(), 2u);
    EXPECT_EQ(area_of(p), first_area()->next);
    EXPECT_EQ(kind_at(some_garbage), AT_HEAD); // nothing was collected
    EXPECT_EQ(ZY_STATE_MEM(area_pool_min),
              std::min(first_area()->gc_pool_start, first_area()->next->gc_pool_start));
    EXPECT_EQ(ZY_STATE_MEM(area_pool_max),
              std::max(first_area()->gc_pool_end, first_area()->next->gc_pool_end));
}

TEST_F(GcGrowth, WithAutoCollectEnabledAFailingAllocationCollectsFirst) {
    fill_with_garbage();
    void *p = gc_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(block_index(p), 0u);
}

TEST_F(GcGrowth, NewAreaDoublesTheHeapWithinWhatThePortHeapHas) {
    // A first area of 8464 bytes holds exactly 512 blocks.
    struct Case {
        size_t request_bytes; // the allocation that fails in the full first area
        size_t leave_free;    // port-heap bytes left available (0: the whole port heap)
    };
    const Case cases[] = {
        {16, 0},       // doubling: size(512)
        {16 * 600, 0}, // the request needs more than doubling gives: size(600)
        {16, 3000},    // the port heap has less than size(512): all of it
        {16 * 100, 0}, // a big request that still fits the doubled size
    };
    for (const Case &c : cases) {
        boot(8464);
        ASSERT_EQ(blocks_in(first_area()), 512u);
        void *hog = nullptr;
        if (c.leave_free != 0) {
            hog = port_malloc(port_heap_get_largest_free_size() - c.leave_free, false);
            ASSERT_NE(hog, nullptr);
        }
        size_t avail = port_heap_get_largest_free_size();
        fill_with_garbage();
        ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
        void *p = gc_alloc(c.request_bytes, 0);
        ASSERT_NE(p, nullptr) << c.request_bytes;
        zy_state_mem_area_t *grown = first_area()->next;
        ASSERT_NE(grown, nullptr);
        size_t needed = area_size_for((c.request_bytes + 15) / 16);
        size_t want = std::min(std::max(area_size_for(512), needed), avail);
        EXPECT_EQ(extent_of(grown), want & ~size_t{15}) << c.request_bytes << "/" << c.leave_free;
        EXPECT_GE(blocks_in(grown), (c.request_bytes + 15) / 16);
        if (c.leave_free == 0 && c.request_bytes <= 16 * 512) {
            EXPECT_EQ(blocks_in(grown), 512u);
        }
        gc_deinit();
        port_free(hog);
    }
}

TEST_F(GcGrowth, NoRoomInThePortHeapFailsAfterOneCollection) {
    void **r = roots(1);
    void *hog = port_malloc(port_heap_get_largest_free_size(), false);
    ASSERT_NE(hog, nullptr);
    // Live data fills the first area, so the collection cannot help either.
    r[0] = gc_alloc(7936, 0);
    ASSERT_NE(r[0], nullptr);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(area_count(), 1u);
    port_free(hog);
}

TEST_F(GcGrowth, EmptiedGrownAreasGoBackButTheFirstAreaStays) {
    void **r = roots(3);
    size_t port_free_before = port_heap_get_largest_free_size();
    r[0] = gc_alloc(7936, 0); // the whole first area
    r[1] = gc_alloc(4000, 0); // area 2
    ASSERT_EQ(area_count(), 2u);
    r[2] = gc_alloc(30000, 0); // area 3
    ASSERT_EQ(area_count(), 3u);
    EXPECT_EQ(area_of(r[1]), first_area()->next);
    EXPECT_EQ(area_of(r[2]), first_area()->next->next);
    EXPECT_LT(port_heap_get_largest_free_size(), port_free_before);

    // Emptying the middle area unlinks just that one.
    void *third = r[2];
    r[1] = nullptr;
    gc_collect();
    ASSERT_EQ(area_count(), 2u);
    EXPECT_EQ(area_of(third), first_area()->next);
    EXPECT_EQ(kind_at(third), AT_HEAD);

    r[0] = r[2] = nullptr;
    gc_collect();
    EXPECT_EQ(area_count(), 1u);
    EXPECT_TRUE(gc_alloc_possible());
    EXPECT_EQ(ZY_STATE_MEM(area_pool_min), first_area()->gc_pool_start);
    EXPECT_EQ(ZY_STATE_MEM(area_pool_max), first_area()->gc_pool_end);
    EXPECT_EQ(port_heap_get_largest_free_size(), port_free_before);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 0u);
    EXPECT_EQ(info.total, 7936u);
    // The empty first area is still usable.
    EXPECT_EQ(block_index(gc_alloc(16, 0)), 0u);
}

TEST_F(GcGrowth, TeardownReturnsEveryGrownArea) {
    size_t port_free_before = port_heap_get_largest_free_size();
    void **r = roots(2);
    r[0] = gc_alloc(7000, 0);
    r[1] = gc_alloc(7000, 0);
    ASSERT_EQ(area_count(), 2u);
    gc_deinit();
    EXPECT_EQ(port_heap_get_largest_free_size(), port_free_before);
    EXPECT_EQ(first_area()->next, nullptr);
}

// With more areas than the collector keeps in its lookup table, pointers into every area are
// still found: a chain of objects running through all areas survives a collection, garbage
// next to each link goes, and each link can be sized and freed.
TEST_F(GcGrowth, PointersIntoEachOfManyAreasAreFound) {
    boot(1024, 8 << 20);
    ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
    void **root = roots(1);
    std::vector<void **> kept;   // the first object of each area, chained in area order
    std::vector<void *> dropped; // an unreferenced object next to each kept one
    while (area_count() < 12) {
        size_t n = area_count();
        auto *p = static_cast<void **>(gc_alloc(16, 0));
        ASSERT_NE(p, nullptr);
        if (kept.empty() || area_count() != n) {
            if (kept.empty()) {
                *root = p;
            } else {
                *kept.back() = p;
            }
            kept.push_back(p);
            dropped.push_back(gc_alloc(16, 0));
            ASSERT_EQ(area_of(dropped.back()), area_of(p));
        }
    }
    ZY_STATE_MEM(gc_auto_collect_enabled) = 1;
    gc_collect();
    ASSERT_EQ(area_count(), 12u);
    for (size_t i = 0; i < kept.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kind_at(kept[i]), AT_HEAD);
        EXPECT_EQ(kind_at(dropped[i]), AT_FREE);
        EXPECT_TRUE(gc_ptr_on_heap(kept[i]));
        EXPECT_EQ(gc_nbytes(kept[i]), 16u);
    }
    // Freeing the last link leaves its area empty; the next collection returns it.
    *kept[kept.size() - 2] = nullptr;
    gc_free(kept.back());
    EXPECT_EQ(kind_at(kept.back()), AT_FREE);
    gc_collect();
    EXPECT_EQ(area_count(), 11u);
    EXPECT_FALSE(gc_ptr_on_heap(kept.back()));
    EXPECT_EQ(gc_nbytes(kept[0]), 16u);
}

} // namespace
} // namespace gctest
