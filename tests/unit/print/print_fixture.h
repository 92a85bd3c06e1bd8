#pragma once
// Shared helpers of the print tests: a channel that captures into a std::string, and the type
// of the exception a piece of code raises.

#include <gtest/gtest.h>

#include <string>

#include "py/mpprint.h"
#include "py/runtime.h"
#include "tests/unit/zytest.h"

namespace print_test {

using Interp = ZyTest;

struct Capture {
    std::string out;
    zy_print_t print{this, [](void *data, const char *str, size_t len) {
                         static_cast<Capture *>(data)->out.append(str, len);
                     }};
};

// The type of the exception f raises, or nullptr when it returns normally.
template <typename F> const zy_obj_type_t *raised_type(F f) {
    zy_obj_t exc = zy_test_catch(f);
    return exc == ZY_OBJ_NULL ? nullptr : zy_obj_get_type(exc);
}

} // namespace print_test
