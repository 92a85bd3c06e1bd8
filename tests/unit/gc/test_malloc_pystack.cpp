// The m_malloc front end's errors and the Python stack.

#include "tests/unit/gc/gc_fixture.h"

#include <string>

namespace gctest {
namespace {

using MallocFrontEnd = GcTest;

// Runs fn and returns the exception it raised (ZY_OBJ_NULL if none).
template <typename F> zy_obj_t catch_raise(F fn) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when it arms the buffer and nonzero when a raise jumps back here. The
    // normal path must pop the buffer before this frame goes away; after a raise it is already
    // unlinked, and ret_val holds the exception.
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return ZY_OBJ_NULL;
    }
    return ZY_OBJ_FROM_PTR(nlr.ret_val);
}

std::string message_of(zy_obj_t exc) {
    zy_obj_t v = zy_obj_exception_get_value(exc);
    if (!zy_obj_is_str(v)) {
        // A placeholder lets a comparison against the expected text fail readably when the
        // exception carries no string.
        return "<no message>";
    }
    size_t len;
    const char *s = zy_obj_str_get_data(v, &len);
    return std::string(s, len);
}

TEST_F(MallocFrontEnd, ExhaustionRaisesMemoryErrorWithTheSize) {
    // Taking the largest free block of the port heap keeps the collector from adding an area big
    // enough for the request. The hog is freed before the assertions, so an early exit cannot leak
    // it.
    void *hog = port_malloc(port_heap_get_largest_free_size(), false);
    zy_obj_t exc = catch_raise([] { m_malloc(20000); });
    port_free(hog);
    ASSERT_NE(exc, ZY_OBJ_NULL);
    EXPECT_TRUE(zy_obj_is_type(exc, &zy_type_MemoryError));
    EXPECT_EQ(message_of(exc), "memory allocation failed, allocating 20000 bytes");

    // The message reports the requested new size, 1 << 26 = 67108864, and not the 16 bytes already
    // held.
    exc = catch_raise([] { m_realloc(m_malloc(16), 1u << 26); });
    ASSERT_NE(exc, ZY_OBJ_NULL);
    EXPECT_EQ(message_of(exc), "memory allocation failed, allocating 67108864 bytes");

    // The non-raising forms return NULL instead.
    EXPECT_EQ(catch_raise([] {
                  EXPECT_EQ(m_malloc_maybe(1u << 26), nullptr);
                  EXPECT_EQ(m_malloc_maybe_without_collect(1u << 26), nullptr);
                  EXPECT_EQ(m_malloc_helper(1u << 26, M_MALLOC_COLLECT), nullptr);
                  // A size of zero gives NULL without raising, even from the forms that raise on
                  // failure.
                  EXPECT_EQ(m_malloc(0), nullptr);
                  EXPECT_EQ(m_realloc(m_malloc(16), 0), nullptr);
              }),
              ZY_OBJ_NULL);
}

TEST_F(MallocFrontEnd, LockedHeapRaisesMemoryError) {
    gc_lock();
    zy_obj_t exc = catch_raise([] { m_malloc(16); });
    // catch_raise returns normally after a raise, so the unlock is reached before an assertion can
    // leave the test.
    gc_unlock();
    ASSERT_NE(exc, ZY_OBJ_NULL);
    EXPECT_TRUE(zy_obj_is_type(exc, &zy_type_MemoryError));
    // Unlocked again, allocation works.
    EXPECT_EQ(catch_raise([] { m_malloc_with_finaliser(1); }), ZY_OBJ_NULL);
}

using Pystack = GcTest;

TEST_F(Pystack, AllocRoundsToEightAndFreeUnwinds) {
    size_t limit = zy_pystack_limit();
    EXPECT_EQ(limit, kPystackBytes);
    uint8_t *a = static_cast<uint8_t *>(zy_pystack_alloc(1));
    uint8_t *b = static_cast<uint8_t *>(zy_pystack_alloc(9));
    uint8_t *c = static_cast<uint8_t *>(zy_pystack_alloc(0));
    // The requests for 1, 9 and 0 bytes take 8, 16 and 0, so usage is 24.
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(c, b + 16);
    EXPECT_EQ(zy_pystack_usage(), 24u);
    // Freeing b also releases what was allocated after it, leaving a's 8 bytes.
    zy_pystack_free(b);
    EXPECT_EQ(zy_pystack_usage(), 8u);
    EXPECT_EQ(zy_pystack_alloc(4), b);
    zy_pystack_free(a);
    EXPECT_EQ(zy_pystack_usage(), 0u);
}

TEST_F(Pystack, ExhaustionRaisesRuntimeErrorAndLeavesTheStackAlone) {
    uint8_t *start = ZY_STATE_THREAD(pystack_start);
    zy_pystack_alloc(kPystackBytes - 16);
    uint8_t *cur = ZY_STATE_THREAD(pystack_cur);
    // With 16 bytes left, 17 is just too much. SIZE_MAX - 4 would wrap to 0 if rounded up to eight
    // without a check, and so look like a request that fits.
    for (size_t n : {size_t{17}, size_t{4096}, SIZE_MAX - 4}) {
        zy_obj_t exc = catch_raise([n] { zy_pystack_alloc(n); });
        ASSERT_NE(exc, ZY_OBJ_NULL) << n;
        EXPECT_TRUE(zy_obj_is_type(exc, &zy_type_RuntimeError));
        EXPECT_EQ(message_of(exc), "pystack exhausted");
        EXPECT_EQ(ZY_STATE_THREAD(pystack_cur), cur);
    }
    // Exactly what is left still fits.
    EXPECT_EQ(zy_pystack_alloc(16), cur);
    EXPECT_EQ(ZY_STATE_THREAD(pystack_cur), start + kPystackBytes);
}

} // namespace
} // namespace gctest
