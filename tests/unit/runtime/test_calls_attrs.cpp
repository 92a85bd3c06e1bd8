// Names, calls with star arguments, attribute lookup with member conversion, unpacking.

#include "tests/unit/runtime/rt_fixture.h"

// Calls the runtime's entry points for names, calls, attributes and unpacking directly, with
// argument arrays and packed counts written out by hand. For calls, a recording function writes
// what it received into the shared string `last_call`, which is overwritten by each call and so
// must be read before the next one. For attributes, a small native type offers the same function
// plain, static and class-wrapped, so that only the bound first argument differs. The unpacking
// tests rely on results being stored in reverse, with the last value in slot 0.
class RtCalls : public ZyTest {};

// Records what it was called with as "n_args|n_kw|repr of args|keys".
static std::string last_call;
static zy_obj_t recorder(size_t n_args, const zy_obj_t *args, zy_map_t *kw) {
    last_call = std::to_string(n_args) + "|" + std::to_string(kw->used) + "|";
    for (size_t i = 0; i < n_args; i++) {
        last_call += zy_test_print(args[i]) + ",";
    }
    // Walks the whole table by `alloc`, not `used`, because filled slots need not be adjacent;
    // empty ones are skipped.
    for (size_t i = 0; i < kw->alloc; i++) {
        if (zy_map_slot_is_filled(kw, i)) {
            last_call += "|" + zy_test_print(kw->table[i].key, PRINT_STR) + "=" +
                         zy_test_print(kw->table[i].value);
        }
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(recorder_obj, 0, recorder);

TEST_F(RtCalls, StarAndDoubleStar) {
    zy_obj_t kwdict = zy_obj_new_dict(0);
    zy_obj_dict_store(kwdict, S("x"), I(1));
    // This key is made by copying bytes instead of through `S`, so the call has to accept key
    // strings made in either way.
    zy_obj_t heap_key = zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"yy", 2);
    zy_obj_dict_store(kwdict, heap_key, I(2));
    // f(self, 0, *(1, 2), *[3], k=9, **{'x': 1, 'yy': 2}); bits 1 and 2 mark the starred.
    zy_obj_t args[] = {ZY_OBJ_FROM_PTR(&recorder_obj),
                       S("self"),
                       I(0),
                       tuple({I(1), I(2)}),
                       list({I(3)}),
                       ZY_OBJ_NEW_QSTR(qstr_from_str("k")),
                       I(9),
                       ZY_OBJ_NULL,
                       kwdict,
                       I(0x6)};
    // The low byte counts 3 positional entries after self (0, the tuple and the list) and the next
    // byte counts 2 key/value pairs. A null key marks its value as a `**` mapping. Expanded, that
    // is self + 1 + 2 + 1 = 5 positionals and 1 + 2 = 3 keywords.
    zy_test_catch([&] { zy_call_method_n_kw_var(true, 3 | (2 << 8), args); });
    // The dict contributes its entries in slot order.
    EXPECT_TRUE(last_call == "5|3|'self',0,1,2,3,|k=9|x=1|yy=2" ||
                last_call == "5|3|'self',0,1,2,3,|k=9|yy=2|x=1")
        << last_call;
    // The array lived on the Python stack and is released.
    EXPECT_EQ(zy_pystack_usage(), 0u);
}

TEST_F(RtCalls, StarOfIteratorGrowsInPlace) {
    // A tuple iterator has no length, so the estimate is short and the array must grow.
    zy_obj_t big[20];
    for (int i = 0; i < 20; i++) {
        big[i] = I(i);
    }
    zy_obj_t it = zy_getiter(zy_obj_new_tuple(20, big), nullptr);
    // The trailing 1 is the star bitmap: bit 0 marks the sole positional entry, the iterator, as
    // starred.
    zy_obj_t args[] = {ZY_OBJ_FROM_PTR(&recorder_obj), it, I(1)};
    zy_obj_t exc = zy_test_catch([&] { zy_call_method_n_kw_var(false, 1, args); });
    // The streamed message is evaluated only when the check fails, so `zy_test_exc` is not handed
    // the null object on success.
    EXPECT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
    EXPECT_EQ(last_call.substr(0, 5), "20|0|");
    EXPECT_EQ(zy_pystack_usage(), 0u);
}

TEST_F(RtCalls, KeywordKeyMustBeString) {
    zy_obj_t kwdict = zy_obj_new_dict(0);
    zy_obj_dict_store(kwdict, I(1), I(2));
    // No positionals and one pair, hence `1 << 8` below; the bitmap is 0 because nothing is
    // starred with a single `*`.
    zy_obj_t args[] = {ZY_OBJ_FROM_PTR(&recorder_obj), ZY_OBJ_NULL, kwdict, I(0)};
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_call_method_n_kw_var(false, 1 << 8, args); })),
              "TypeError: keywords must be strings");
}

TEST_F(RtCalls, NotCallable) {
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_call_function_0(I(3)); })),
              "TypeError: 'int' object isn't callable");
}

TEST_F(RtCalls, NamesShadowBuiltins) {
    EXPECT_EQ(zy_load_global(ZY_QSTR_len), builtin("len"));
    // The global hides the built-in without changing it, which is why deleting the global brings
    // the built-in back.
    zy_store_global(ZY_QSTR_len, I(5));
    EXPECT_EQ(zy_load_name(ZY_QSTR_len), I(5));
    zy_delete_global(ZY_QSTR_len);
    EXPECT_EQ(zy_load_name(ZY_QSTR_len), builtin("len"));
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_load_global(qstr_from_str("nope")); })),
              "NameError: name 'nope' isn't defined");
    // Deleting an unknown name gives KeyError, while loading one gives NameError.
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([&] { zy_delete_name(qstr_from_str("nope")); }),
                               &zy_type_KeyError));
    // Locals are consulted first only when they differ from the globals.
    zy_obj_t locals = zy_obj_new_dict(0);
    // From here names are stored in this dict and looked up there first. `zy_load_global` passes
    // it by, so it still finds the built-in `len` while `zy_load_name` returns 7.
    zy_locals_set(ZY_OBJ_TO_PTR<zy_obj_dict_t>(locals));
    zy_store_name(ZY_QSTR_len, I(7));
    EXPECT_EQ(zy_load_name(ZY_QSTR_len), I(7));
    EXPECT_EQ(zy_load_global(ZY_QSTR_len), builtin("len"));
}

// A native type with methods, to exercise member conversion.
static zy_obj_t meth_fn(zy_obj_t self) {
    return self;
}
ZY_DEFINE_CONST_FUN_OBJ_1(meth_obj, meth_fn);
ZY_DEFINE_CONST_STATICMETHOD_OBJ(static_obj, &meth_obj);
ZY_DEFINE_CONST_CLASSMETHOD_OBJ(class_obj, &meth_obj);
static const zy_rom_map_elem_t thing_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_get), ZY_ROM_PTR(&meth_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_staticmethod), ZY_ROM_PTR(&static_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_classmethod), ZY_ROM_PTR(&class_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_value), ZY_ROM_INT(42)},
};
ZY_DEFINE_CONST_DICT(thing_locals, thing_locals_table);
// The type carries the name `object`, which is why the error texts below speak of an 'object'
// object.
ZY_DEFINE_CONST_OBJ_TYPE(thing_type, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, locals_dict, &thing_locals);

TEST_F(RtCalls, MemberConversion) {
    zy_obj_t thing = ZY_OBJ_FROM_PTR(zy_obj_malloc<zy_obj_base_t>(&thing_type));
    // Slot 0 receives the function and slot 1 the object to pass first, or null if there is none.
    // The wrappers are stripped, so slot 0 is `meth_obj` in all three forms: slot 1 is the
    // instance for the plain one, null for the static one and the type for the class one.
    zy_obj_t dest[2];
    zy_load_method(thing, ZY_QSTR_get, dest);
    EXPECT_EQ(dest[0], ZY_OBJ_FROM_PTR(&meth_obj));
    EXPECT_EQ(dest[1], thing);
    zy_load_method(thing, ZY_QSTR_staticmethod, dest);
    EXPECT_EQ(dest[0], ZY_OBJ_FROM_PTR(&meth_obj));
    EXPECT_EQ(dest[1], ZY_OBJ_NULL);
    zy_load_method(thing, ZY_QSTR_classmethod, dest);
    EXPECT_EQ(dest[1], ZY_OBJ_FROM_PTR(&thing_type));
    EXPECT_EQ(zy_load_attr(thing, ZY_QSTR_value), I(42));
    EXPECT_EQ(zy_load_attr(thing, ZY_QSTR___class__), ZY_OBJ_FROM_PTR(&thing_type));
    // A class method looked up through a type object binds that type.
    zy_convert_member_lookup(ZY_OBJ_FROM_PTR(&zy_type_int), &thing_type,
                             ZY_OBJ_FROM_PTR(&class_obj), dest);
    EXPECT_EQ(dest[1], ZY_OBJ_FROM_PTR(&zy_type_int));
    // A bound method object only from load_attr.
    zy_obj_t bound = zy_load_attr(thing, ZY_QSTR_get);
    // Called with no arguments, yet `meth_fn` returns `thing`: the bound object supplies self.
    EXPECT_EQ(zy_call_function_0(bound), thing);
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_load_attr(thing, ZY_QSTR_keys); })),
              "AttributeError: 'object' object has no attribute 'keys'");
    EXPECT_EQ(zy_test_exc(zy_test_catch(
                  [&] { zy_load_attr(ZY_OBJ_FROM_PTR(&zy_type_int), ZY_QSTR_keys); })),
              "AttributeError: type object 'int' has no attribute 'keys'");
    // The name can be read, as shown above, but it lives in the type's constant table and the
    // instance takes no stores, so the error is the same as for a missing attribute.
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_store_attr(thing, ZY_QSTR_value, I(1)); })),
              "AttributeError: 'object' object has no attribute 'value'");
}

TEST_F(RtCalls, CheckedFunctionOnTheType) {
    // A built-in method taken from the type itself checks its first argument's type.
    zy_obj_t dest[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
    // A null object means the lookup went through the type itself, so there is no self to bind and
    // the first argument has to be checked when the call is made.
    zy_convert_member_lookup(ZY_OBJ_NULL, &zy_type_str, ZY_OBJ_FROM_PTR(&meth_obj), dest);
    ASSERT_TRUE(zy_obj_is_exact_type(dest[0], &zy_type_checked_fun));
    EXPECT_EQ(dest[1], ZY_OBJ_NULL);
    zy_obj_t checked = dest[0];
    zy_obj_t a = S("abc");
    EXPECT_EQ(zy_call_function_1(checked, a), a);
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_call_function_1(checked, I(5)); })),
              "TypeError: self must be of type str, not int");
    // On `object` itself, and with self given, there is nothing to check.
    zy_convert_member_lookup(ZY_OBJ_NULL, &zy_type_object, ZY_OBJ_FROM_PTR(&meth_obj), dest);
    EXPECT_EQ(dest[0], ZY_OBJ_FROM_PTR(&meth_obj));
}

TEST_F(RtCalls, NextIsFoundOnIterators) {
    zy_obj_t it = zy_getiter(tuple({I(4)}), nullptr);
    zy_obj_t next = zy_load_attr(it, ZY_QSTR___next__);
    // The bound `__next__` advances the one iterator it was taken from, so the second call finds
    // it exhausted.
    EXPECT_EQ(zy_call_function_0(next), I(4));
    EXPECT_TRUE(
        zy_test_exc_is(zy_test_catch([&] { zy_call_function_0(next); }), &zy_type_StopIteration));
}

TEST_F(RtCalls, UnpackSequence) {
    zy_obj_t items[4];
    // Values land in reverse: [1, 2] leaves 2 in slot 0 and 1 in slot 1.
    zy_unpack_sequence(list({I(1), I(2)}), 2, items);
    EXPECT_EQ(items[0], I(2));
    EXPECT_EQ(items[1], I(1));
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] {
                  zy_unpack_sequence(list({I(1), I(2), I(3)}), 2, items);
              })),
              "ValueError: too many values to unpack (expected 2)");
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_unpack_sequence(tuple({I(1)}), 2, items); })),
              "ValueError: need more than 1 values to unpack");
    // An iterator has no length to compare in advance, so a surplus shows only when a value beyond
    // the second turns up; the error texts must still match those for lists and tuples.
    zy_obj_t it = zy_getiter(tuple({I(1), I(2), I(3)}), nullptr);
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_unpack_sequence(it, 2, items); })),
              "ValueError: too many values to unpack (expected 2)");
    it = zy_getiter(tuple({I(1)}), nullptr);
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_unpack_sequence(it, 2, items); })),
              "ValueError: need more than 1 values to unpack");
}

TEST_F(RtCalls, UnpackStarred) {
    zy_obj_t five = tuple({I(0), I(1), I(2), I(3), I(4)});
    for (zy_obj_t seq : {five, zy_getiter(five, nullptr)}) {
        zy_obj_t items[3];
        // The low byte is the number of names before the star and the next byte the number after
        // it. Slots are needed for before + 1 + after, here 3, filled in reverse: c, then the list
        // for b, then a.
        zy_unpack_ex(seq, 1 | (1 << 8), items); // a, *b, c
        EXPECT_EQ(items[0], I(4));
        EXPECT_EQ(zy_test_print(items[1]), "[1, 2, 3]");
        EXPECT_EQ(items[2], I(0));
    }
    zy_obj_t items[2];
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_unpack_ex(list({}), 1, items); })),
              "ValueError: need more than 0 values to unpack");
    zy_obj_t it = zy_getiter(tuple({I(1), I(2)}), nullptr);
    // One name before the star and two after need at least 3 values, but the iterator yields 2.
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([&] { zy_unpack_ex(it, 1 | (2 << 8), items); }),
                               &zy_type_ValueError));
}
