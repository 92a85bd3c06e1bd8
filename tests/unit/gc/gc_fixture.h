#pragma once
// Test fixture for the collector: a fresh state record, a first area over a static buffer, a
// Python stack that holds the test's roots, and helpers that read the allocation tables.
// The machine-stack scan is off by default (stack_top NULL) so that "collected" results do not
// depend on stale words in dead stack frames; tests that exercise the scan turn it on.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/port_heap.h"

namespace gctest {

// The highest address of this thread's stack: scanning up to it covers every frame.
inline uint8_t *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<uint8_t *>(addr) + size;
}

inline zy_state_mem_area_t *first_area() {
    return &ZY_STATE_MEM(area);
}

inline size_t area_count() {
    size_t n = 0;
    for (zy_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        n++;
    }
    return n;
}

inline zy_state_mem_area_t *area_of(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (zy_state_mem_area_t *a = first_area(); a != nullptr; a = a->next) {
        if (b >= a->gc_pool_start && b < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

inline size_t block_index(const void *p) {
    zy_state_mem_area_t *a = area_of(p);
    return static_cast<size_t>(static_cast<const uint8_t *>(p) - a->gc_pool_start) / 16;
}

// Kind of the block holding p in its allocation table; AT_FREE for addresses off the heap.
inline unsigned kind_at(const void *p) {
    zy_state_mem_area_t *a = area_of(p);
    if (a == nullptr) {
        return AT_FREE;
    }
    size_t b = block_index(p);
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

inline bool table_bit(const uint8_t *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}
inline bool has_finaliser_bit(const void *p) {
    return table_bit(area_of(p)->gc_finaliser_table_start, block_index(p));
}
inline bool has_collect_bit(const void *p) {
    return table_bit(area_of(p)->gc_collect_table_start, block_index(p));
}

inline size_t blocks_in(const zy_state_mem_area_t *a) {
    return a->gc_alloc_table_byte_len * 4;
}

// Mirrors the growth sizing rule: bytes asked of the port heap for an area of k blocks.
inline size_t area_size_for(size_t k) {
    size_t r = (k + 3) / 4 * 4;
    return (r * 16 + r / 4 + 2 * ((r + 7) / 8) + 68) / 16 * 16;
}

// Overwrites dead stack below the caller so that stale copies of pointers left by earlier
// calls cannot act as roots when the machine-stack scan is on.
__attribute__((noinline)) inline void scrub_stack() {
    volatile uint8_t pad[16 * 1024];
    for (size_t i = 0; i < sizeof(pad); i++) {
        pad[i] = 0;
    }
}

class GcTest : public ::testing::Test {
  protected:
    static constexpr size_t kFirstAreaMax = 64 * 1024;
    static constexpr size_t kPystackBytes = 8192;
    alignas(16) static inline uint8_t first_area_mem[kFirstAreaMax];
    alignas(16) static inline uint8_t pystack_mem[kPystackBytes];

    void SetUp() override { boot(8192); }

    void TearDown() override {
        ZY_STATE_THREAD(nlr_top) = nullptr;
        gc_deinit();
    }

    // Starts a fresh heap of heap_bytes over the static buffer, with an empty Python stack.
    void boot(size_t heap_bytes, size_t port_heap_bytes = 0) {
        if (gc_alloc_possible()) {
            gc_deinit();
        }
        memset(&zy_state_ctx, 0, sizeof(zy_state_ctx));
        if (port_heap_bytes != 0) {
            port_heap_set_size(port_heap_bytes);
        }
        port_heap_init();
        qstr_init();
        memset(pystack_mem, 0, sizeof(pystack_mem));
        zy_pystack_init(pystack_mem, pystack_mem + kPystackBytes);
        ZY_STATE_THREAD(stack_top) = nullptr;
        ASSERT_LE(heap_bytes, kFirstAreaMax);
        gc_init(first_area_mem, first_area_mem + heap_bytes);
#if ZYLO_DEBUG_ALLOC_FAIL
        gc_debug_fail_countdown = 0;
#endif
    }

    // n zeroed root slots on the Python stack, which the collector scans.
    static void **roots(size_t n) {
        // The allocation is rounded up and the whole used part is scanned: zero all of it.
        uint8_t *before = ZY_STATE_THREAD(pystack_cur);
        void **r = static_cast<void **>(zy_pystack_alloc(n * sizeof(void *)));
        memset(r, 0, static_cast<size_t>(ZY_STATE_THREAD(pystack_cur) - before));
        return r;
    }

    static void scan_machine_stack(bool on) {
        ZY_STATE_THREAD(stack_top) = on ? thread_stack_top() : nullptr;
    }

    // Fills every free block of the heap with one-block allocations held by nothing.
    static size_t fill_with_garbage() {
        size_t n = 0;
        uint16_t saved = ZY_STATE_MEM(gc_auto_collect_enabled);
        ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
        // With auto-collect off the first failure would grow the heap: stop before that by
        // counting the free blocks first.
        gc_info_t info;
        gc_info(&info);
        for (size_t i = 0; i < info.free / 16; i++) {
            if (gc_alloc(16, 0) != nullptr) {
                n++;
            }
        }
        ZY_STATE_MEM(gc_auto_collect_enabled) = saved;
        return n;
    }
};

} // namespace gctest
