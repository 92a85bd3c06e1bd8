#pragma once
// Shared fixture for unit tests of the interpreter core: each test gets a fresh interpreter
// (port heap, first heap area, Python stack, interned strings, runtime state), torn down after.

#include <gtest/gtest.h>

#include <string>

#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "supervisor/port_heap.h"

class ZyTest : public ::testing::Test {
  protected:
    // Sizes of the first heap area and the Python stack; a test class may change them in its
    // constructor. The heap grows from the port heap as the board's does.
    size_t heap_size = 8192;
    size_t pystack_size = 2048;

    void SetUp() override {
        port_heap_init();
        ASSERT_TRUE(zarnic_host_vm_start(heap_size, pystack_size));
    }
    void TearDown() override { zarnic_host_vm_stop(); }
};

// Runs f and returns the exception it raised, or ZY_OBJ_NULL when it returned normally.
template <typename F> zy_obj_t zy_test_catch(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return ZY_OBJ_NULL;
    }
    return ZY_OBJ_FROM_PTR(nlr.ret_val);
}

// Text of an object printed with the given kind.
inline std::string zy_test_print(zy_obj_t o, zy_print_kind_t kind = PRINT_REPR) {
    vstr_t v;
    zy_print_t print;
    vstr_init_print(&v, 16, &print);
    zy_obj_print_helper(&print, o, kind);
    std::string s(v.buf, v.len);
    vstr_clear(&v);
    return s;
}

// "TypeName: message" of an exception, as an uncaught one's last line reads.
inline std::string zy_test_exc(zy_obj_t exc) {
    if (exc == ZY_OBJ_NULL) {
        return "(no exception)";
    }
    return zy_test_print(exc, PRINT_EXC);
}

inline bool zy_test_exc_is(zy_obj_t exc, const zy_obj_type_t *type) {
    return exc != ZY_OBJ_NULL && zy_obj_get_type(exc) == type;
}
