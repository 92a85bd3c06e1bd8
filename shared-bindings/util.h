#pragma once
// Small helpers shared by the hardware bindings.
//
// They live in this header: each is a single call, and the build compiles only the bindings'
// per-module folders.

#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// The ValueError every member of a deinitialised hardware object raises.
[[noreturn]] inline void raise_deinited_error() {
    zy_raise_ValueError(ZY_MSG(object_deinited));
}
