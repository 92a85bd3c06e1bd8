// Marking and sweeping: which words keep an allocation alive (roots in the state record, the
// Python stack and the machine stack; heads only, never interior pointers), tracing through
// scanned allocations only, and recovery from mark-stack overflow.

#include "tests/unit/gc/gc_fixture.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace gctest {
namespace {

using GcCollect = GcTest;

struct Node {
    Node *next;
    uintptr_t tag;
    Node *more[2];
};

Node *new_node(uintptr_t tag, unsigned flags = 0) {
    Node *n = static_cast<Node *>(gc_alloc(sizeof(Node), flags));
    n->tag = tag;
    return n;
}

TEST_F(GcCollect, OnlyHeadsReachableFromRootsSurvive) {
    void **r = roots(4);
    Node *kept = new_node(1);
    kept->next = new_node(2);
    kept->next->next = new_node(3);
    Node *garbage = new_node(4);
    garbage->next = new_node(5);
    uint8_t *two_blocks = static_cast<uint8_t *>(gc_alloc(32, 0));
    uint8_t *unaligned_target = static_cast<uint8_t *>(gc_alloc(32, 0));
    r[0] = kept;
    r[1] = two_blocks + 16;      // its second block: not a reference
    r[2] = unaligned_target + 4; // inside the head block but not its start
    Node *child = kept->next;
    Node *grandchild = child->next;
    Node *garbage_child = garbage->next;

    gc_collect();
    EXPECT_EQ(kind_at(kept), AT_HEAD);
    EXPECT_EQ(kind_at(child), AT_HEAD);
    EXPECT_EQ(kind_at(grandchild), AT_HEAD);
    EXPECT_EQ(grandchild->tag, 3u);
    EXPECT_EQ(kind_at(garbage), AT_FREE);
    EXPECT_EQ(kind_at(garbage_child), AT_FREE);
    EXPECT_EQ(kind_at(two_blocks), AT_FREE);
    EXPECT_EQ(kind_at(two_blocks + 16), AT_FREE); // its tail went with it
    EXPECT_EQ(kind_at(unaligned_target), AT_FREE);

    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 3 * sizeof(Node));
    EXPECT_EQ(first_area()->gc_last_used_block, block_index(grandchild));
    EXPECT_EQ(first_area()->gc_last_free_atb_index, 0u);
    EXPECT_EQ(ZY_STATE_MEM(gc_last_free_area), first_area());
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(GcCollect, RawAllocationsAreNotScanned) {
    void **r = roots(2);
    void **raw = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_COLLECT));
    void **scanned = static_cast<void **>(gc_alloc(16, 0));
    Node *behind_raw = new_node(1);
    Node *behind_scanned = new_node(2);
    raw[0] = behind_raw;
    scanned[0] = behind_scanned;
    r[0] = raw;
    r[1] = scanned;
    gc_collect();
    EXPECT_EQ(kind_at(raw), AT_HEAD);
    EXPECT_EQ(kind_at(behind_raw), AT_FREE);
    EXPECT_EQ(kind_at(behind_scanned), AT_HEAD);
}

TEST_F(GcCollect, StateRecordRootRangeIsScannedEndToEnd) {
    Node *first = new_node(1);
    Node *last = new_node(2);
    Node *mid = new_node(3);
    Node *outside = new_node(4);
    ZY_STATE_THREAD(dict_locals) = reinterpret_cast<zy_obj_dict_t *>(first);
    ZY_STATE_VM(vfs_mount_table) = reinterpret_cast<zy_vfs_mount_t *>(last);
    ZY_STATE_VM(cwd_path) = ZY_OBJ_FROM_PTR(mid);
    // The first word after the range is not a root.
    ZY_STATE_VM(qstr_last_chunk) = reinterpret_cast<uint8_t *>(outside);
    gc_collect();
    EXPECT_EQ(kind_at(first), AT_HEAD);
    EXPECT_EQ(kind_at(last), AT_HEAD);
    EXPECT_EQ(kind_at(mid), AT_HEAD);
    EXPECT_EQ(kind_at(outside), AT_FREE);
    ZY_STATE_THREAD(dict_locals) = nullptr;
    ZY_STATE_VM(vfs_mount_table) = nullptr;
    ZY_STATE_VM(cwd_path) = ZY_OBJ_NULL;
    ZY_STATE_VM(qstr_last_chunk) = nullptr;
}

TEST_F(GcCollect, OnlyTheUsedPartOfThePythonStackIsARoot) {
    void **slot = roots(1);
    Node *n = new_node(1);
    slot[0] = n;
    zy_pystack_free(slot); // the word is still there, but above pystack_cur
    gc_collect();
    EXPECT_EQ(kind_at(n), AT_FREE);
}

// Allocates a node referenced only by the caller's locals and registers.
__attribute__((noinline)) void check_stack_local_survives() {
    Node *volatile local = new_node(77);
    Node *in_register = new_node(78);
    scrub_stack();
    gc_collect();
    EXPECT_EQ(kind_at(local), AT_HEAD);
    EXPECT_EQ(local->tag, 77u);
    EXPECT_EQ(kind_at(in_register), AT_HEAD);
    EXPECT_EQ(in_register->tag, 78u);
}

TEST_F(GcCollect, MachineStackScanKeepsObjectsHeldByLocals) {
    scan_machine_stack(true);
    check_stack_local_survives();
    // Allocation-triggered collections see the caller's locals too. (With no room in the port
    // heap the failing allocation has to collect: after the collection above, a heap this small
    // would otherwise be grown first.)
    void *hog = port_malloc(port_heap_get_largest_free_size(), false);
    Node *volatile held = new_node(5);
    fill_with_garbage();
    EXPECT_NE(gc_alloc(16, 0), nullptr); // collects: the garbage goes, held stays
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(kind_at(held), AT_HEAD);
    EXPECT_EQ(held->tag, 5u);
    port_free(hog);
}

TEST_F(GcCollect, WideAndDeepGraphsSurviveMarkStackOverflow) {
    boot(32 * 1024);
    void **r = roots(1);
    // A root with 300 children, each with one child: far more pending entries than the 64 the
    // mark stack holds.
    constexpr size_t kWide = 300;
    void **wide = static_cast<void **>(gc_alloc(kWide * sizeof(void *), 0));
    r[0] = wide;
    for (size_t i = 0; i < kWide; i++) {
        Node *c = new_node(i);
        c->next = new_node(i + 1000);
        wide[i] = c;
    }
    // And a long list hanging off the last child, traced without recursion.
    Node *tail = static_cast<Node *>(wide[kWide - 1]);
    for (int i = 0; i < 500; i++) {
        tail->more[0] = new_node(5000 + i);
        tail = tail->more[0];
    }
    Node *garbage = new_node(9);
    gc_collect();
    EXPECT_FALSE(ZY_STATE_MEM(gc_stack_overflow));
    EXPECT_EQ(kind_at(garbage), AT_FREE);
    for (size_t i = 0; i < kWide; i++) {
        Node *c = static_cast<Node *>(wide[i]);
        ASSERT_EQ(kind_at(c), AT_HEAD) << i;
        ASSERT_EQ(kind_at(c->next), AT_HEAD) << i;
        ASSERT_EQ(c->next->tag, i + 1000);
    }
    Node *n = static_cast<Node *>(wide[kWide - 1])->more[0];
    for (int i = 0; i < 500; i++, n = n->more[0]) {
        ASSERT_EQ(kind_at(n), AT_HEAD);
        ASSERT_EQ(n->tag, 5000u + i);
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, gc_nbytes(wide) + (2 * kWide + 500) * sizeof(Node));
}

TEST_F(GcCollect, NestedWideAllocationsSurviveWhenEveryPausedScanIsTaken) {
    boot(64 * 1024);
    void **r = roots(1);
    // A chain of arrays, each holding the next array first and then more children than the
    // mark stack has room for. Tracing one array fills the stack with its children, the last
    // popped of which is the next array: every level leaves a scan unfinished, far more than
    // can wait at once, so the children of later levels are only reached by rescanning.
    constexpr size_t kDepth = 24;
    constexpr size_t kWidth = 70;
    void **level = static_cast<void **>(gc_alloc(kWidth * sizeof(void *), 0));
    r[0] = level;
    std::vector<Node *> leaves;
    for (size_t d = 0; d < kDepth; d++) {
        void **next =
            d + 1 < kDepth ? static_cast<void **>(gc_alloc(kWidth * sizeof(void *), 0)) : nullptr;
        level[0] = next;
        for (size_t i = 1; i < kWidth; i++) {
            Node *leaf = new_node(d * 1000 + i);
            // A child under every leaf: lost if an untraced leaf were never rescanned.
            leaf->more[1] = new_node(d * 1000 + i + 500, GC_ALLOC_FLAG_DO_NOT_COLLECT);
            level[i] = leaf;
            leaves.push_back(leaf);
        }
        if (next == nullptr) {
            break;
        }
        level = next;
    }
    Node *garbage = new_node(9);
    gc_collect();
    EXPECT_EQ(kind_at(garbage), AT_FREE);
    for (Node *leaf : leaves) {
        ASSERT_EQ(kind_at(leaf), AT_HEAD) << leaf->tag;
        ASSERT_EQ(kind_at(leaf->more[1]), AT_HEAD) << leaf->tag;
        ASSERT_EQ(leaf->more[1]->tag, leaf->tag + 500);
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, kDepth * gc_nbytes(r[0]) + 2 * leaves.size() * sizeof(Node));
}

TEST_F(GcCollect, ExplicitRootsThroughTheCollectionSteps) {
    Node *a = new_node(1);
    Node *b = new_node(2);
    Node *c = new_node(3);
    void *list[2] = {a, reinterpret_cast<uint8_t *>(c) + 16};
    gc_collect_start();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr); // no allocation while collecting
    gc_collect_root(list, 2);
    gc_collect_ptr(b);
    gc_collect_ptr(b); // marking twice is harmless
    EXPECT_EQ(kind_at(a), AT_MARK);
    gc_collect_end();
    EXPECT_FALSE(gc_is_locked());
    EXPECT_EQ(kind_at(a), AT_HEAD);
    EXPECT_EQ(kind_at(b), AT_HEAD);
    EXPECT_EQ(kind_at(c), AT_FREE);
}

// Collections against a model of reachability over random heaps of several areas: allocations
// of 1 to 40 blocks (so runs of tails cross table words and areas end in partial words),
// scanned ones holding head pointers, interior pointers and misaligned words to others, raw
// ones holding head pointers that must not count, explicit frees leaving holes. After each
// collection exactly the allocations reachable from the roots remain, with their tails; every
// other block is free; gc_last_used_block is the last live block of each area; and exactly the
// grown areas left without a live allocation are gone.
TEST_F(GcCollect, SweepKeepsExactlyTheReachableAllocationsInEveryArea) {
    struct Alloc {
        uintptr_t *p;
        size_t n_blocks;
        bool scanned;
    };
    // 20007 bytes gives a table of 303 bytes, so its last table word is a partial one.
    for (size_t heap : {8192u, 20007u}) {
        SCOPED_TRACE(heap);
        boot(heap);
        ZY_STATE_MEM(gc_auto_collect_enabled) = 0; // grow instead of collecting on failure
        std::mt19937 rng(99 + static_cast<unsigned>(heap));
        constexpr size_t kRoots = 64;
        void **r = roots(kRoots);
        std::vector<Alloc> allocs;
        for (int round = 0; round < 40; round++) {
            SCOPED_TRACE(round);
            size_t n_new = 50 + rng() % 250;
            for (size_t k = 0; k < n_new; k++) {
                size_t n = rng() % 4 != 0 ? 1 + rng() % 3 : 1 + rng() % 40;
                bool scanned = rng() % 3 != 0;
                auto *p = static_cast<uintptr_t *>(
                    gc_alloc(n * 16, scanned ? 0u : unsigned{GC_ALLOC_FLAG_DO_NOT_COLLECT}));
                ASSERT_NE(p, nullptr);
                allocs.push_back({p, n, scanned});
            }
            // Holes from explicit frees.
            for (size_t k = 0; k < allocs.size() / 20; k++) {
                size_t i = rng() % allocs.size();
                gc_free(allocs[i].p);
                allocs[i] = allocs.back();
                allocs.pop_back();
            }
            // Contents: references, near-misses and noise.
            for (Alloc &a : allocs) {
                for (size_t w = 0; w < a.n_blocks * 4; w++) {
                    const Alloc &t = allocs[rng() % allocs.size()];
                    uintptr_t head = reinterpret_cast<uintptr_t>(t.p);
                    switch (rng() % 8) {
                    case 0:
                    case 1:
                        a.p[w] = head;
                        break;
                    case 2:
                        a.p[w] =
                            t.n_blocks > 1 ? head + 16 * (1 + rng() % (t.n_blocks - 1)) : head + 8;
                        break;
                    case 3:
                        a.p[w] = head + 4;
                        break;
                    default:
                        a.p[w] = rng() % 2 ? 0 : rng();
                        break;
                    }
                }
            }
            for (size_t k = 0; k < kRoots; k++) {
                r[k] = rng() % 3 == 0 ? nullptr : allocs[rng() % allocs.size()].p;
            }
            // The model: heads reachable from the roots through scanned allocations.
            std::unordered_map<uintptr_t, size_t> by_head;
            for (size_t i = 0; i < allocs.size(); i++) {
                by_head[reinterpret_cast<uintptr_t>(allocs[i].p)] = i;
            }
            std::vector<bool> live(allocs.size());
            std::vector<size_t> todo;
            auto reach = [&](uintptr_t word) {
                auto it = by_head.find(word);
                if (it != by_head.end() && !live[it->second]) {
                    live[it->second] = true;
                    todo.push_back(it->second);
                }
            };
            for (size_t k = 0; k < kRoots; k++) {
                reach(reinterpret_cast<uintptr_t>(r[k]));
            }
            while (!todo.empty()) {
                const Alloc &a = allocs[todo.back()];
                todo.pop_back();
                if (a.scanned) {
                    for (size_t w = 0; w < a.n_blocks * 4; w++) {
                        reach(a.p[w]);
                    }
                }
            }
            std::vector<const zy_state_mem_area_t *> keep_areas{first_area()};
            std::unordered_map<const zy_state_mem_area_t *, size_t> last_live;
            std::vector<Alloc> survivors;
            for (size_t i = 0; i < allocs.size(); i++) {
                if (!live[i]) {
                    continue;
                }
                const zy_state_mem_area_t *a = area_of(allocs[i].p);
                size_t end = block_index(allocs[i].p) + allocs[i].n_blocks - 1;
                last_live[a] = std::max(last_live[a], end);
                if (std::find(keep_areas.begin(), keep_areas.end(), a) == keep_areas.end()) {
                    keep_areas.push_back(a);
                }
                survivors.push_back(allocs[i]);
            }

            gc_collect();

            std::vector<const zy_state_mem_area_t *> areas;
            for (const zy_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
                areas.push_back(a);
            }
            ASSERT_EQ(areas.size(), keep_areas.size());
            for (const zy_state_mem_area_t *a : keep_areas) {
                ASSERT_NE(std::find(areas.begin(), areas.end(), a), areas.end());
            }
            std::unordered_map<uintptr_t, unsigned> want; // block address -> kind
            for (const Alloc &s : survivors) {
                uintptr_t head = reinterpret_cast<uintptr_t>(s.p);
                want[head] = unsigned{AT_HEAD};
                for (size_t b = 1; b < s.n_blocks; b++) {
                    want[head + 16 * b] = unsigned{AT_TAIL};
                }
            }
            for (const zy_state_mem_area_t *a : areas) {
                EXPECT_EQ(a->gc_last_used_block, last_live[a]);
                for (size_t b = 0; b < blocks_in(a); b++) {
                    uintptr_t addr = reinterpret_cast<uintptr_t>(a->gc_pool_start) + 16 * b;
                    auto it = want.find(addr);
                    unsigned expect = it == want.end() ? unsigned{AT_FREE} : it->second;
                    ASSERT_EQ(kind_at(reinterpret_cast<void *>(addr)), expect) << "block " << b;
                }
            }
            allocs = survivors;
        }
    }
}

TEST_F(GcCollect, TeardownFreesEverythingAndClearsTheArea) {
    void **r = roots(1);
    r[0] = new_node(1);
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    EXPECT_EQ(first_area()->gc_alloc_table_byte_len, 0u);
    EXPECT_EQ(first_area()->next, nullptr);
    EXPECT_FALSE(gc_is_locked());
}

} // namespace
} // namespace gctest
