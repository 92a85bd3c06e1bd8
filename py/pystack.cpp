// The Python stack: a bump allocator over one block taken at interpreter start. Frames are
// released in the reverse order of allocation, and a non-local exit resets pystack_cur to the
// level its handler saved.

#include "py/pystack.h"

#include <cstdarg>

#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

static_assert((ZYLO_PYSTACK_ALIGN & (ZYLO_PYSTACK_ALIGN - 1)) == 0);

void zy_pystack_init(void *start, void *end) {
    ZY_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    ZY_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    ZY_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *zy_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = ZY_STATE_THREAD(pystack_cur);
    // Compared as sizes, before and after rounding, so that a huge request can neither wrap
    // the rounding nor the pointer.
    size_t remaining = static_cast<size_t>(ZY_STATE_THREAD(pystack_end) - cur);
    size_t rounded = (n_bytes + (ZYLO_PYSTACK_ALIGN - 1)) & ~(size_t)(ZYLO_PYSTACK_ALIGN - 1);
    if (n_bytes > remaining || rounded > remaining) {
        zy_raise_msg(&zy_type_RuntimeError, ZY_MSG(pystack_exhausted));
    }
    ZY_STATE_THREAD(pystack_cur) = cur + rounded;
    return cur;
}

void zy_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    zy_assert(p >= ZY_STATE_THREAD(pystack_start) && p <= ZY_STATE_THREAD(pystack_cur));
    ZY_STATE_THREAD(pystack_cur) = p;
}

size_t zy_pystack_usage() {
    return static_cast<size_t>(ZY_STATE_THREAD(pystack_cur) - ZY_STATE_THREAD(pystack_start));
}

size_t zy_pystack_limit() {
    return static_cast<size_t>(ZY_STATE_THREAD(pystack_end) - ZY_STATE_THREAD(pystack_start));
}
