// Slices used only for subscripting: built on the machine stack for types that allow it, on
// the heap for every other type, with the same start, stop and step either way.

#include "tests/unit/vm/vm_fixture.h"

#include "py/objstr.h"

namespace {

std::string slice_log;

// Answers a load with (start, stop, step, slice-is-on-the-heap) and logs stores.
zy_obj_t probe_subscr(zy_obj_t self, zy_obj_t index, zy_obj_t value) {
    (void)self;
    if (!zy_obj_is_exact_type(index, &zy_type_slice)) {
        return ZY_OBJ_NULL;
    }
    const zy_obj_slice_t *s = ZY_OBJ_TO_PTR<zy_obj_slice_t>(index);
    zy_obj_t items[4] = {s->start, s->stop, s->step,
                         zy_obj_new_bool(gc_ptr_on_heap(ZY_OBJ_TO_PTR(index)))};
    if (value == ZY_OBJ_SENTINEL) {
        return zy_obj_new_tuple(4, items);
    }
    slice_log += zy_test_print(zy_obj_new_tuple(4, items)) + "=" +
                 (value == ZY_OBJ_NULL ? std::string("del") : zy_test_print(value)) + ";";
    return zy_const_none;
}

} // namespace

ZY_DEFINE_CONST_OBJ_TYPE(vm_test_type_stack_slice, ZY_QSTR_object,
                         ZY_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, subscr, probe_subscr);
ZY_DEFINE_CONST_OBJ_TYPE(vm_test_type_heap_slice, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, subscr,
                         probe_subscr);

namespace {

const zy_obj_base_t stack_probe = {&vm_test_type_stack_slice};
const zy_obj_base_t heap_probe = {&vm_test_type_heap_slice};

TEST_F(VmTest, SubscriptSlicesOnTheStackOnlyWhereAllowed) {
    zy_obj_t g = ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main));
    zy_obj_dict_store(g, ZY_OBJ_NEW_QSTR(qstr_from_str("S")), ZY_OBJ_FROM_PTR(&stack_probe));
    zy_obj_dict_store(g, ZY_OBJ_NEW_QSTR(qstr_from_str("H")), ZY_OBJ_FROM_PTR(&heap_probe));
    slice_log.clear();
    EXPECT_EQ(result("r = (S[1:2], H[1:2], S[::3], H[5:])"),
              "((1, 2, None, False), (1, 2, None, True), (None, None, 3, False), "
              "(5, None, None, True))");
    EXPECT_EQ(result("S[1:4] = 'x'\nH[:2] = 'y'\ndel S[7:8:9]\nr = 0"), "0");
    // A delete puts LOAD_NULL, ROT_THREE between the slice and the subscript: heap slice.
    EXPECT_EQ(slice_log, "(1, 4, None, False)='x';(None, 2, None, True)='y';"
                         "(7, 8, 9, True)=del;");
}

} // namespace
