#pragma once
// Basic machine types, assertions and the heap front end (m_malloc and friends) shared by
// every file of the core. Allocation goes to the garbage-collected heap of the running
// interpreter; the raising forms jump with MemoryError when the heap cannot satisfy them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "py/zyconfig.h"

// memmove(dst, src, len) for the short pieces that string builders and copies are mostly
// given, without a library call: up to 16 bytes move as two overlapping loads, both taken
// before anything is stored, so the regions may overlap as they may for memmove.
inline void zy_move_bytes(void *dst_in, const void *src_in, size_t len) {
    char *dst = static_cast<char *>(dst_in);
    const char *src = static_cast<const char *>(src_in);
    if (len > 16) {
        memmove(dst, src, len);
    } else if (len >= 8) {
        uint64_t a, b;
        memcpy(&a, src, 8);
        memcpy(&b, src + len - 8, 8);
        memcpy(dst, &a, 8);
        memcpy(dst + len - 8, &b, 8);
    } else if (len >= 4) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + len - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + len - 4, &b, 4);
    } else if (len > 0) {
        char a = src[0], b = src[len / 2], c = src[len - 1];
        dst[0] = a;
        dst[len / 2] = b;
        dst[len - 1] = c;
    }
}

typedef intptr_t zy_int_t;   // machine int: 32 bits, signed
typedef uintptr_t zy_uint_t; // machine unsigned
typedef int64_t zy_longint_t;
typedef float zy_float_t;
typedef uint32_t unichar;

#define ZY_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define ZY_UNLIKELY(x)   __builtin_expect(!!(x), 0)
#define ZY_LIKELY(x)     __builtin_expect(!!(x), 1)
#define ZY_NORETURN      [[noreturn]]
#define ZY_NOINLINE      __attribute__((noinline))

// Programming errors. On the board a failed assertion resets into safe mode; on the host it
// prints where it happened and aborts, so tests notice.
ZY_NORETURN void zy_assert_fail(const char *expr, const char *file, int line);
#if ZYLO_ASSERT_ENABLED
#define zy_assert(x) ((x) ? (void)0 : zy_assert_fail(#x, __FILE__, __LINE__))
#else
#define zy_assert(x) ((void)sizeof(x))
#endif

// Allocation flags of m_malloc_helper.
enum : unsigned {
    M_MALLOC_ENSURE_ZEROED = 1,
    M_MALLOC_RAISE_ERROR = 2,
    M_MALLOC_COLLECT = 4,
    M_MALLOC_WITH_FINALISER = 8,
};

void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
ZY_NORETURN void m_malloc_fail(size_t num_bytes);

template <typename T> inline T *m_new(size_t n) {
    return static_cast<T *>(m_malloc(sizeof(T) * n));
}
template <typename T> inline T *m_new_maybe(size_t n) {
    return static_cast<T *>(m_malloc_maybe(sizeof(T) * n));
}
template <typename T> inline T *m_renew(T *ptr, size_t n) {
    return static_cast<T *>(m_realloc(ptr, sizeof(T) * n));
}
template <typename T> inline T *m_renew_maybe(T *ptr, size_t n, bool allow_move) {
    return static_cast<T *>(m_realloc_maybe(ptr, sizeof(T) * n, allow_move));
}
// A record of type T followed by n elements of type E (flexible tail).
template <typename T, typename E> inline T *m_new_var(size_t n) {
    return static_cast<T *>(m_malloc(sizeof(T) + sizeof(E) * n));
}
template <typename T, typename E> inline T *m_new_var_maybe(size_t n) {
    return static_cast<T *>(m_malloc_maybe(sizeof(T) + sizeof(E) * n));
}
