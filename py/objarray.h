#pragma once
// The typed-array object behind bytearray, array.array and memoryview.
//
// Design note. One record serves all three. `len` and `items` sit where zy_obj_str_t keeps its
// length and data, so the string methods work on a bytearray unchanged. An array or bytearray
// owns `items` (a heap block of (len + free) elements; `free` counts spare slots after `len`).
// A memoryview owns nothing: `items` is the start of the viewed object's storage (a block head,
// which keeps that storage alive for the collector) and `free` is the offset, in elements, of
// the first viewed element; bit 7 of its typecode marks a writable view.

#include "py/binary.h"
#include "py/obj.h"

#define ZY_OBJ_ARRAY_TYPECODE_FLAG_RW (0x80)
#define TYPECODE_MASK                 (0x7F)

struct zy_obj_array_t {
    zy_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24; // array/bytearray: spare elements; memoryview: offset in elements
    size_t len;       // elements
    void *items;
};

extern const zy_obj_type_t zy_type_bytearray;
extern const zy_obj_type_t zy_type_array;
extern const zy_obj_type_t zy_type_memoryview;
extern const zy_obj_type_t zy_type_array_it;
extern const zy_obj_module_t zy_module_array;

// A zero-filled array (typecode 1: a bytearray) of n elements; 'x' and unknown codes raise
// ValueError, a byte count past the 32-bit range MemoryError.
zy_obj_array_t *array_new(char typecode, size_t n);
zy_obj_t zy_obj_new_bytearray(size_t n, const void *items);
// Adopts items (a heap block of n bytes) without copying.
zy_obj_t zy_obj_new_bytearray_by_ref(size_t n, void *items);
zy_obj_t zy_obj_new_memoryview(uint8_t typecode, size_t nitems, void *items);

zy_obj_t array_append(zy_obj_t self_in, zy_obj_t arg);
zy_obj_t array_extend(zy_obj_t self_in, zy_obj_t arg_in);
