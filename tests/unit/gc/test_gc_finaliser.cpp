// Finalisers: which objects get their __del__ run, that the collector stays locked while they
// run (allocation fails, freeing works), and that teardown runs every remaining one.

#include "tests/unit/gc/gc_fixture.h"

#include <vector>

namespace gctest {
namespace {

// An object whose __del__ records its tag and then does what the test asked of it.
struct Finalisable {
    zy_obj_base_t base;
    uintptr_t tag;
    void *other; // an object the finaliser may free
    uintptr_t pad;
};

enum class DelAction { record, allocate, raise_memory, free_other, collect };

std::vector<uintptr_t> g_finalised;
DelAction g_action = DelAction::record;
void *g_alloc_result = reinterpret_cast<void *>(1);
bool g_alloc_raised = false;

zy_obj_t finalisable_del(zy_obj_t self_in) {
    Finalisable *self = ZY_OBJ_TO_PTR<Finalisable>(self_in);
    g_finalised.push_back(self->tag);
    EXPECT_TRUE(ZY_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG);
    switch (g_action) {
    case DelAction::record:
        break;
    case DelAction::allocate:
        g_alloc_result = m_malloc_maybe(16);
        break;
    case DelAction::raise_memory:
        // m_malloc raises MemoryError; the finaliser call swallows it.
        g_alloc_raised = true;
        m_malloc(16);
        g_alloc_raised = false;
        break;
    case DelAction::free_other:
        m_free(self->other);
        break;
    case DelAction::collect:
        gc_collect(); // a collection is already running: nothing happens
        break;
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(finalisable_del_obj, finalisable_del);

void finalisable_attr(zy_obj_t self, qstr attr, zy_obj_t *dest) {
    if (dest[0] == ZY_OBJ_NULL && attr == ZY_QSTR___del__) {
        dest[0] = ZY_OBJ_FROM_PTR(&finalisable_del_obj);
        dest[1] = self;
    }
}

ZY_DEFINE_CONST_OBJ_TYPE(finalisable_type, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, attr,
                         finalisable_attr);

class GcFinaliser : public GcTest {
  protected:
    void SetUp() override {
        GcTest::SetUp();
        g_finalised.clear();
        g_action = DelAction::record;
    }

    static Finalisable *make(uintptr_t tag) {
        auto *o = static_cast<Finalisable *>(m_malloc_with_finaliser(sizeof(Finalisable)));
        o->base.type = &finalisable_type;
        o->tag = tag;
        return o;
    }
};

TEST_F(GcFinaliser, GarbageWithFinaliserRunsOnceAndIsFreed) {
    void **r = roots(1);
    Finalisable *live = make(1);
    Finalisable *dead = make(2);
    r[0] = live;
    // Allocations whose first word is still NULL, or without the finaliser bit, are not called.
    void *untyped = m_malloc_with_finaliser(16);
    Finalisable *plain = static_cast<Finalisable *>(m_malloc(sizeof(Finalisable)));
    plain->base.type = &finalisable_type;
    plain->tag = 3;

    gc_collect();
    EXPECT_EQ(g_finalised, std::vector<uintptr_t>{2});
    EXPECT_EQ(kind_at(dead), AT_FREE);
    EXPECT_EQ(kind_at(untyped), AT_FREE);
    EXPECT_EQ(kind_at(plain), AT_FREE);
    EXPECT_EQ(kind_at(live), AT_HEAD);
    EXPECT_TRUE(has_finaliser_bit(live));

    gc_collect();
    EXPECT_EQ(g_finalised.size(), 1u);

    // Teardown runs the rest.
    gc_deinit();
    EXPECT_EQ(g_finalised, (std::vector<uintptr_t>{2, 1}));
}

TEST_F(GcFinaliser, FinaliserCannotAllocateButTheObjectIsStillFreed) {
    g_action = DelAction::allocate;
    Finalisable *o = make(1);
    gc_collect();
    EXPECT_EQ(g_finalised.size(), 1u);
    EXPECT_EQ(g_alloc_result, nullptr);
    EXPECT_EQ(kind_at(o), AT_FREE);
    EXPECT_FALSE(gc_is_locked());

    g_action = DelAction::raise_memory;
    g_alloc_raised = false;
    o = make(2);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    gc_collect();
    std::string printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_finalised.size(), 2u);
    EXPECT_TRUE(g_alloc_raised) << "m_malloc returned inside a finaliser";
    EXPECT_FALSE(printed.empty()) << "the swallowed exception is printed";
    EXPECT_EQ(kind_at(o), AT_FREE);
    EXPECT_FALSE(gc_is_locked());
    // The heap works normally afterwards.
    EXPECT_NE(m_malloc(16), nullptr);
}

TEST_F(GcFinaliser, FinaliserMayFreeOtherObjects) {
    void **r = roots(1);
    g_action = DelAction::free_other;
    Finalisable *o = make(1);
    void *live_buffer = m_malloc(64);
    r[0] = live_buffer;
    o->other = live_buffer; // marked (live) at the time the finaliser frees it
    gc_collect();
    EXPECT_EQ(g_finalised.size(), 1u);
    EXPECT_EQ(kind_at(live_buffer), AT_FREE);
    EXPECT_EQ(kind_at(static_cast<uint8_t *>(live_buffer) + 48), AT_FREE);
    r[0] = nullptr;
}

TEST_F(GcFinaliser, CollectingInsideAFinaliserDoesNothing) {
    void **r = roots(1);
    g_action = DelAction::collect;
    Finalisable *live = make(1);
    r[0] = live;
    make(2);
    make(3);
    gc_collect();
    EXPECT_EQ(g_finalised, (std::vector<uintptr_t>{2, 3}));
    EXPECT_EQ(kind_at(live), AT_HEAD);
    EXPECT_FALSE(gc_is_locked());
}

TEST_F(GcFinaliser, FinalisersRunInGrownAreasAndThoseAreasAreReleased) {
    void **r = roots(4);
    r[0] = m_malloc(7936); // the whole first area
    for (uintptr_t i = 0; i < 3; i++) {
        r[1 + i] = make(10 + i);
        EXPECT_EQ(area_of(r[1 + i]), first_area()->next);
    }
    memset(r, 0, 4 * sizeof(void *));
    gc_collect();
    EXPECT_EQ(g_finalised, (std::vector<uintptr_t>{10, 11, 12}));
    EXPECT_EQ(area_count(), 1u);
}

} // namespace
} // namespace gctest
