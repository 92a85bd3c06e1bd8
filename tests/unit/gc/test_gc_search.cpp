// The first-fit search against a block-by-block model of it: over random mixes of allocations,
// frees, shrinking reallocations and collections, across several areas and with search hints at
// every byte offset, gc_alloc must pick exactly the blocks the plain scan of the allocation
// tables picks.

#include "tests/unit/gc/gc_fixture.h"

#include <random>
#include <utility>
#include <vector>

namespace gctest {
namespace {

using GcSearch = GcTest;

inline unsigned model_kind(const zy_state_mem_area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

// The plain scan: from gc_last_free_area, each area from its hint byte, count consecutive free
// blocks (from zero in each area) and stop when the count reaches n.
std::pair<const zy_state_mem_area_t *, size_t> model_first_fit(size_t n) {
    for (const zy_state_mem_area_t *a = ZY_STATE_MEM(gc_last_free_area); a != nullptr;
         a = a->next) {
        size_t run = 0;
        for (size_t b = a->gc_last_free_atb_index * 4; b < blocks_in(a); b++) {
            run = model_kind(a, b) == AT_FREE ? run + 1 : 0;
            if (run == n) {
                return {a, b + 1 - n};
            }
        }
    }
    return {nullptr, 0};
}

TEST_F(GcSearch, ChoosesTheSameBlocksAsABlockByBlockScan) {
    // 20007 bytes gives a table of 303 bytes, so its last table word is a partial one.
    for (size_t heap : {8192u, 20007u}) {
        SCOPED_TRACE(heap);
        boot(heap);
        std::mt19937 rng(1234 + static_cast<unsigned>(heap));
        // Live allocations sit in root slots, so collections keep them; dropping one from the
        // slots makes it garbage for the next collection.
        constexpr size_t kSlots = 1500;
        void **slots = roots(kSlots);
        size_t n_live = 0;
        size_t checked = 0;
        for (int step = 0; step < 30000; step++) {
            unsigned r = rng() % 100;
            if (r < 30 && n_live != 0) {
                size_t k = rng() % n_live;
                if (r < 20) {
                    gc_free(slots[k]);
                } else if (r < 25) {
                    // Shrinking in place frees the tail blocks.
                    size_t blocks = gc_nbytes(slots[k]) / 16;
                    if (blocks > 1) {
                        ASSERT_EQ(gc_realloc(slots[k], (blocks - 1) * 16, false), slots[k]);
                        continue;
                    }
                }
                slots[k] = slots[--n_live];
                slots[n_live] = nullptr;
                continue;
            }
            if (r < 32) {
                gc_collect();
                continue;
            }
            if (n_live == kSlots) {
                continue;
            }
            // Mostly small requests, sometimes runs that span several table words.
            size_t n = r < 85 ? 1 + rng() % 4 : 1 + rng() % 40;
            if (r % 7 == 0) {
                // Any hint at or before the first free byte of the area is a valid start.
                zy_state_mem_area_t *a = ZY_STATE_MEM(gc_last_free_area);
                size_t limit = a->gc_alloc_table_byte_len;
                for (size_t b = 0; b < blocks_in(a); b++) {
                    if (model_kind(a, b) == AT_FREE) {
                        limit = b / 4;
                        break;
                    }
                }
                a->gc_last_free_atb_index = rng() % (limit + 1);
            }
            auto want = model_first_fit(n);
            void *p = gc_alloc(n * 16, 0);
            ASSERT_NE(p, nullptr);
            if (want.first != nullptr) {
                ASSERT_EQ(area_of(p), want.first) << "step " << step << " n " << n;
                ASSERT_EQ(block_index(p), want.second) << "step " << step << " n " << n;
                checked++;
            }
            slots[n_live++] = p;
        }
        EXPECT_GT(checked, 5000u);
        EXPECT_GT(area_count(), 1u);
    }
}

} // namespace
} // namespace gctest
