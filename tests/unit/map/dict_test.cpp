// dict and OrderedDict: the Python-level methods (called from the type's method table), the
// type slots, views, printing and equality.

#include "map_fixture.h"

using namespace map_test;

namespace {

class DictTest : public Interp {};

// Stores the pairs in list order into a map that starts without reserved slots. That order fixes
// the sequence of an ordered dict, while in a plain dict it can decide which slot colliding keys
// get.
zy_obj_t new_dict_with(std::initializer_list<std::pair<zy_obj_t, zy_obj_t>> items,
                       bool ordered = false) {
    zy_obj_t d = ordered ? new_ordered() : zy_obj_new_dict(0);
    for (auto &kv : items) {
        zy_obj_dict_store(d, kv.first, kv.second);
    }
    return d;
}

// Calls the type's slot directly instead of the general operator entry point, so a test can see
// the ZY_OBJ_NULL by which a slot declines an operation. The left operand's type must have a
// binary_op slot.
zy_obj_t binop(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    const zy_obj_type_t *t = zy_obj_get_type(lhs);
    return ZY_OBJ_TYPE_GET_SLOT(t, binary_op)(op, lhs, rhs);
}

// The shared constant empty dict, whose map is fixed. Tests use it to reach the refusal paths, so
// a change that got through would alter an object other code also uses.
zy_obj_t fixed_dict() {
    return ZY_OBJ_FROM_PTR(&zy_const_empty_dict_obj);
}

TEST_F(DictTest, TypeRecords) {
    EXPECT_STREQ(qstr_str(zy_type_dict.name), "dict");
    EXPECT_STREQ(qstr_str(zy_type_ordereddict.name), "OrderedDict");
    EXPECT_STREQ(qstr_str(zy_type_dict_view.name), "dict_view");
    EXPECT_STREQ(qstr_str(zy_type_dict_view_it.name), "iterator");
    EXPECT_EQ(zy_type_dict.flags, ZY_TYPE_FLAG_PRINT_JSON);
    EXPECT_EQ(zy_type_ordereddict.flags, ZY_TYPE_FLAG_PRINT_JSON);
    EXPECT_EQ(zy_type_dict_view.flags, 0);
    EXPECT_EQ(zy_type_dict_view_it.flags, ZY_TYPE_FLAG_ITER_IS_ITERNEXT);
    // OrderedDict names dict as its parent, while dict itself has no parent slot.
    EXPECT_EQ(ZY_OBJ_TYPE_GET_SLOT(&zy_type_ordereddict, parent), &zy_type_dict);
    EXPECT_FALSE(ZY_OBJ_TYPE_HAS_SLOT(&zy_type_dict, parent));
    EXPECT_FALSE(ZY_OBJ_TYPE_HAS_SLOT(&zy_type_dict, attr));
    EXPECT_FALSE(ZY_OBJ_TYPE_HAS_SLOT(&zy_type_dict_view, make_new));

    // The method table, in order, shared by both types.
    const char *names[] = {"clear",  "copy",        "fromkeys",    "get",         "items",
                           "keys",   "move_to_end", "pop",         "popitem",     "setdefault",
                           "update", "values",      "__getitem__", "__setitem__", "__delitem__"};
    const zy_obj_dict_t *locals = ZY_OBJ_TYPE_GET_SLOT(&zy_type_dict, locals_dict);
    // Both types point to the same table, so a method meant for one kind has to check its receiver
    // at run time; MoveToEnd relies on this for a plain dict.
    EXPECT_EQ(locals, ZY_OBJ_TYPE_GET_SLOT(&zy_type_ordereddict, locals_dict));
    ASSERT_EQ(locals->map.used, ZY_ARRAY_SIZE(names));
    EXPECT_TRUE(locals->map.is_fixed && locals->map.is_ordered && locals->map.all_keys_are_qstrs);
    // The comparison goes by index, so moving an entry in the table fails here even if lookups by
    // name would still succeed.
    for (size_t i = 0; i < ZY_ARRAY_SIZE(names); ++i) {
        EXPECT_EQ(locals->map.table[i].key, Q(names[i])) << i;
    }
    // fromkeys is wrapped because it receives the class instead of an instance; the Fromkeys test
    // has to unwrap it before calling.
    EXPECT_EQ(zy_obj_get_type(dict_method(ZY_QSTR_fromkeys)), &zy_type_classmethod);
    EXPECT_EQ(dict_method(ZY_QSTR___getitem__), ZY_OBJ_FROM_PTR(&zy_op_getitem_obj));

    EXPECT_TRUE(zy_obj_is_dict_or_ordereddict(zy_obj_new_dict(0)));
    EXPECT_TRUE(zy_obj_is_dict_or_ordereddict(new_ordered()));
    EXPECT_TRUE(zy_obj_is_dict_or_ordereddict(fixed_dict()));
    EXPECT_FALSE(zy_obj_is_dict_or_ordereddict(I(1)));
    EXPECT_FALSE(zy_obj_is_dict_or_ordereddict(zy_const_empty_tuple));
}

TEST_F(DictTest, ElevenInsertsGrowThroughTheSizes) {
    zy_obj_t d = zy_obj_new_dict(0);
    std::vector<size_t> seen;
    for (zy_int_t i = 0; i < 11; ++i) {
        zy_obj_dict_store(d, I(100 + i), I(i));
        // A capacity is recorded when it differs from the last one seen. The table grows by two
        // when an insert finds it full: the third key takes it from 2 to 4, and the eleventh from
        // 10 to 12.
        if (seen.empty() || seen.back() != map_of(d)->alloc) {
            seen.push_back(map_of(d)->alloc);
        }
    }
    EXPECT_EQ(seen, (std::vector<size_t>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(zy_obj_dict_len(d), 11u);
}

TEST_F(DictTest, SubscriptAndCApi) {
    zy_obj_t d = new_dict_with({{Q("a"), I(1)}, {I(2), Q("two")}});
    // The third argument selects the operation: ZY_OBJ_SENTINEL loads, ZY_OBJ_NULL deletes, and
    // another object is stored.
    EXPECT_EQ(zy_obj_subscr(d, Q("a"), ZY_OBJ_SENTINEL), I(1));
    EXPECT_EQ(zy_obj_dict_get(d, I(2)), Q("two"));

    zy_obj_t exc = raised([&] { zy_obj_subscr(d, I(9), ZY_OBJ_SENTINEL); });
    EXPECT_EQ(type_of(exc), &zy_type_KeyError);
    EXPECT_EQ(exc_arg(exc), I(9));
    // Deleting an absent key raises the same KeyError as loading it, with the key as its argument.
    exc = raised([&] { zy_obj_subscr(d, I(9), ZY_OBJ_NULL); });
    EXPECT_EQ(type_of(exc), &zy_type_KeyError);
    EXPECT_EQ(exc_arg(exc), I(9));

    zy_obj_subscr(d, I(2), ZY_OBJ_NULL);
    EXPECT_EQ(zy_obj_dict_len(d), 1u);
    zy_obj_dict_delete(d, Q("a"));
    EXPECT_EQ(zy_obj_dict_len(d), 0u);

    EXPECT_EQ(binop(ZY_BINARY_OP_CONTAINS, new_dict_with({{I(5), I(6)}}), I(5)), zy_const_true);
    // Membership looks at keys, so 6, which is present as a value, is not found.
    EXPECT_EQ(binop(ZY_BINARY_OP_CONTAINS, new_dict_with({{I(5), I(6)}}), I(6)), zy_const_false);

    // A fixed map refuses every change with a bare TypeError.
    for (zy_obj_t value : {I(1), ZY_OBJ_NULL}) {
        // The two values cover a store and a delete. The key 1 is absent from the empty map, yet
        // the delete gives TypeError and not KeyError, so the fixed check comes before the lookup.
        exc = raised([&] { zy_obj_subscr(fixed_dict(), I(1), value); });
        EXPECT_EQ(type_of(exc), &zy_type_TypeError);
        EXPECT_EQ(exc_nargs(exc), 0u);
    }
}

TEST_F(DictTest, UnaryOps) {
    zy_obj_t d = new_dict_with({{I(1), I(2)}});
    EXPECT_EQ(zy_obj_len(d), I(1));
    EXPECT_TRUE(zy_obj_is_true(d));
    // Truth follows the number of entries, not the capacity: four reserved slots with nothing in
    // them are still false.
    EXPECT_FALSE(zy_obj_is_true(zy_obj_new_dict(4)));
    auto unary = ZY_OBJ_TYPE_GET_SLOT(&zy_type_dict, unary_op);
    // The slot declines with ZY_OBJ_NULL, and the general zy_unary_op turns that into the
    // TypeError checked next.
    EXPECT_EQ(unary(ZY_UNARY_OP_HASH, d), ZY_OBJ_NULL) << "dicts are unhashable";
    EXPECT_EQ(type_of(raised([&] { zy_unary_op(ZY_UNARY_OP_HASH, d); })), &zy_type_TypeError);
}

TEST_F(DictTest, GetSetdefaultPop) {
    zy_obj_t d = new_dict_with({{Q("k"), I(1)}});
    EXPECT_EQ(call(ZY_QSTR_get, {d, Q("k")}), I(1));
    EXPECT_EQ(call(ZY_QSTR_get, {d, Q("x")}), zy_const_none);
    EXPECT_EQ(call(ZY_QSTR_get, {d, Q("x"), I(7)}), I(7));
    // A get that misses returns its default without storing it, unlike setdefault below.
    EXPECT_EQ(zy_obj_dict_len(d), 1u);

    EXPECT_EQ(call(ZY_QSTR_setdefault, {d, Q("k"), I(5)}), I(1));
    // Without a default, setdefault stores None under the new key, so n counts as an entry from
    // here on.
    EXPECT_EQ(call(ZY_QSTR_setdefault, {d, Q("n")}), zy_const_none);
    EXPECT_EQ(call(ZY_QSTR_setdefault, {d, Q("m"), I(5)}), I(5));
    EXPECT_EQ(zy_obj_dict_get(d, Q("m")), I(5));
    EXPECT_EQ(zy_obj_dict_get(d, Q("n")), zy_const_none);

    EXPECT_EQ(call(ZY_QSTR_pop, {d, Q("k")}), I(1));
    // The entries k, n and m made three; removing k leaves two.
    EXPECT_EQ(zy_obj_dict_len(d), 2u);
    zy_obj_t exc = raised([&] { call(ZY_QSTR_pop, {d, Q("k")}); });
    EXPECT_EQ(type_of(exc), &zy_type_KeyError);
    EXPECT_EQ(exc_arg(exc), Q("k"));
    // An explicit None counts as a default, so the missing key returns it instead of raising
    // KeyError.
    EXPECT_EQ(call(ZY_QSTR_pop, {d, Q("k"), zy_const_none}), zy_const_none);

    // Changes on a fixed map are refused before the key is looked at; reads are fine.
    EXPECT_EQ(call(ZY_QSTR_get, {fixed_dict(), I(1)}), zy_const_none);
    EXPECT_EQ(type_of(raised([&] {
                  // The default 0 would satisfy a pop of a missing key on an ordinary dict, so the
                  // TypeError proves that the fixed check comes first.
                  call(ZY_QSTR_pop, {fixed_dict(), I(1), I(0)});
              })),
              &zy_type_TypeError);
    EXPECT_EQ(type_of(raised([&] {
                  call(ZY_QSTR_setdefault, {fixed_dict(), I(1)});
              })),
              &zy_type_TypeError);
    EXPECT_EQ(type_of(raised([&] { call(ZY_QSTR_clear, {fixed_dict()}); })), &zy_type_TypeError);
}

TEST_F(DictTest, PopitemTakesFirstSlotOrLastEntry) {
    zy_obj_t od = new_dict_with({{I(1), I(2)}, {I(3), I(4)}}, true);
    zy_obj_t item = call(ZY_QSTR_popitem, {od});
    // For an ordered map the newest entry is taken, so (3, 4) leaves before (1, 2).
    EXPECT_EQ(repr(item), "(3, 4)");
    EXPECT_EQ(zy_obj_dict_len(od), 1u);

    // A dict gives the entry in the lowest-numbered live slot, not the newest one.
    zy_obj_t d = zy_obj_new_dict(4);
    zy_obj_dict_store(d, I(3), I(30)); // slot 3
    zy_obj_dict_store(d, I(1), I(10)); // slot 1
    EXPECT_EQ(repr(call(ZY_QSTR_popitem, {d})), "(1, 10)");
    // The slot becomes a deletion mark even though slot 2 after it is empty. A mark keeps probe
    // chains that pass through the slot intact, and clearing the value drops the reference to the
    // popped object.
    EXPECT_EQ(map_of(d)->table[1].key, ZY_OBJ_SENTINEL);
    EXPECT_EQ(map_of(d)->table[1].value, ZY_OBJ_NULL);
    EXPECT_EQ(repr(call(ZY_QSTR_popitem, {d})), "(3, 30)");

    // Both entries are gone, so an empty dict raises KeyError. The fixed dict is empty as well but
    // raises TypeError, because its fixed state is checked first.
    zy_obj_t exc = raised([&] { call(ZY_QSTR_popitem, {d}); });
    EXPECT_EQ(type_of(exc), &zy_type_KeyError);
    EXPECT_EQ(type_of(raised([&] { call(ZY_QSTR_popitem, {fixed_dict()}); })), &zy_type_TypeError);
}

TEST_F(DictTest, MoveToEnd) {
    zy_obj_t od = new_dict_with({{I(1), I(10)}, {I(2), I(20)}, {I(3), I(30)}}, true);
    // The call works in place and returns None: 1, 2, 3 becomes 2, 3, 1 with the values moving
    // along with their keys.
    EXPECT_EQ(call(ZY_QSTR_move_to_end, {od, I(1)}), zy_const_none);
    EXPECT_EQ(repr(od), "OrderedDict({2: 20, 3: 30, 1: 10})");
    // With last false the key goes to the front. It is passed by keyword here and as the third
    // positional argument in the next call; both spellings must act alike.
    call(ZY_QSTR_move_to_end, {od, I(3)}, {Q("last"), zy_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({3: 30, 2: 20, 1: 10})");
    call(ZY_QSTR_move_to_end, {od, I(1), zy_const_false});
    EXPECT_EQ(repr(od), "OrderedDict({1: 10, 3: 30, 2: 20})");
    call(ZY_QSTR_move_to_end, {od, I(2)}); // already last
    EXPECT_EQ(repr(od), "OrderedDict({1: 10, 3: 30, 2: 20})");
    EXPECT_EQ(zy_obj_dict_get(od, I(3)), I(30)) << "lookups still work after the moves";

    zy_obj_t exc = raised([&] { call(ZY_QSTR_move_to_end, {od, I(9)}); });
    EXPECT_EQ(type_of(exc), &zy_type_KeyError);
    EXPECT_EQ(exc_arg(exc), I(9));
    zy_obj_t d = new_dict_with({{I(1), I(10)}});
    // The shared method table lets a plain dict reach this method, so the refusal has to come from
    // the method itself, even for a key that is present.
    EXPECT_EQ(type_of(raised([&] { call(ZY_QSTR_move_to_end, {d, I(1)}); })), &zy_type_TypeError);
}

TEST_F(DictTest, Fromkeys) {
    zy_obj_t fun =
        ZY_OBJ_TO_PTR<zy_rom_obj_static_class_method_t>(dict_method(ZY_QSTR_fromkeys))->fun;
    zy_obj_t keys = list({I(3), I(1), I(2)});
    zy_obj_t args[3] = {ZY_OBJ_FROM_PTR(&zy_type_dict), keys, I(0)};
    // Passing a count of 2 hides the third array element from the callee, so the values default to
    // None. The later call passes 3 and the same array supplies the value 0.
    zy_obj_t d = zy_call_function_n_kw(fun, 2, 0, args);
    EXPECT_EQ(zy_obj_get_type(d), &zy_type_dict);
    // Room for exactly three entries is reserved up front; growing from an empty map would have
    // ended at 4.
    EXPECT_EQ(map_of(d)->alloc, 3u) << "presized to the iterable's length";
    EXPECT_EQ(zy_obj_dict_len(d), 3u);
    EXPECT_EQ(zy_obj_dict_get(d, I(2)), zy_const_none);

    args[0] = ZY_OBJ_FROM_PTR(&zy_type_ordereddict);
    // The class in the first argument decides the result's type, and with it whether the
    // iterable's order 3, 1, 2 is kept.
    zy_obj_t od = zy_call_function_n_kw(fun, 3, 0, args);
    EXPECT_EQ(zy_obj_get_type(od), &zy_type_ordereddict);
    EXPECT_TRUE(map_of(od)->is_ordered);
    EXPECT_EQ(repr(od), "OrderedDict({3: 0, 1: 0, 2: 0})");
}

TEST_F(DictTest, UpdateFromPairsDictsAndKeywords) {
    zy_obj_t d = zy_obj_new_dict(0);
    // The second list holds keyword names and values in turn. A pair may be a tuple or a list, and
    // the keyword becomes an entry under its name, which makes three.
    call(ZY_QSTR_update, {d, list({tuple({I(1), I(2)}), list({I(3), I(4)})})}, {Q("kw"), I(5)});
    EXPECT_EQ(zy_obj_dict_len(d), 3u);
    EXPECT_EQ(zy_obj_dict_get(d, I(3)), I(4));
    EXPECT_EQ(zy_obj_dict_get(d, Q("kw")), I(5));

    zy_obj_t od = new_dict_with({{I(9), I(90)}, {I(1), I(100)}}, true);
    // Key 1 exists already, so its value changes from 2 to 100, while key 9 is new and brings the
    // dict to four entries.
    call(ZY_QSTR_update, {d, od});
    EXPECT_EQ(zy_obj_dict_get(d, I(1)), I(100));
    EXPECT_EQ(zy_obj_dict_get(d, I(9)), I(90));
    // A dict used as its own source must come through unchanged in size, although it is read and
    // written in the same call.
    call(ZY_QSTR_update, {d, d});
    EXPECT_EQ(zy_obj_dict_len(d), 4u);
    call(ZY_QSTR_update, {d});
    EXPECT_EQ(zy_obj_dict_len(d), 4u);

    // Every item must yield exactly two values.
    for (zy_obj_t bad : {tuple({I(1), I(2), I(3)}), tuple({I(1)}), tuple({})}) {
        // One value too many, one too few and none at all each raise ValueError; an item that
        // cannot be iterated raises TypeError instead.
        zy_obj_t exc = raised([&] { call(ZY_QSTR_update, {d, list({bad})}); });
        EXPECT_EQ(type_of(exc), &zy_type_ValueError) << repr(bad);
    }
    EXPECT_EQ(type_of(raised([&] {
                  call(ZY_QSTR_update, {d, list({I(1)})});
              })),
              &zy_type_TypeError)
        << "an item that is not iterable";
    // At most one positional source is accepted besides the dict itself.
    EXPECT_EQ(type_of(raised([&] { call(ZY_QSTR_update, {d, d, d}); })), &zy_type_TypeError);

    // The constructor applies the same rules.
    const zy_obj_type_t *t = &zy_type_dict;
    zy_obj_t cargs[3] = {list({tuple({I(1), I(2)})}), Q("x"), I(3)};
    // The counts are one positional and one keyword argument. The positional value comes first in
    // the array, followed by the keyword as a name and a value.
    zy_obj_t made = ZY_OBJ_TYPE_GET_SLOT(t, make_new)(t, 1, 1, cargs);
    EXPECT_EQ(zy_obj_dict_len(made), 2u);
    EXPECT_EQ(zy_obj_dict_get(made, I(1)), I(2));
    EXPECT_EQ(zy_obj_dict_get(made, Q("x")), I(3));
    EXPECT_EQ(type_of(raised([&] {
                  // The same array read as two positional arguments and no keywords exceeds the
                  // limit of one source.
                  ZY_OBJ_TYPE_GET_SLOT(t, make_new)
                  (t, 2, 0, cargs);
              })),
              &zy_type_TypeError);
}

TEST_F(DictTest, CopyIsSlotForSlot) {
    zy_obj_t d = zy_obj_new_dict(6);
    for (zy_int_t k : {0, 6, 2}) {
        // With six slots, 0 goes to slot 0, 6 also hashes to slot 0 and moves on to slot 1, and 2
        // goes to slot 2. That collision is what makes the next deletion leave a mark.
        zy_obj_dict_store(d, I(k), I(k * 10));
    }
    zy_obj_dict_delete(d, I(0)); // slot 0 becomes a deletion mark (slot 1 is live)
    zy_obj_t c = call(ZY_QSTR_copy, {d});
    EXPECT_EQ(zy_obj_get_type(c), &zy_type_dict);
    zy_map_t *a = map_of(d), *b = map_of(c);
    ASSERT_EQ(b->alloc, a->alloc);
    EXPECT_EQ(b->used, a->used);
    EXPECT_NE(b->table, a->table);
    // The comparison covers the whole capacity, including empty slots and the mark. The copy needs
    // the mark too: key 6 is in slot 1 but its probe starts at slot 0, so an empty slot there
    // would end the search early.
    EXPECT_EQ(memcmp(a->table, b->table, a->alloc * sizeof(zy_map_elem_t)), 0);
    EXPECT_EQ(b->table[0].key, ZY_OBJ_SENTINEL);
    zy_obj_dict_store(c, I(100), I(1));
    EXPECT_EQ(zy_obj_dict_len(d), 2u) << "the copy is independent";

    zy_obj_t od = new_dict_with({{Q("z"), I(1)}, {Q("a"), I(2)}}, true);
    zy_obj_t oc = zy_obj_dict_copy(od);
    EXPECT_EQ(zy_obj_get_type(oc), &zy_type_ordereddict);
    EXPECT_TRUE(map_of(oc)->is_ordered);
    // The flag for string-only keys has to travel with the table, since it describes the keys now
    // held by the copy.
    EXPECT_TRUE(map_of(oc)->all_keys_are_qstrs);
    EXPECT_EQ(repr(oc), "OrderedDict({'z': 1, 'a': 2})");
}

TEST_F(DictTest, OrWithAnyIterableOfPairs) {
    zy_obj_t d = new_dict_with({{I(1), I(1)}});
    zy_obj_t r = binop(ZY_BINARY_OP_OR, d, list({tuple({I(1), I(2)}), tuple({I(3), I(4)})}));
    EXPECT_NE(r, d);
    EXPECT_EQ(zy_obj_dict_len(r), 2u);
    // For a key on both sides the right operand wins, so 1 maps to 2 in the result.
    EXPECT_EQ(zy_obj_dict_get(r, I(1)), I(2));
    EXPECT_EQ(zy_obj_dict_get(r, I(3)), I(4));
    EXPECT_EQ(repr(d), "{1: 1}") << "the left operand is unchanged";

    zy_obj_t r2 = binop(ZY_BINARY_OP_INPLACE_OR, d, new_dict_with({{I(5), I(6)}}));
    // The in-place form changes the left operand and returns that same object, whereas the plain
    // form above builds a new one.
    EXPECT_EQ(r2, d);
    EXPECT_EQ(zy_obj_dict_len(d), 2u);
    // Addition is declined with ZY_OBJ_NULL even when both operands are dicts.
    EXPECT_EQ(binop(ZY_BINARY_OP_ADD, d, d), ZY_OBJ_NULL);
}

TEST_F(DictTest, Equality) {
    // The flag swaps the insertion order and nothing else, so a difference in the results below
    // comes from order or from the kind of dict.
    auto items = [](bool ordered, bool reversed) {
        return reversed ? new_dict_with({{I(2), Q("b")}, {I(1), Q("a")}}, ordered)
                        : new_dict_with({{I(1), Q("a")}, {I(2), Q("b")}}, ordered);
    };
    // dict vs dict ignores order; OrderedDicts compare in order; the two kinds never match.
    EXPECT_TRUE(zy_obj_equal(items(false, false), items(false, true)));
    EXPECT_TRUE(zy_obj_equal(items(true, false), items(true, false)));
    EXPECT_FALSE(zy_obj_equal(items(true, false), items(true, true)));
    EXPECT_FALSE(zy_obj_equal(items(false, false), items(true, false)));
    // The mixed pair is tested both ways round, because the left operand's type chooses the slot
    // that runs.
    EXPECT_FALSE(zy_obj_equal(items(true, false), items(false, false)));

    zy_obj_t shorter = new_dict_with({{I(1), Q("a")}}, true);
    // The shorter dict is a prefix of the longer one, so a pairwise walk that stopped at the end
    // of either would call them equal. Lengths must count in both directions.
    EXPECT_FALSE(zy_obj_equal(items(true, false), shorter));
    EXPECT_FALSE(zy_obj_equal(shorter, items(true, false)));
    // Same keys with one different value here, then the same size with one different key: both
    // must be unequal.
    EXPECT_FALSE(zy_obj_equal(items(false, false), new_dict_with({{I(1), Q("a")}, {I(2), I(0)}})));
    EXPECT_FALSE(
        zy_obj_equal(items(false, false), new_dict_with({{I(1), Q("a")}, {I(3), Q("b")}})));
    // Comparing with something that is not a dict gives a definite false instead of declining.
    EXPECT_EQ(binop(ZY_BINARY_OP_EQUAL, items(false, false), I(1)), zy_const_false);
    // Being fixed plays no part in equality; two empty maps match.
    EXPECT_TRUE(zy_obj_equal(zy_obj_new_dict(0), fixed_dict()));
}

TEST_F(DictTest, PrintForms) {
    // A dict prints in slot order: presized to 4, small ints 1 and 3 sit in slots 1 and 3.
    zy_obj_t d = zy_obj_new_dict(4);
    zy_obj_dict_store(d, I(3), zy_const_none);
    zy_obj_dict_store(d, I(1), Q("x"));
    EXPECT_EQ(repr(d), "{1: 'x', 3: None}");
    EXPECT_EQ(repr(d, PRINT_STR), "{1: 'x', 3: None}") << "elements always print as repr";
    // Even under PRINT_STR the strings inside keep their quotes.
    EXPECT_EQ(repr(new_dict_with({{Q("k"), Q("v")}}), PRINT_STR), "{'k': 'v'}");
    EXPECT_EQ(repr(zy_obj_new_dict(0)), "{}");
    EXPECT_EQ(repr(new_dict_with({{I(1), I(2)}, {Q("a"), Q("b")}}, true)),
              "OrderedDict({1: 2, 'a': 'b'})");
    EXPECT_EQ(repr(new_ordered()), "OrderedDict({})");

    // The views walk the same slots as the dict, so they list key 1 first although 3 was stored
    // earlier.
    EXPECT_EQ(repr(call(ZY_QSTR_keys, {d})), "dict_keys([1, 3])");
    EXPECT_EQ(repr(call(ZY_QSTR_values, {d})), "dict_values(['x', None])");
    EXPECT_EQ(repr(call(ZY_QSTR_items, {d})), "dict_items([(1, 'x'), (3, None)])");
    EXPECT_EQ(repr(call(ZY_QSTR_items, {zy_obj_new_dict(0)})), "dict_items([])");
}

TEST_F(DictTest, PrintJsonUsesTheCallersSeparatorsAndQuotesNonStringKeys) {
    zy_obj_t inner = new_dict_with({{Q("b"), zy_const_true}});
    zy_obj_t d = new_dict_with({{I(1), zy_const_none}, {Q("a"), inner}}, true);
    Capture c;
    // The separators travel with the printer: the first goes between entries, the second between
    // key and value. The nested dict is printed through the same record and so uses them as well.
    zy_print_ext_t ext{c.print, ",", ":"};
    zy_obj_print_helper(&ext.base, d, PRINT_JSON);
    EXPECT_EQ(c.out, "{\"1\":null,\"a\":{\"b\":true}}") << "no type name in JSON";

    Capture c2;
    zy_print_ext_t spaced{c2.print, ", ", ": "};
    zy_obj_print_helper(&spaced.base, new_dict_with({{Q("a"), zy_const_false}}), PRINT_JSON);
    EXPECT_EQ(c2.out, "{\"a\": false}");
}

TEST_F(DictTest, ViewsIterateWithoutAllocating) {
    zy_obj_t d = zy_obj_new_dict(0);
    for (zy_int_t k = 0; k < 5; ++k) {
        zy_obj_dict_store(d, I(k), I(k * k));
    }
    // This leaves a hole among the live slots, which the iterators below must step over.
    zy_obj_dict_delete(d, I(2));
    // The buffer holds the iterator's whole state, so it must stay alive, and not be reused, for
    // as long as the iterator is in use.
    zy_obj_iter_buf_t buf;
    zy_obj_t it = zy_getiter(d, &buf);
    EXPECT_EQ(it, ZY_OBJ_FROM_PTR(&buf)) << "the iterator lives in the caller's buffer";
    EXPECT_EQ(zy_obj_get_type(it), &zy_type_dict_view_it);
    std::vector<zy_obj_t> seen;
    for (zy_obj_t k; (k = zy_iternext(it)) != ZY_OBJ_STOP_ITERATION;) {
        seen.push_back(k);
    }
    EXPECT_EQ(seen, (std::vector<zy_obj_t>{I(0), I(1), I(3), I(4)}));
    // An exhausted iterator keeps reporting the end when asked again.
    EXPECT_EQ(zy_iternext(it), ZY_OBJ_STOP_ITERATION);

    zy_obj_t values = call(ZY_QSTR_values, {d});
    // Reusing the buffer overwrites the key iterator, which is finished by now; the old handle
    // must not be advanced after this.
    zy_obj_t vit = zy_getiter(values, &buf);
    std::vector<zy_obj_t> vals;
    for (zy_obj_t v; (v = zy_iternext(vit)) != ZY_OBJ_STOP_ITERATION;) {
        vals.push_back(v);
    }
    // The squares of 0, 1, 3 and 4; the 4 that belonged to the deleted key 2 is missing.
    EXPECT_EQ(vals, (std::vector<zy_obj_t>{I(0), I(1), I(9), I(16)}));

    // Views forward len and truth to the dict; only a values view hashes (by identity);
    // only a keys view answers `in` itself.
    zy_obj_t keys = call(ZY_QSTR_keys, {d});
    EXPECT_EQ(zy_obj_len(keys), I(4));
    EXPECT_EQ(zy_obj_len(call(ZY_QSTR_items, {d})), I(4));
    auto vunary = ZY_OBJ_TYPE_GET_SLOT(&zy_type_dict_view, unary_op);
    EXPECT_EQ(vunary(ZY_UNARY_OP_HASH, keys), ZY_OBJ_NULL);
    EXPECT_NE(vunary(ZY_UNARY_OP_HASH, values), ZY_OBJ_NULL);
    EXPECT_EQ(binop(ZY_BINARY_OP_CONTAINS, keys, I(3)), zy_const_true);
    EXPECT_EQ(binop(ZY_BINARY_OP_CONTAINS, keys, I(2)), zy_const_false);
    // The value 9 is present, but the slot of a values view declines the question instead of
    // answering true.
    EXPECT_EQ(binop(ZY_BINARY_OP_CONTAINS, values, I(9)), ZY_OBJ_NULL);

    // A view sees later changes of its dict.
    zy_obj_dict_store(d, I(50), I(0));
    // The keys view was made when the dict had four entries and now reports five, so it refers to
    // the dict and holds no snapshot.
    EXPECT_EQ(zy_obj_len(keys), I(5));
}

TEST_F(DictTest, ClearKeepsOrderedness) {
    zy_obj_t od = new_dict_with({{I(1), I(2)}}, true);
    call(ZY_QSTR_clear, {od});
    EXPECT_EQ(zy_obj_dict_len(od), 0u);
    EXPECT_TRUE(map_of(od)->is_ordered);
    zy_obj_dict_store(od, I(3), I(4));
    zy_obj_dict_store(od, I(1), I(2));
    // Key 3 still prints before key 1, so the cleared map appends in insertion order as before.
    EXPECT_EQ(repr(od), "OrderedDict({3: 4, 1: 2})");

    // Clearing while an iterator is part-way through ends that iteration cleanly.
    zy_obj_t d = zy_obj_new_dict(0);
    for (zy_int_t k = 0; k < 8; ++k) {
        zy_obj_dict_store(d, I(k), I(k));
    }
    zy_obj_iter_buf_t buf;
    zy_obj_t it = zy_getiter(d, &buf);
    // Six returned entries put the iterator at least six slots into the table.
    for (int i = 0; i < 6; ++i) {
        zy_iternext(it);
    }
    call(ZY_QSTR_clear, {d});
    zy_obj_dict_store(d, I(1), I(1));
    // The dict now holds a single entry, so the saved position lies beyond it. The iterator must
    // check against the current table and stop, without returning key 1 again or reading past the
    // end.
    EXPECT_EQ(zy_iternext(it), ZY_OBJ_STOP_ITERATION);
}

} // namespace
