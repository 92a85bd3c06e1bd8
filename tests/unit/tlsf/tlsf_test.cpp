// The two-level segregated-fit allocator: direct cases and a randomised run against a model.

#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sys/mman.h>
#include <vector>

namespace {

struct block_info {
    uintptr_t ptr;
    size_t size;
    bool used;
};

std::vector<block_info> blocks_of(const zy_tlsf_t *ctl) {
    std::vector<block_info> out;
    zy_tlsf_walk(
        ctl,
        [](void *ptr, size_t size, bool used, void *user) {
            static_cast<std::vector<block_info> *>(user)->push_back(
                {reinterpret_cast<uintptr_t>(ptr), size, used});
        },
        &out);
    return out;
}

// A region with room to spare on both sides, so writes outside it would be seen.
struct pool_fixture : ::testing::Test {
    static constexpr size_t REGION = 64 * 1024;
    static constexpr size_t GUARD = 64;
    alignas(16) uint8_t raw[REGION + 2 * GUARD];
    zy_tlsf_t *ctl = nullptr;

    void SetUp() override { memset(raw, 0xA5, sizeof(raw)); }
    void make(size_t offset = 0, size_t bytes = REGION) {
        memset(raw, 0xA5, sizeof(raw));
        ctl = zy_tlsf_create(raw + GUARD + offset, bytes);
        ASSERT_NE(ctl, nullptr);
        ASSERT_TRUE(zy_tlsf_check(ctl));
    }
    void TearDown() override {
        for (size_t i = 0; i < GUARD; ++i) {
            ASSERT_EQ(raw[i], 0xA5) << "write below the region";
            ASSERT_EQ(raw[sizeof(raw) - 1 - i], 0xA5) << "write above the region";
        }
    }
    bool inside(const void *p, size_t n) const {
        auto a = reinterpret_cast<uintptr_t>(p);
        auto lo = reinterpret_cast<uintptr_t>(raw + GUARD);
        return a >= lo && a + n <= lo + REGION;
    }
};

// malloc(largest_free) works and a byte more does not; the pool is left as it was, although
// its lists may be in another order.
void expect_largest_exact(zy_tlsf_t *ctl) {
    size_t largest = zy_tlsf_largest_free(ctl);
    if (largest == 0) {
        EXPECT_EQ(zy_tlsf_malloc(ctl, 1), nullptr);
        return;
    }
    EXPECT_EQ(zy_tlsf_malloc(ctl, largest + 1), nullptr);
    EXPECT_EQ(zy_tlsf_malloc(ctl, largest + ZY_TLSF_ALIGN), nullptr);
    // Any smaller request succeeds too: the collector asks for up to this much.
    for (size_t n : {largest, largest - 1, largest - largest / 32, largest / 2}) {
        if (n == 0) {
            continue;
        }
        void *p = zy_tlsf_malloc(ctl, n);
        ASSERT_NE(p, nullptr) << n << " of largest_free " << largest << " cannot be allocated";
        zy_tlsf_free(ctl, p);
    }
}

TEST_F(pool_fixture, FreshPoolIsOneFreeBlockHandedOutWhole) {
    for (size_t offset : {0, 1, 3, 8, 15}) {
        make(offset, REGION - 16);
        auto blocks = blocks_of(ctl);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_FALSE(blocks[0].used);
        EXPECT_EQ(blocks[0].ptr % 16, 0u);
        // The control record and the two end headers cost a few KiB at most.
        size_t largest = zy_tlsf_largest_free(ctl);
        EXPECT_EQ(largest, blocks[0].size);
        EXPECT_EQ(zy_tlsf_total_free(ctl), largest);
        EXPECT_GT(largest, REGION - 16 - 4096);
        void *p = zy_tlsf_malloc(ctl, largest);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(inside(p, largest));
        EXPECT_EQ(zy_tlsf_largest_free(ctl), 0u);
        EXPECT_EQ(zy_tlsf_malloc(ctl, 1), nullptr);
        zy_tlsf_free(ctl, p);
        EXPECT_EQ(zy_tlsf_largest_free(ctl), largest);
        EXPECT_TRUE(zy_tlsf_check(ctl));
    }
}

TEST_F(pool_fixture, TooSmallRegionsAreRefused) {
    EXPECT_EQ(zy_tlsf_create(nullptr, REGION), nullptr);
    EXPECT_EQ(zy_tlsf_create(raw + GUARD, 0), nullptr);
    EXPECT_EQ(zy_tlsf_create(raw + GUARD, 1024), nullptr); // smaller than the control record
    EXPECT_EQ(zy_tlsf_create(raw + GUARD, SIZE_MAX), nullptr);
}

TEST_F(pool_fixture, SizesAndAlignment) {
    make();
    struct {
        size_t request, usable;
    } cases[] = {{1, 8}, {8, 8}, {9, 24}, {24, 24}, {25, 40}, {100, 104}, {4096, 4104}};
    for (auto c : cases) {
        void *p = zy_tlsf_malloc(ctl, c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ZY_TLSF_ALIGN, 0u);
        EXPECT_EQ(zy_tlsf_usable_size(p), c.usable) << c.request;
        memset(p, 0x5A, c.usable);
        EXPECT_TRUE(zy_tlsf_check(ctl));
    }
    EXPECT_EQ(zy_tlsf_malloc(ctl, 0), nullptr);
    EXPECT_EQ(zy_tlsf_malloc(ctl, REGION), nullptr);
    EXPECT_EQ(zy_tlsf_malloc(ctl, ZY_TLSF_MAX_REQUEST + 1), nullptr);
    EXPECT_EQ(zy_tlsf_malloc(ctl, SIZE_MAX), nullptr);
    EXPECT_TRUE(zy_tlsf_check(ctl));
}

TEST_F(pool_fixture, ExhaustionReturnsNullAndRecovers) {
    make();
    std::vector<void *> live;
    while (void *p = zy_tlsf_malloc(ctl, 200)) {
        live.push_back(p);
    }
    ASSERT_GT(live.size(), 200u);
    EXPECT_EQ(zy_tlsf_malloc(ctl, 200), nullptr);
    EXPECT_LT(zy_tlsf_largest_free(ctl), 200u);
    expect_largest_exact(ctl);
    EXPECT_TRUE(zy_tlsf_check(ctl));
    // Freeing two neighbours merges them into room for something bigger.
    zy_tlsf_free(ctl, live[10]);
    zy_tlsf_free(ctl, live[11]);
    void *big = zy_tlsf_malloc(ctl, 400);
    EXPECT_EQ(big, live[10]);
    zy_tlsf_free(ctl, big);
    live.erase(live.begin() + 10, live.begin() + 12);
    for (void *p : live) {
        zy_tlsf_free(ctl, p);
    }
    EXPECT_EQ(blocks_of(ctl).size(), 1u);
    EXPECT_TRUE(zy_tlsf_check(ctl));
}

TEST_F(pool_fixture, BadFreesAreHarmless) {
    make();
    void *a = zy_tlsf_malloc(ctl, 64);
    void *b = zy_tlsf_malloc(ctl, 64);
    auto before = blocks_of(ctl);
    size_t largest = zy_tlsf_largest_free(ctl);
    int local = 0;
    zy_tlsf_free(ctl, nullptr);
    zy_tlsf_free(ctl, &local);                     // not in the pool
    zy_tlsf_free(ctl, static_cast<char *>(a) + 4); // misaligned
    zy_tlsf_free(ctl, raw + sizeof(raw) - 16);     // past the pool
    EXPECT_TRUE(zy_tlsf_check(ctl));
    EXPECT_EQ(blocks_of(ctl).size(), before.size());
    EXPECT_EQ(zy_tlsf_largest_free(ctl), largest);
    zy_tlsf_free(ctl, a);
    zy_tlsf_free(ctl, a); // double free
    EXPECT_TRUE(zy_tlsf_check(ctl));
    zy_tlsf_free(ctl, b); // merges into a's free block ...
    zy_tlsf_free(ctl, b); // ... so this stale pointer is inside a free block
    EXPECT_TRUE(zy_tlsf_check(ctl));
    EXPECT_EQ(blocks_of(ctl).size(), 1u);
    EXPECT_EQ(zy_tlsf_realloc(ctl, a, 32), nullptr); // realloc of a freed block
    EXPECT_TRUE(zy_tlsf_check(ctl));
}

TEST_F(pool_fixture, ReallocInPlaceAndMoving) {
    make();
    auto *a = static_cast<uint8_t *>(zy_tlsf_malloc(ctl, 100));
    void *b = zy_tlsf_malloc(ctl, 300);
    void *c = zy_tlsf_malloc(ctl, 100);
    for (int i = 0; i < 100; ++i) {
        a[i] = uint8_t(i);
    }
    auto same_bytes = [&](const void *p, int n) {
        for (int i = 0; i < n; ++i) {
            if (static_cast<const uint8_t *>(p)[i] != uint8_t(i)) {
                return false;
            }
        }
        return true;
    };

    // Grows into the freed neighbour and gives back what it does not need.
    zy_tlsf_free(ctl, b);
    EXPECT_EQ(zy_tlsf_realloc(ctl, a, 250), a);
    EXPECT_TRUE(same_bytes(a, 100));
    EXPECT_TRUE(zy_tlsf_check(ctl));
    void *fill = zy_tlsf_malloc(ctl, 100); // the rest of b's room is still usable
    EXPECT_GT(fill, static_cast<void *>(a));
    EXPECT_LT(fill, c);
    zy_tlsf_free(ctl, fill);

    // Shrinks in place; the freed tail merges with the free room after it.
    EXPECT_EQ(zy_tlsf_realloc(ctl, a, 40), a);
    EXPECT_EQ(zy_tlsf_usable_size(a), 40u);
    EXPECT_TRUE(zy_tlsf_check(ctl));
    auto blocks = blocks_of(ctl);
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_TRUE(blocks[0].used);
    EXPECT_FALSE(blocks[1].used);
    EXPECT_EQ(blocks[1].ptr + blocks[1].size + ZY_TLSF_OVERHEAD, reinterpret_cast<uintptr_t>(c));

    // Same block count: unchanged.
    EXPECT_EQ(zy_tlsf_realloc(ctl, a, 33), a);

    // Blocked by c: moves, keeps the bytes, frees the old block.
    EXPECT_EQ(zy_tlsf_realloc(ctl, a, 40), a);
    uint8_t *moved = static_cast<uint8_t *>(zy_tlsf_realloc(ctl, a, 1000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(same_bytes(moved, 40));
    EXPECT_TRUE(zy_tlsf_check(ctl));

    // A request that cannot be met leaves the block alone.
    EXPECT_EQ(zy_tlsf_realloc(ctl, moved, REGION), nullptr);
    EXPECT_TRUE(same_bytes(moved, 40));
    EXPECT_EQ(zy_tlsf_usable_size(moved), 1000u);

    // NULL and 0 are malloc and free.
    void *fresh = zy_tlsf_realloc(ctl, nullptr, 16);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(zy_tlsf_realloc(ctl, fresh, 0), nullptr);
    zy_tlsf_free(ctl, moved);
    zy_tlsf_free(ctl, c);
    EXPECT_EQ(blocks_of(ctl).size(), 1u);
    EXPECT_TRUE(zy_tlsf_check(ctl));
}

// The largest free size for a biggest block that is not first on its list: the rounded search
// cannot reach it, the fallback sees only the list head.
TEST_F(pool_fixture, LargestFreeWithSeveralBlocksInTheTopList) {
    make();
    // Free blocks of 8208 and 8400 total bytes share one list ([8192, 8448)), separated by used
    // blocks; free the larger first so that the smaller ends up in front.
    void *p1 = zy_tlsf_malloc(ctl, 8400 - 8);
    void *g1 = zy_tlsf_malloc(ctl, 16);
    void *p2 = zy_tlsf_malloc(ctl, 8200 - 8);
    void *g2 = zy_tlsf_malloc(ctl, 16);
    void *rest = zy_tlsf_malloc(ctl, zy_tlsf_largest_free(ctl));
    ASSERT_TRUE(p1 && g1 && p2 && g2 && rest);
    zy_tlsf_free(ctl, p1);
    zy_tlsf_free(ctl, p2);
    EXPECT_TRUE(zy_tlsf_check(ctl));
    size_t largest = zy_tlsf_largest_free(ctl);
    EXPECT_EQ(largest, 8208u - 8); // all of the head block, not the list's lower bound
    expect_largest_exact(ctl);
    // Once the head is taken, the larger block heads the list and all of it is reachable.
    void *again = zy_tlsf_malloc(ctl, largest);
    EXPECT_EQ(again, p2);
    EXPECT_EQ(zy_tlsf_largest_free(ctl), 8400u - 8);
    expect_largest_exact(ctl);
    zy_tlsf_free(ctl, again);
    EXPECT_TRUE(zy_tlsf_check(ctl));
}

TEST_F(pool_fixture, CheckCatchesCorruption) {
    make();
    void *a = zy_tlsf_malloc(ctl, 64);
    void *b = zy_tlsf_malloc(ctl, 64);
    void *c = zy_tlsf_malloc(ctl, 64);
    zy_tlsf_free(ctl, b);
    ASSERT_TRUE(zy_tlsf_check(ctl));
    // Each header word is {prev_phys, size|bits} just below the payload.
    auto *a_size = reinterpret_cast<size_t *>(static_cast<char *>(a) - 4);
    auto *c_size = reinterpret_cast<size_t *>(static_cast<char *>(c) - 4);
    auto *c_prev = reinterpret_cast<uintptr_t *>(static_cast<char *>(c) - 8);
    struct {
        uintptr_t *word;
        uintptr_t value;
    } faults[] = {
        {reinterpret_cast<uintptr_t *>(a_size), *a_size + 16}, // size runs into the next block
        {reinterpret_cast<uintptr_t *>(a_size), *a_size | 1},  // used block marked free
        {reinterpret_cast<uintptr_t *>(c_size), *c_size & ~uintptr_t(2)}, // lost prev-free bit
        {c_prev, *c_prev + 16},                                           // wrong back link
        {reinterpret_cast<uintptr_t *>(b), 0x10},                         // broken list link
    };
    for (auto f : faults) {
        uintptr_t saved = *f.word;
        *f.word = f.value;
        EXPECT_FALSE(zy_tlsf_check(ctl)) << "fault at " << f.word;
        *f.word = saved;
        ASSERT_TRUE(zy_tlsf_check(ctl));
    }
}

// One large region near the 1 GiB block limit: the top list and the clipping of the pool.
TEST(tlsf_large, RegionBeyondTheLargestBlockIsClipped) {
    size_t bytes = (size_t(1) << 30) + (size_t(1) << 20);
    void *m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        GTEST_SKIP() << "no address space for a 1 GiB region";
    }
    zy_tlsf_t *ctl = zy_tlsf_create(m, bytes);
    ASSERT_NE(ctl, nullptr);
    EXPECT_TRUE(zy_tlsf_check(ctl));
    size_t largest = zy_tlsf_largest_free(ctl);
    EXPECT_EQ(largest, ZY_TLSF_MAX_REQUEST);
    void *p = zy_tlsf_malloc(ctl, largest);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(zy_tlsf_malloc(ctl, 16), nullptr);
    zy_tlsf_free(ctl, p);
    void *half = zy_tlsf_malloc(ctl, size_t(1) << 29);
    ASSERT_NE(half, nullptr);
    expect_largest_exact(ctl);
    EXPECT_TRUE(zy_tlsf_check(ctl));
    munmap(m, bytes);
}

// ---- randomised run against a model of the live allocations ----

struct live_alloc {
    size_t size;
    uint32_t seed;
};

uint8_t pattern_byte(uint32_t seed, size_t i) {
    return uint8_t((seed * 2654435761u + i * 131) >> 7);
}

void fill(void *p, size_t n, uint32_t seed) {
    auto *b = static_cast<uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        b[i] = pattern_byte(seed, i);
    }
}

bool intact(const void *p, size_t n, uint32_t seed) {
    auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != pattern_byte(seed, i)) {
            return false;
        }
    }
    return true;
}

class random_run : public pool_fixture {
  protected:
    std::map<uintptr_t, live_alloc> live;
    std::mt19937 rng{20240611};
    uint32_t next_seed = 1;

    size_t random_size() {
        uint32_t kind = rng() % 100;
        if (kind < 50) {
            return 1 + rng() % 64;
        }
        if (kind < 80) {
            return 65 + rng() % 960;
        }
        if (kind < 97) {
            return 1024 + rng() % 8192;
        }
        return 8192 + rng() % 24576;
    }

    // A new allocation overlaps nothing live and lies in the pool.
    void admit(void *p, size_t n) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % ZY_TLSF_ALIGN, 0u);
        ASSERT_GE(zy_tlsf_usable_size(p), n);
        ASSERT_TRUE(inside(p, zy_tlsf_usable_size(p)));
        auto a = reinterpret_cast<uintptr_t>(p);
        auto after = live.lower_bound(a);
        if (after != live.end()) {
            ASSERT_GE(after->first, a + zy_tlsf_usable_size(p)) << "overlaps the next live block";
        }
        if (after != live.begin()) {
            auto before = std::prev(after);
            ASSERT_LE(before->first + before->second.size, a) << "overlaps the previous block";
        }
        // Every usable byte, not only the requested ones, belongs to the caller.
        size_t usable = zy_tlsf_usable_size(p);
        uint32_t seed = next_seed++;
        fill(p, usable, seed);
        live[a] = {usable, seed};
    }

    // The pool's used blocks are exactly the live set.
    void compare_with_model() {
        auto blocks = blocks_of(ctl);
        size_t used = 0;
        for (const auto &b : blocks) {
            if (b.used) {
                ++used;
                auto it = live.find(b.ptr);
                ASSERT_NE(it, live.end()) << "used block not in the model";
                ASSERT_GE(b.size, it->second.size);
            }
        }
        ASSERT_EQ(used, live.size());
    }
};

TEST_F(random_run, ManyOperationsAgainstAModel) {
    make(5, REGION - 32);
    const size_t initial = zy_tlsf_largest_free(ctl);
    size_t failures = 0, in_place = 0, moves = 0, rounded = 0;
    for (int step = 0; step < 30000; ++step) {
        uint32_t op = rng() % 100;
        if (op < 45 || live.empty()) {
            size_t n = random_size();
            void *p = zy_tlsf_malloc(ctl, n);
            if (p) {
                admit(p, n);
            } else {
                ++failures;
                ASSERT_LT(zy_tlsf_largest_free(ctl), n);
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            void *p = reinterpret_cast<void *>(it->first);
            live_alloc a = it->second;
            ASSERT_TRUE(intact(p, a.size, a.seed)) << "step " << step;
            if (op < 80) {
                live.erase(it);
                zy_tlsf_free(ctl, p);
            } else {
                size_t n = rng() % 8 == 0 ? a.size / 2 + 1 : random_size();
                void *q = zy_tlsf_realloc(ctl, p, n);
                if (!q) {
                    ++failures;
                    ASSERT_TRUE(intact(p, a.size, a.seed)) << "failed realloc damaged the block";
                } else {
                    ASSERT_TRUE(intact(q, std::min(a.size, n), a.seed)) << "realloc lost bytes";
                    (q == p ? in_place : moves)++;
                    live.erase(it);
                    admit(q, n);
                }
            }
        }
        ASSERT_TRUE(zy_tlsf_check(ctl)) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(compare_with_model());
        size_t biggest = 0;
        for (const auto &b : blocks_of(ctl)) {
            biggest = b.used ? biggest : std::max(biggest, b.size);
        }
        size_t largest = zy_tlsf_largest_free(ctl);
        // Never more than the biggest block, and short of it by less than its list's width.
        ASSERT_LE(largest, biggest);
        ASSERT_GE(largest + ZY_TLSF_OVERHEAD + (biggest + ZY_TLSF_OVERHEAD) / 32,
                  biggest + ZY_TLSF_OVERHEAD);
        rounded += largest < biggest;
        ASSERT_NO_FATAL_FAILURE(expect_largest_exact(ctl));
        ASSERT_TRUE(zy_tlsf_check(ctl));
        if (step % 512 == 0) {
            for (const auto &[addr, a] : live) {
                ASSERT_TRUE(intact(reinterpret_cast<void *>(addr), a.size, a.seed));
            }
        }
    }
    printf("failures %zu, realloc in place %zu, moved %zu, largest below biggest %zu\n", failures,
           in_place, moves, rounded);
    // The run must have exercised failures, both realloc paths and a rounded largest size.
    EXPECT_GT(failures, 100u);
    EXPECT_GT(in_place, 100u);
    EXPECT_GT(moves, 100u);
    EXPECT_GT(rounded, 20u); // the biggest block was not at the head of its list

    for (const auto &[addr, a] : live) {
        ASSERT_TRUE(intact(reinterpret_cast<void *>(addr), a.size, a.seed));
        zy_tlsf_free(ctl, reinterpret_cast<void *>(addr));
    }
    live.clear();
    EXPECT_TRUE(zy_tlsf_check(ctl));
    EXPECT_EQ(blocks_of(ctl).size(), 1u);
    EXPECT_EQ(zy_tlsf_largest_free(ctl), initial);
}

} // namespace
