// Marking and sweeping: which words keep an allocation alive (roots in the state record, the
// Python stack and the machine stack; heads only, never interior pointers), tracing through
// scanned allocations only, and recovery from mark-stack overflow.

#include "tests/unit/gc/gc_fixture.h"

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
    // Allocation-triggered collections see the caller's locals too.
    Node *volatile held = new_node(5);
    fill_with_garbage();
    EXPECT_NE(gc_alloc(16, 0), nullptr); // collects: the garbage goes, held stays
    EXPECT_EQ(area_count(), 1u);
    EXPECT_EQ(kind_at(held), AT_HEAD);
    EXPECT_EQ(held->tag, 5u);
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
