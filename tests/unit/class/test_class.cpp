// Class records, instances and the lookup machinery at the level Python code cannot see: the
// record layout and flags, native delegation answers, native parts and the casts to them, and
// the accessor counts of constant properties.

#include <string>

#include "tests/unit/zytest.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/vm_ops.h"

// Runs short Python sources as the main module and then examines the resulting classes and
// instances through the C++ API. A test usually calls run() first, stops if it returned an
// exception, and fetches what the script bound with global() or cls(). Both read the main
// dictionary, so they see a name only after the script has assigned it. From there the tests
// compare record bytes, slot answers, the native object held in subobj[0] and accessor arrays
// directly.
class ClassTest : public ZyTest {
  protected:
    ClassTest() {
        heap_size = 64 * 1024;
        pystack_size = 8 * 1024;
    }

    // Owned by the fixture because the lexer is given a pointer into this text, not a string of
    // its own. The next run() overwrites it.
    std::string src_keep;

    // Compiles and runs src as __main__; returns the escaping exception or null.
    zy_obj_t run(const std::string &src) {
        src_keep = src;
        // Lexing, parsing, compiling and executing all happen inside the catch, so a SyntaxError
        // comes back the same way as an exception raised by the running script.
        return zy_test_catch([&] {
            zy_lexer_t *lex = zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src_keep.c_str(),
                                                        src_keep.size(), 0);
            zy_parse_tree_t tree = zy_parse(lex, ZY_PARSE_FILE_INPUT);
            zy_call_function_0(zy_compile(&tree, ZY_QSTR__lt_string_gt_, false));
        });
    }

    // Returns ZY_OBJ_NULL for a name the script did not bind. The lookup kind is a plain lookup,
    // so asking for an absent name does not add it.
    zy_obj_t global(const char *name) {
        zy_map_elem_t *e = zy_map_lookup(&ZY_STATE_VM(dict_main).map,
                                         ZY_OBJ_NEW_QSTR(qstr_from_str(name)), ZY_MAP_LOOKUP);
        return e == nullptr ? ZY_OBJ_NULL : e->value;
    }

    // The name must already be bound to a class. EXPECT_TRUE records a mismatch but does not
    // return, so the cast below is made regardless.
    const zy_obj_type_t *cls(const char *name) {
        zy_obj_t c = global(name);
        EXPECT_TRUE(zy_obj_is_exact_type(c, &zy_type_type)) << name;
        return ZY_OBJ_TO_PTR<const zy_obj_type_t>(c);
    }
};

TEST_F(ClassTest, RecordLayoutAndFlags) {
    ASSERT_EQ(run("class A: pass\n"
                  "class B(A): pass\n"
                  "class C(A, B): pass\n"
                  "class P:\n"
                  "    @property\n"
                  "    def p(self): return 1\n"
                  "class Q(P): pass\n"
                  "class S:\n"
                  "    def __setattr__(self, n, v): pass\n"),
              ZY_OBJ_NULL);
    const zy_obj_type_t *a = cls("A");
    const zy_obj_type_t *b = cls("B");
    const zy_obj_type_t *c = cls("C");
    // Fixed slot numbering; parent only with bases, no protocol for these.
    const uint8_t want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 10};
    // Compares twelve consecutive index bytes starting at make_new, so the check depends on the
    // order of the index fields in the record as well as on their values. Zero marks an absent
    // slot. The highest index here is 10, which is why the parent of B takes 11 below.
    EXPECT_EQ(memcmp(&a->slot_index_make_new, want, sizeof(want)), 0);
    EXPECT_EQ(b->slot_index_parent, 11);
    EXPECT_EQ(b->slot_index_protocol, 0);
    // A single base is stored as the type itself, while several bases, as in C(A, B), are stored
    // as a tuple. Code that walks parents has to tell the two apart.
    EXPECT_EQ(ZY_OBJ_TYPE_GET_SLOT(b, parent), a);
    EXPECT_TRUE(
        zy_obj_is_exact_type(ZY_OBJ_FROM_PTR(ZY_OBJ_TYPE_GET_SLOT(c, parent)), &zy_type_tuple));
    // A is a base of B and C, and B is a base of C, so both carry the subclassed bit. Nothing
    // derives from C, so its flags lack it.
    EXPECT_EQ(a->flags, 0x021C | ZY_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_EQ(b->flags, 0x021C | ZY_TYPE_FLAG_IS_SUBCLASSED);
    EXPECT_EQ(c->flags, 0x021C);
    EXPECT_EQ(a->name, qstr_from_str("A"));
    // Special accessors: own property, inherited flag, __setattr__ in the dictionary.
    EXPECT_TRUE(cls("P")->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    EXPECT_TRUE(cls("Q")->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    EXPECT_TRUE(cls("S")->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
    EXPECT_FALSE(a->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS);
}

TEST_F(ClassTest, LookupAnswersNativeDelegation) {
    ASSERT_EQ(run("class L(list):\n"
                  "    def __len__(self): return 99\n"
                  "class M(L): pass\n"
                  "class N: pass\n"
                  "m = M([1, 2])\n"),
              ZY_OBJ_NULL);
    zy_obj_t m = global("m");
    struct {
        qstr attr;
        size_t offset;
        bool sentinel;
    } cases[] = {
        {ZY_QSTR___len__, ZY_CLASS_SLOT_OFFSET(unary_op), false}, // the class's own method wins
        {ZY_QSTR___getitem__, ZY_CLASS_SLOT_OFFSET(subscr), true},
        {ZY_QSTR___iter__, ZY_CLASS_SLOT_OFFSET(iter), true},
        {ZY_QSTR___add__, ZY_CLASS_SLOT_OFFSET(binary_op), true},
        {ZY_QSTR___call__, ZY_CLASS_SLOT_OFFSET(call), false}, // list has no call slot
    };
    for (auto &c : cases) {
        // Cleared for each case, so a sentinel left by the previous attribute cannot pass for an
        // answer to this one.
        zy_obj_t dest[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
        class_lookup_data lookup = {m, c.attr, c.offset, dest, false};
        // The search starts at M, which defines nothing itself, and goes through L to list. For
        // __len__ it stops at the method in L, so dest[0] is not the sentinel. For __getitem__ it
        // reaches list, whose subscr slot yields the sentinel.
        zy_obj_class_lookup(&lookup, cls("M"));
        EXPECT_EQ(dest[0] == ZY_OBJ_SENTINEL, c.sentinel) << qstr_str(c.attr);
    }
    // Without a slot offset a native method is found and bound to the native part.
    zy_obj_t dest[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
    class_lookup_data lookup = {m, ZY_QSTR_append, 0, dest, false};
    zy_obj_class_lookup(&lookup, cls("M"));
    EXPECT_NE(dest[0], ZY_OBJ_NULL);
    // The bound self is the inner list, not m, because the native append works on a list object.
    EXPECT_EQ(dest[1], ZY_OBJ_TO_PTR<zy_obj_instance_t>(m)->subobj[0]);
    // object is never searched.
    zy_obj_t d2[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
    // N defines no __init__ and has no bases, so the only candidate would be the one on object,
    // and dest stays null.
    class_lookup_data l2 = {ZY_OBJ_NULL, ZY_QSTR___init__, 0, d2, false};
    zy_obj_class_lookup(&l2, cls("N"));
    EXPECT_EQ(d2[0], ZY_OBJ_NULL);
}

TEST_F(ClassTest, NativePartAndCasts) {
    ASSERT_EQ(run("class L(list): pass\n"
                  "class E(KeyError): pass\n"
                  "class N: pass\n"
                  "l = L((1, 2))\n"
                  "e = E('k')\n"
                  "n = N()\n"),
              ZY_OBJ_NULL);
    zy_obj_t l = global("l"), e = global("e"), n = global("n");
    zy_obj_t part = ZY_OBJ_TO_PTR<zy_obj_instance_t>(l)->subobj[0];
    EXPECT_TRUE(zy_obj_is_exact_type(part, &zy_type_list));
    EXPECT_EQ(zy_obj_cast_to_native_base(l, &zy_type_list), part);
    EXPECT_EQ(zy_obj_cast_to_native_base(part, &zy_type_list), part);
    // A cast to an unrelated native type gives null rather than an exception, so callers must test
    // the result. The same holds for n, which has no native base.
    EXPECT_EQ(zy_obj_cast_to_native_base(l, &zy_type_dict), ZY_OBJ_NULL);
    EXPECT_EQ(zy_obj_cast_to_native_base(n, &zy_type_list), ZY_OBJ_NULL);
    // A built-in subclass of the built-in type asked for is its own native object.
    zy_obj_t native_exc = ZY_OBJ_TO_PTR<zy_obj_instance_t>(e)->subobj[0];
    EXPECT_EQ(zy_obj_get_type(native_exc), &zy_type_KeyError);
    EXPECT_EQ(zy_obj_cast_to_native_base(e, &zy_type_BaseException), native_exc);
    // KeyError derives from LookupError, so the object already satisfies the request and is
    // returned unchanged.
    EXPECT_EQ(zy_obj_cast_to_native_base(native_exc, &zy_type_LookupError), native_exc);
    EXPECT_TRUE(zy_obj_is_exception_instance(e));
    EXPECT_EQ(ZY_OBJ_FROM_PTR(zy_obj_exception_get_native(e)), native_exc);
    // An instance starts with an empty member table that owns no block yet.
    EXPECT_EQ(ZY_OBJ_TO_PTR<zy_obj_instance_t>(n)->members.alloc, 0u);
    EXPECT_EQ(ZY_OBJ_TO_PTR<zy_obj_instance_t>(n)->members.table, nullptr);
}

TEST_F(ClassTest, UnconstructedNativePart) {
    ASSERT_EQ(run("class L(list): pass\n"), ZY_OBJ_NULL);
    const zy_obj_type_t *native_base = nullptr;
    // Creates the instance without running any initialiser. Until one runs, subobj[0] holds the
    // init wrapper as a placeholder instead of a list.
    zy_obj_instance_t *o = zy_obj_new_instance(cls("L"), &native_base);
    EXPECT_EQ(native_base, &zy_type_list);
    EXPECT_EQ(o->subobj[0], ZY_OBJ_FROM_PTR(&zy_native_base_init_wrapper_obj));
    zy_obj_t self = ZY_OBJ_FROM_PTR(o);
    // Anything that needs the list before it exists is refused, not misread.
    zy_obj_t exc = zy_test_catch([&] { zy_obj_len(self); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_NotImplementedError)) << zy_test_exc(exc);
    exc = zy_test_catch([&] { zy_load_attr(self, ZY_QSTR_append); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_NotImplementedError)) << zy_test_exc(exc);
    // The init wrapper builds it from the call's arguments.
    zy_obj_t args[2] = {self, zy_obj_new_tuple(0, nullptr)};
    zy_obj_t items[1] = {ZY_OBJ_NEW_SMALL_INT(7)};
    args[1] = zy_obj_new_tuple(1, items);
    // Two positional arguments, self and the tuple (7,), stand for L.__init__(self, (7,)). The
    // wrapper replaces the placeholder with a list built from the tuple, so the length is then 1.
    EXPECT_EQ(zy_call_function_n_kw(ZY_OBJ_FROM_PTR(&zy_native_base_init_wrapper_obj), 2, 0, args),
              zy_const_none);
    EXPECT_EQ(zy_obj_len(self), ZY_OBJ_NEW_SMALL_INT(1));
}

static zy_obj_t prop_get(zy_obj_t self) {
    (void)self;
    return ZY_OBJ_NEW_SMALL_INT(5);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(prop_get_obj, prop_get);
static zy_obj_t prop_set(zy_obj_t self, zy_obj_t v) {
    (void)self;
    (void)v;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(prop_set_obj, prop_set);
ZY_DEFINE_CONST_PROPERTY_GETTER(test_prop_1, &prop_get_obj);
ZY_DEFINE_CONST_PROPERTY_GETSET(test_prop_2, &prop_get_obj, &prop_set_obj);
// None in the deleter position still counts as an accessor, so this property reports three.
ZY_DEFINE_CONST_PROPERTY_GETSETDEL(test_prop_3, &prop_get_obj, &prop_set_obj, zy_const_none);

TEST_F(ClassTest, ConstantPropertyAccessorCounts) {
    size_t n = 0;
    // The count has to be consulted before indexing. This property has one accessor, so only
    // acc[0] may be read.
    const zy_obj_t *acc = zy_obj_property_get(ZY_OBJ_FROM_PTR(&test_prop_1), &n);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(acc[0], ZY_OBJ_FROM_PTR(&prop_get_obj));
    zy_obj_property_get(ZY_OBJ_FROM_PTR(&test_prop_2), &n);
    EXPECT_EQ(n, 2u);
    zy_obj_property_get(ZY_OBJ_FROM_PTR(&test_prop_3), &n);
    EXPECT_EQ(n, 3u);
    // A copy made by setter() always has three accessors, the missing ones None.
    zy_obj_t dest[3];
    // Loading the method fills dest[0] and dest[1], and dest[2] carries the single argument.
    // Calling deleter keeps the getter, puts the argument in the third place and leaves the setter
    // None.
    zy_load_method(ZY_OBJ_FROM_PTR(&test_prop_1), ZY_QSTR_deleter, dest);
    dest[2] = ZY_OBJ_FROM_PTR(&prop_get_obj);
    zy_obj_t copy = zy_call_method_n_kw(1, 0, dest);
    acc = zy_obj_property_get(copy, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(acc[0], ZY_OBJ_FROM_PTR(&prop_get_obj));
    EXPECT_EQ(acc[1], zy_const_none);
    EXPECT_EQ(acc[2], ZY_OBJ_FROM_PTR(&prop_get_obj));
}

TEST_F(ClassTest, SubclassTestsAndSuperMethod) {
    ASSERT_EQ(run("class A:\n"
                  "    def f(self): return 'A'\n"
                  "class B(A):\n"
                  "    def f(self): return 'B'\n"
                  "b = B()\n"),
              ZY_OBJ_NULL);
    zy_obj_t a = global("A"), b = global("B");
    zy_obj_t pair[2] = {ZY_OBJ_FROM_PTR(&zy_type_int), a};
    // One matching tuple entry is enough: B is not a subclass of int but is one of A.
    EXPECT_EQ(zy_obj_is_subclass(b, zy_obj_new_tuple(2, pair)), zy_const_true);
    EXPECT_EQ(zy_obj_is_subclass(a, b), zy_const_false);
    EXPECT_EQ(zy_obj_is_subclass(a, ZY_OBJ_FROM_PTR(&zy_type_object)), zy_const_true);
    EXPECT_TRUE(
        zy_test_exc_is(zy_test_catch([&] { zy_obj_is_subclass(a, ZY_OBJ_NEW_SMALL_INT(1)); }),
                       &zy_type_TypeError));
    EXPECT_TRUE(zy_obj_is_subclass_fast(b, a));
    // The fast variant answers false for a non-class first argument instead of raising.
    EXPECT_FALSE(zy_obj_is_subclass_fast(ZY_OBJ_NEW_SMALL_INT(1), a));
    // The super-method opcode's helper: dest[1] class, dest[2] self on entry.
    zy_obj_t dest[3] = {ZY_OBJ_NULL, b, global("b")};
    zy_load_super_method(qstr_from_str("f"), dest);
    EXPECT_EQ(dest[1], global("b"));
    // The helper leaves a method and self ready for a call with no further arguments. Lookup
    // begins past B, so the result is 'A' although b is a B with its own f.
    EXPECT_EQ(zy_test_print(zy_call_method_n_kw(0, 0, dest), PRINT_STR), "A");
}
