// `with` blocks: __exit__ is called exactly once on every way out (normal end, break, continue,
// return, exception), with the exception's type when one is passing, and a true result
// swallows the exception. The context manager is a small native type that logs its calls.

#include "tests/unit/vm/vm_fixture.h"

#include "py/mpprint.h"

namespace {

std::vector<std::string> cm_log;

struct cm_obj_t {
    zy_obj_base_t base;
    bool swallow;
};

zy_obj_t cm_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    cm_obj_t *o = zy_obj_malloc<cm_obj_t>(type);
    o->swallow = n_args > 0 && zy_obj_is_true(args[0]);
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t cm_enter(zy_obj_t self) {
    (void)self;
    cm_log.push_back("enter");
    return ZY_OBJ_NEW_SMALL_INT(42);
}
ZY_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);

zy_obj_t cm_exit(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    std::string entry = "exit ";
    entry += args[1] == zy_const_none ? "None" : qstr_str(zy_obj_get_type_qstr(args[2]));
    if (args[3] != zy_const_none) {
        entry += " tb?";
    }
    cm_log.push_back(entry);
    return zy_obj_new_bool(ZY_OBJ_TO_PTR<cm_obj_t>(args[0])->swallow);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(cm_exit_obj, 4, 4, cm_exit);

const zy_rom_map_elem_t cm_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&cm_enter_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&cm_exit_obj)},
};
ZY_DEFINE_CONST_DICT(cm_locals_dict, cm_locals_table);

} // namespace

// Test sources are not scanned for interned names, so the type borrows one.
ZY_DEFINE_CONST_OBJ_TYPE(vm_test_type_cm, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, make_new, cm_make_new,
                         locals_dict, &cm_locals_dict);

namespace {

class VmWith : public VmTest {
  protected:
    // Runs src with CM defined; returns "r=<repr> | log entries".
    std::string with(const std::string &src) {
        cm_log.clear();
        zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)),
                          ZY_OBJ_NEW_QSTR(qstr_from_str("CM")), ZY_OBJ_FROM_PTR(&vm_test_type_cm));
        std::string out = result(src);
        for (const std::string &e : cm_log) {
            out += " | " + e;
        }
        return out;
    }
};

TEST_F(VmWith, ExitRunsOnEveryWayOut) {
    EXPECT_EQ(with("with CM() as x:\n    r = x\n"), "42 | enter | exit None");
    EXPECT_EQ(with("r = []\nfor i in [1, 2]:\n    with CM():\n        break\nr.append(i)\n"),
              "[1] | enter | exit None");
    EXPECT_EQ(with("r = []\nfor i in [1, 2]:\n    with CM():\n        r.append(i)\n"
                   "        continue\n"),
              "[1, 2] | enter | exit None | enter | exit None");
    EXPECT_EQ(with("def f():\n    for i in [1]:\n        with CM():\n            return 'ret'\n"
                   "r = f()\n"),
              "'ret' | enter | exit None");
    EXPECT_EQ(with("def f():\n    with CM():\n        with CM():\n            return 7\nr = f()\n"),
              "7 | enter | enter | exit None | exit None");
}

TEST_F(VmWith, ExceptionPassesOrIsSwallowed) {
    EXPECT_EQ(with("with CM():\n    raise KeyError\n"), "!KeyError:  | enter | exit KeyError");
    EXPECT_EQ(with("with CM(True):\n    raise KeyError\nr = 'after'\n"),
              "'after' | enter | exit KeyError");
    EXPECT_EQ(with("r = []\nfor i in [1, 2]:\n    with CM(True):\n        r.append(i)\n"
                   "        raise ValueError\n"),
              "[1, 2] | enter | exit ValueError | enter | exit ValueError");
    EXPECT_EQ(with("try:\n    with CM():\n        raise ValueError(1)\nexcept ValueError as e:\n"
                   "    r = e.args\n"),
              "(1,) | enter | exit ValueError");
}

} // namespace
