#pragma once
// Runtime operations the interpreter loop calls that no other header declares yet: the
// super-method lookup (objsuper.cpp) and the slice and set constructors.

#include "py/obj.h"

// dest[1] (class) and dest[2] (self) are read on entry; dest[0..1] receive (method, self).
ZY_NOINLINE void zy_load_super_method(qstr attr, zy_obj_t *dest);

// Slices and sets, made by BUILD_SLICE, BUILD_SET and STORE_COMP.
extern const zy_obj_type_t zy_type_slice;
zy_obj_t zy_obj_new_slice(zy_obj_t start, zy_obj_t stop, zy_obj_t step);
zy_obj_t zy_obj_new_set(size_t n_args, zy_obj_t *items);
void zy_obj_set_store(zy_obj_t self_in, zy_obj_t item);
