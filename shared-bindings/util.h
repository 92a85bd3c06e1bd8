#pragma once
// Small helpers shared by the hardware bindings.
//
// They live in this header: each is a single call, and the build compiles only the bindings'
// per-module folders.

#include "py/binary.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// The ValueError every member of a deinitialised hardware object raises.
[[noreturn]] inline void raise_deinited_error() {
    zy_raise_ValueError(ZY_MSG(object_deinited));
}

// Element bounds of a buffer argument: a negative end counts from the end, an end past the
// length is the length, a negative start counts from the end (never below 0). *length comes
// in as the buffer's length in elements and goes out as the slice's (0 when end < start).
inline void normalize_buffer_bounds(int32_t *start, int32_t end, size_t *length) {
    int32_t len = (int32_t)*length;
    if (end < 0) {
        end += len;
    } else if (end > len) {
        end = len;
    }
    if (*start < 0) {
        *start += len;
        if (*start < 0) {
            *start = 0;
        }
    }
    *length = end < *start ? 0 : (size_t)(end - *start);
}

// The bytes of buffer between the element bounds start and end (normalize_buffer_bounds, then
// scaled by the buffer's item size). flags as for zy_get_buffer_raise.
struct buffer_slice_t {
    uint8_t *data;
    size_t len;
};
inline buffer_slice_t buffer_slice(zy_obj_t buffer, unsigned flags, int32_t start, int32_t end) {
    zy_buffer_info_t info;
    zy_get_buffer_raise(buffer, &info, flags);
    size_t item = zy_binary_get_size('@', (char)info.typecode, nullptr);
    size_t length = info.len / item;
    normalize_buffer_bounds(&start, end, &length);
    return {static_cast<uint8_t *>(info.buf) + (size_t)start * item, length * item};
}
