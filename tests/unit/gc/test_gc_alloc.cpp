// Area layout, block allocation, search hints, free, realloc, gc_info and the allocation
// guards (locks, the fail countdown, allocation with no heap).

#include "tests/unit/gc/gc_fixture.h"

#include "supervisor/safe_mode.h"

namespace gctest {
namespace {

using GcAlloc = GcTest;

// 124 comes from (8191 * 8) / 528. Tables and gap take 124 + 1 + 62 + 62 = 249 bytes, and the
// 7936-byte pool is placed against the end of the area, at offset 256, so 7 bytes between them
// stay unused.
TEST_F(GcAlloc, FirstAreaOf8192BytesHasTheDocumentedLayout) {
    zy_state_mem_area_t *a = first_area();
    uint8_t *start = first_area_mem;
    EXPECT_EQ(a->gc_alloc_table_start, start);
    EXPECT_EQ(a->gc_alloc_table_byte_len, 124u);
    EXPECT_EQ(a->gc_finaliser_table_start, start + 124 + 1); // one gap byte
    EXPECT_EQ(a->gc_collect_table_start, start + 125 + 62);
    EXPECT_EQ(a->gc_pool_end, start + 8192);
    EXPECT_EQ(a->gc_pool_start, start + 8192 - 7936);
    EXPECT_EQ(blocks_in(a), 496u);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(ZY_STATE_MEM(area_pool_min), a->gc_pool_start);
    EXPECT_EQ(ZY_STATE_MEM(area_pool_max), a->gc_pool_end);
    EXPECT_EQ(ZY_STATE_MEM(gc_last_free_area), a);
    EXPECT_EQ(ZY_STATE_MEM(gc_auto_collect_enabled), 1);
    EXPECT_TRUE(gc_alloc_possible());

    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, 7936u);
    EXPECT_EQ(info.free, 7936u);
    EXPECT_EQ(info.used, 0u);
    EXPECT_EQ(info.max_free, 496u);
}

TEST_F(GcAlloc, LayoutFollowsTheTableFormulaForOtherSizes) {
    // Tables are zeroed even over dirty memory; odd ends are rounded down to a block boundary.
    for (size_t bytes : {608u, 4096u, 8193u, 16384u, 20007u}) {
        // The running area is torn down first, because its tables live in the memory that is about
        // to be overwritten.
        gc_deinit();
        memset(first_area_mem, 0xA5, bytes);
        boot(bytes);
        zy_state_mem_area_t *a = first_area();
        // One alloc table byte describes 4 blocks at 2 bits each. Those blocks need 64 pool bytes,
        // 1 alloc table byte and half a byte in each bit table, 66 bytes or 528 bits together. The
        // 1 taken from bytes pays for the gap byte.
        size_t atb = ((bytes - 1) * 8) / 528;
        // One bit per block, rounded up to whole bytes.
        size_t ftb = (4 * atb + 7) / 8;
        SCOPED_TRACE(bytes);
        EXPECT_EQ(a->gc_alloc_table_byte_len, atb);
        EXPECT_EQ(a->gc_collect_table_start, first_area_mem + atb + 1 + ftb);
        // For example 8193 gives an end at 8192 and 20007 one at 20000.
        EXPECT_EQ(a->gc_pool_end, first_area_mem + bytes / 16 * 16);
        EXPECT_EQ(a->gc_pool_start, a->gc_pool_end - 64 * atb);
        EXPECT_GE(a->gc_pool_start, a->gc_collect_table_start + ftb);
        // The range covers the alloc table, the gap byte and both bit tables, but not the slack
        // before the pool.
        for (size_t i = 0; i < atb + 1 + 2 * ftb; i++) {
            ASSERT_EQ(first_area_mem[i], 0) << "table byte " << i;
        }
    }
}

TEST_F(GcAlloc, UnalignedEndsNeverLetThePoolOverlapTheTables) {
    // For these sizes the plain table length would put the rounded-down pool over the bit
    // tables; the area gives up one row of blocks instead.
    for (size_t bytes : {136u, 600u, 1000u, 8200u + 5, 12345u}) {
        // With 136 bytes the formula gives 2 table bytes, and a 128-byte pool ending at offset 128
        // would start at 0, on top of the tables. With 1 table byte the pool starts at 64, clear
        // of the 4 bytes of tables and gap.
        boot(bytes);
        zy_state_mem_area_t *a = first_area();
        size_t atb = a->gc_alloc_table_byte_len;
        size_t ftb = (4 * atb + 7) / 8;
        SCOPED_TRACE(bytes);
        // The operands are unsigned, so a table longer than the formula allows would wrap to a
        // huge value and fail here too.
        EXPECT_LE(((bytes - 1) * 8) / 528 - atb, 1u);
        EXPECT_GE(a->gc_pool_start, a->gc_collect_table_start + ftb);
        EXPECT_EQ(a->gc_pool_end, first_area_mem + bytes / 16 * 16);
        // Every block is usable.
        ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
        size_t got = fill_with_garbage();
        // Four blocks per table byte is the whole pool, so a block lost at either end would show
        // up as a smaller count.
        EXPECT_EQ(got, 4 * atb);
    }
}

TEST_F(GcAlloc, RequestsRoundUpToWholeZeroedBlocks) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    EXPECT_EQ(m_malloc(0), nullptr);
    EXPECT_EQ(m_malloc_maybe(0), nullptr);

    struct Case {
        size_t bytes;
        size_t blocks;
    };
    // The sizes sit on both sides of the 16-byte steps. 1000 bytes are 62.5 blocks, hence 63.
    for (Case c : {Case{1, 1}, Case{16, 1}, Case{17, 2}, Case{32, 2}, Case{33, 3}, Case{48, 3},
                   Case{49, 4}, Case{64, 4}, Case{65, 5}, Case{1000, 63}}) {
        void *p = gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
        EXPECT_EQ(kind_at(p), AT_HEAD);
        for (size_t b = 1; b < c.blocks; b++) {
            EXPECT_EQ(kind_at(static_cast<uint8_t *>(p) + 16 * b), AT_TAIL);
        }
        // The slack past the requested size is dirtied as well, since the check below expects
        // zeroes up to the end of the last block.
        memset(p, 0xEE, c.blocks * 16);
        gc_free(p);
        // The same blocks come back, zeroed again.
        uint8_t *q = static_cast<uint8_t *>(gc_alloc(c.bytes, 0));
        // No other allocation is live, so first fit must return to the same address.
        EXPECT_EQ(q, p);
        for (size_t i = 0; i < c.blocks * 16; i++) {
            ASSERT_EQ(q[i], 0) << c.bytes << " byte " << i;
        }
        gc_free(q);
    }
}

TEST_F(GcAlloc, ShortRunsAcrossATableWordGetOneHeadAndTails) {
    // Singles up to block 13 of a table word leave 14 and 15 free before the next word.
    void *p;
    // A 32-bit table word holds 16 two-bit entries. Stopping at block 13 makes the next run start
    // at 14, so 3 blocks cover 14 to 16 and 4 blocks cover 14 to 17, both crossing into the next
    // word.
    do {
        p = gc_alloc(16, 0);
        ASSERT_NE(p, nullptr);
    } while (block_index(p) % 16 != 13);
    for (size_t n : {3u, 4u}) {
        uint8_t *q = static_cast<uint8_t *>(gc_alloc(16 * n, 0));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(block_index(q), block_index(p) + 1) << n;
        EXPECT_EQ(gc_nbytes(q), 16 * n);
        EXPECT_EQ(kind_at(q), AT_HEAD);
        for (size_t b = 1; b < n; b++) {
            EXPECT_EQ(kind_at(q + 16 * b), AT_TAIL) << n << " block " << b;
        }
        // The block just past the run must stay free. A tail written one entry too far would make
        // gc_nbytes report too much and lose a block.
        EXPECT_EQ(kind_at(q + 16 * n), AT_FREE) << n;
        gc_free(q);
        EXPECT_EQ(kind_at(q), AT_FREE);
        EXPECT_EQ(kind_at(q + 16 * (n - 1)), AT_FREE);
    }
}

TEST_F(GcAlloc, FlagsSetTheFinaliserAndCollectBits) {
    struct Case {
        void *(*fn)(size_t);
        bool finaliser;
        bool collect;
    };
    // The collect bit marks contents that are scanned for pointers, so the variants without
    // collect are expected to leave it clear.
    const Case cases[] = {
        {m_malloc, false, true},
        {m_malloc0, false, true},
        {m_malloc_maybe, false, true},
        {m_malloc_without_collect, false, false},
        {m_malloc_maybe_without_collect, false, false},
        {m_malloc_with_finaliser, true, true},
    };
    for (const Case &c : cases) {
        void *p = c.fn(20);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(has_finaliser_bit(p), c.finaliser);
        EXPECT_EQ(has_collect_bit(p), c.collect);
        m_free(p);
        EXPECT_EQ(kind_at(p), AT_FREE);
        EXPECT_FALSE(has_finaliser_bit(p)); // free clears it
    }
    // Here the collect bit has to be asked for. gc_alloc works the other way round: it sets the
    // bit unless GC_ALLOC_FLAG_DO_NOT_COLLECT is passed.
    void *p = m_malloc_helper(20, M_MALLOC_WITH_FINALISER);
    EXPECT_TRUE(has_finaliser_bit(p));
    EXPECT_FALSE(has_collect_bit(p));
    m_free(p);
}

TEST_F(GcAlloc, SingleBlockSearchHintsAdvanceAndFreeLowersThem) {
    zy_state_mem_area_t *a = first_area();
    void *p[6];
    for (int i = 0; i < 6; i++) {
        p[i] = gc_alloc(16, 0);
        EXPECT_EQ(block_index(p[i]), static_cast<size_t>(i)); // first fit, in order
        // The hint is the table byte holding the block after the one just taken: block 2 gives 3 /
        // 4 = 0, block 3 gives 4 / 4 = 1.
        EXPECT_EQ(a->gc_last_free_atb_index, static_cast<size_t>(i + 1) / 4);
        EXPECT_EQ(a->gc_last_used_block, static_cast<size_t>(i));
    }
    // A multi-block allocation neither uses nor moves the hint.
    void *big = gc_alloc(48, 0);
    // The run takes blocks 6 to 8. Had it moved the hint, that would now be 9 / 4 = 2.
    EXPECT_EQ(block_index(big), 6u);
    EXPECT_EQ(a->gc_last_free_atb_index, 1u);
    EXPECT_EQ(a->gc_last_used_block, 8u);

    // Block 1 belongs to table byte 0. Unless the hint drops from 1 to 0, the next single-block
    // search would start at block 4 and miss this hole.
    gc_free(p[1]);
    EXPECT_EQ(a->gc_last_free_atb_index, 0u);
    EXPECT_EQ(gc_alloc(16, 0), p[1]); // the freed hole is found again
}

TEST_F(GcAlloc, FullAreaIsSkippedBySingleBlockSearches) {
    zy_state_mem_area_t *a = first_area();
    // Take the whole port heap so that the heap cannot grow either.
    void *hog = port_malloc(port_heap_get_largest_free_size(), false);
    ASSERT_NE(hog, nullptr);
    fill_with_garbage();
    ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    // A hint equal to the table length is one past the last byte, which leaves a single-block
    // search no entries to look at.
    EXPECT_EQ(a->gc_last_free_atb_index, a->gc_alloc_table_byte_len);
    EXPECT_EQ(area_count(), 1u);
    port_free(hog);
}

TEST_F(GcAlloc, InfoCountsAllocationsAndRuns) {
    void *one = gc_alloc(16, 0);
    void *two = gc_alloc(32, 0);
    void *five = gc_alloc(80, 0);
    void *another_one = gc_alloc(1, 0);
    gc_free(two); // leaves a 2-block hole
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.total, 7936u);
    // The blocks in use are 0, 3 to 7 and 8. The 1-byte request counts as a full block, giving 7 *
    // 16 = 112 bytes.
    EXPECT_EQ(info.used, (1 + 5 + 1) * 16u);
    EXPECT_EQ(info.free, 7936u - info.used);
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 0u);
    EXPECT_EQ(info.max_block, 5u);
    // The allocations reached up to block 8, so the longest free run is the 487 blocks behind
    // them, not the 2-block hole.
    EXPECT_EQ(info.max_free, 496u - 9);
    EXPECT_EQ(info.max_new_split, port_heap_get_largest_free_size());
    (void)one;
    (void)five;
    (void)another_one;
}

TEST_F(GcAlloc, LockedHeapRefusesAllocationAndIgnoresFree) {
    void *p = gc_alloc(16, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_free(p);
    EXPECT_EQ(kind_at(p), AT_HEAD); // a free under an explicit lock is ignored
    // Locks nest: after a second lock, one unlock still leaves the heap locked.
    gc_lock();
    gc_unlock();
    EXPECT_TRUE(gc_is_locked());
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    // This is the first free that takes effect on p, as the one made under the lock left it
    // allocated.
    gc_free(p);
    EXPECT_EQ(kind_at(p), AT_FREE);
}

#if ZYLO_DEBUG_ALLOC_FAIL
TEST_F(GcAlloc, FailCountdownFailsTheNthAllocationOnly) {
    // The third request brings the countdown to 0 and fails. At 0 the countdown is off, so the
    // fourth succeeds.
    gc_debug_fail_countdown = 3;
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_debug_fail_countdown, 0u);
}
#endif

TEST_F(GcAlloc, BetweenRunsNothingCanBeAllocated) {
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_collect(); // harmless without a heap
    // The first area's record stays in the list after teardown, so the count is 1 and not 0.
    EXPECT_EQ(area_count(), 1u);
}

TEST(GcNoHeap, AllocationBeforeAnyHeapResetsIntoSafeMode) {
    // The statement runs in a child process, so wiping the state record does not affect the other
    // tests. Exit code 123 means gc_alloc returned; the predicate accepts any other ending.
    EXPECT_EXIT(
        {
            memset(&zy_state_ctx, 0, sizeof(zy_state_ctx));
            gc_alloc(16, 0);
            _exit(123);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 123); }, "");
}

// ---- realloc ----

using GcRealloc = GcTest;

// 20, 32 and 17 bytes all need 2 blocks, so the resize succeeds even with moving forbidden.
TEST_F(GcRealloc, SameBlockCountKeepsThePointer) {
    void *p = gc_alloc(20, 0);
    EXPECT_EQ(gc_realloc(p, 32, false), p);
    EXPECT_EQ(gc_realloc(p, 17, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
}

TEST_F(GcRealloc, ShrinkFreesTheSurplusInPlace) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(16 * 10, 0));
    // This allocation occupies block 10, right behind p, and shows that freeing the surplus stops
    // at the end of p.
    void *after = gc_alloc(16, 0);
    memset(p, 0x5A, 16 * 10);
    EXPECT_EQ(gc_realloc(p, 16 * 3, false), p);
    EXPECT_EQ(gc_nbytes(p), 48u);
    EXPECT_EQ(p[47], 0x5A);
    for (int b = 3; b < 10; b++) {
        EXPECT_EQ(kind_at(p + 16 * b), AT_FREE);
    }
    EXPECT_EQ(kind_at(after), AT_HEAD);
    // The first freed block is 3, and 3 / 4 = 0. Allocating block 10 had left the hint at 11 / 4 =
    // 2.
    EXPECT_EQ(first_area()->gc_last_free_atb_index, 0u); // lowered to the first freed block
    // The freed tail is reusable.
    EXPECT_EQ(gc_alloc(16 * 7, 0), p + 48);
}

TEST_F(GcRealloc, GrowIntoFollowingFreeBlocksKeepsPointerAndZeroesNewBytes) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, 0));
    uint8_t *hole = static_cast<uint8_t *>(gc_alloc(64, 0));
    void *fence = gc_alloc(16, 0);
    memset(p, 0x11, 32);
    memset(hole, 0x77, 64); // dirty bytes that the grown allocation must not show
    gc_free(hole);
    // p has blocks 0 and 1, the hole 2 to 5 and the fence 6. Growing to 5 blocks takes 2 to 4 and
    // leaves 5 free.
    EXPECT_EQ(gc_realloc(p, 80, false), p);
    EXPECT_EQ(gc_nbytes(p), 80u);
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(p[i], 0x11);
    }
    for (int i = 32; i < 80; i++) {
        ASSERT_EQ(p[i], 0) << i;
    }
    EXPECT_EQ(kind_at(p + 80), AT_FREE);
    // The grown run ends at block 4, below the fence, so the last used block must not be pulled
    // back to it.
    EXPECT_EQ(first_area()->gc_last_used_block, block_index(fence));
    // The last free block before the fence is taken too, then there is no more room in place.
    EXPECT_EQ(gc_realloc(p, 96, false), p);
    EXPECT_EQ(p[90], 0);
    // 112 bytes need a seventh block, which is the fence, and moving is not allowed.
    EXPECT_EQ(gc_realloc(p, 112, false), nullptr);
    EXPECT_EQ(gc_nbytes(p), 96u);
    EXPECT_EQ(kind_at(fence), AT_HEAD);
}

TEST_F(GcRealloc, MoveCopiesAndKeepsFinaliserAndCollectBits) {
    void **r = roots(2);
    for (unsigned flags :
         {0u, unsigned{GC_ALLOC_FLAG_HAS_FINALISER}, unsigned{GC_ALLOC_FLAG_DO_NOT_COLLECT},
          unsigned{GC_ALLOC_FLAG_HAS_FINALISER | GC_ALLOC_FLAG_DO_NOT_COLLECT}}) {
        uint8_t *p = static_cast<uint8_t *>(gc_alloc(32, flags));
        r[0] = p;
        r[1] = gc_alloc(16, 0); // blocks growth in place
        for (int i = 0; i < 32; i++) {
            p[i] = static_cast<uint8_t>(i + 1);
        }
        // The first word stays 0 so that no finaliser would ever be called for this record.
        memset(p, 0, sizeof(void *));
        // 100 bytes round up to 7 blocks, or 112 bytes, and the bytes after the 32 copied ones
        // must read as zero up to that end.
        uint8_t *q = static_cast<uint8_t *>(gc_realloc(p, 100, true));
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);
        EXPECT_EQ(kind_at(p), AT_FREE);
        EXPECT_EQ(gc_nbytes(q), 112u);
        for (int i = sizeof(void *); i < 32; i++) {
            ASSERT_EQ(q[i], i + 1);
        }
        for (int i = 32; i < 112; i++) {
            ASSERT_EQ(q[i], 0);
        }
        // The new allocation must take over both properties: a lost finaliser bit would skip the
        // finaliser, and a lost collect bit would let the collector free what the contents point
        // to.
        EXPECT_EQ(has_finaliser_bit(q), (flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0) << flags;
        EXPECT_EQ(has_collect_bit(q), (flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) == 0) << flags;
        gc_free(q);
        gc_free(r[1]);
        r[0] = r[1] = nullptr;
    }
}

TEST_F(GcRealloc, NoMoveAllowedOrNoRoomReturnsNullAndKeepsTheOriginal) {
    void **r = roots(2);
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(16, 0));
    // The root keeps p alive if a failing request below triggers a collection.
    r[0] = p;
    r[1] = gc_alloc(16, 0);
    p[5] = 42;
    EXPECT_EQ(gc_realloc(p, 64, false), nullptr);
    EXPECT_EQ(m_realloc_maybe(p, 64, false), nullptr);
    EXPECT_EQ(gc_realloc(p, 1u << 24, true), nullptr); // more than the port heap can give
    EXPECT_EQ(kind_at(p), AT_HEAD);
    EXPECT_EQ(gc_nbytes(p), 16u);
    EXPECT_EQ(p[5], 42);
}

TEST_F(GcRealloc, HugeSizesFailWithoutTouchingTheAllocation) {
    void **r = roots(1);
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(48, 0));
    r[0] = p;
    p[0] = 9;
    // Rounding up by adding 15 would wrap for the first two sizes and look like 0 blocks. SIZE_MAX
    // - 15 is the largest size that does not wrap, and SIZE_MAX / 2 is simply too big.
    for (size_t huge : {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX - 15, SIZE_MAX / 2}) {
        EXPECT_EQ(gc_realloc(p, huge, true), nullptr) << huge;
        EXPECT_EQ(gc_alloc(huge, 0), nullptr) << huge;
        EXPECT_EQ(gc_nbytes(p), 48u);
        EXPECT_EQ(p[0], 9);
    }
    // The failed requests must not leave a new area behind.
    EXPECT_EQ(area_count(), 1u);
}

TEST_F(GcRealloc, NullAndZeroSizeActAsAllocAndFree) {
    void *p = gc_realloc(nullptr, 40, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gc_nbytes(p), 48u);
    // Realloc of null behaves like gc_alloc with no flags, so the contents are scanned.
    EXPECT_TRUE(has_collect_bit(p));
    EXPECT_EQ(gc_realloc(p, 0, true), nullptr);
    EXPECT_EQ(kind_at(p), AT_FREE);
    EXPECT_EQ(m_realloc(nullptr, 0), nullptr);
}

} // namespace
} // namespace gctest
