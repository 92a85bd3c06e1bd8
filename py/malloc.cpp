// The heap front end: the m_malloc family maps its flags onto the collector's and turns a
// failed allocation into MemoryError for the raising forms.

#include "py/gc.h"
#include <cstdarg>

#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    // Zero bytes is never an error, whatever the flags say.
    if (num_bytes == 0) {
        return nullptr;
    }
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    // The collector zeroes every allocation, so M_MALLOC_ENSURE_ZEROED needs nothing here.
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc_helper(num_bytes,
                           M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes,
                           M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    // A running collection counts as locked: that is how a finaliser that allocates ends here.
    if (ZY_STATE_THREAD(gc_lock_depth) != 0) {
        zy_raise_msg(&zy_type_MemoryError, ZY_MSG(heap_locked));
    }
    zy_raise_msg_varg(&zy_type_MemoryError, ZY_MSG(alloc_failed_u), (unsigned)num_bytes);
}
