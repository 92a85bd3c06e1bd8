// The hash map and hash set: growth, probing, deletion marks, the all-qstr fast path, the
// lookup cache, ordered and fixed maps. Small ints hash to their own value, so a key v lands
// in slot v mod alloc unless that slot is taken.

#include <string>
#include <vector>

#include "map_fixture.h"

using namespace map_test;

namespace {

class MapTest : public Interp {};

zy_map_elem_t *add(zy_map_t *m, zy_obj_t k, zy_obj_t v) {
    zy_map_elem_t *e = zy_map_lookup(m, k, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    e->value = v;
    return e;
}
zy_map_elem_t *find(zy_map_t *m, zy_obj_t k) {
    return zy_map_lookup(m, k, ZY_MAP_LOOKUP);
}
zy_map_elem_t *remove(zy_map_t *m, zy_obj_t k) {
    return zy_map_lookup(m, k, ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
}
uint8_t &cache_of(zy_obj_t k) {
    return ZY_STATE_VM(map_lookup_cache)[(k >> 2) & 127];
}

TEST_F(MapTest, InitAndClearFlags) {
    zy_map_t m;
    zy_map_init(&m, 0);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_FALSE(m.is_fixed);
    EXPECT_FALSE(m.is_ordered);
    EXPECT_EQ(find(&m, I(1)), nullptr);
    EXPECT_EQ(remove(&m, Q("x")), nullptr);
    EXPECT_EQ(m.alloc, 0u) << "only an insertion creates the table";

    zy_map_init(&m, 5);
    ASSERT_NE(m.table, nullptr);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.table[i].key, ZY_OBJ_NULL);
    }
    add(&m, I(1), I(2));
    EXPECT_FALSE(m.all_keys_are_qstrs);
    m.is_ordered = 1;
    zy_map_clear(&m);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_TRUE(m.is_ordered) << "clear keeps the ordered flag";
}

// Tables fill to 100%: each growth happens when an insertion finds no free slot.
TEST_F(MapTest, GrowthThroughTheSizeSequence) {
    zy_map_t m;
    zy_map_init(&m, 0);
    const size_t expect_alloc[11] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12};
    for (zy_int_t i = 0; i < 11; ++i) {
        add(&m, I(i * 7), I(i));
        EXPECT_EQ(m.alloc, expect_alloc[i]) << "after insert " << i + 1;
        EXPECT_EQ(m.used, (size_t)i + 1);
    }
    for (zy_int_t i = 0; i < 11; ++i) {
        zy_map_elem_t *e = find(&m, I(i * 7));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(i));
    }
    // Rehash takes the first size at least one more than the current one.
    const struct {
        size_t from, to;
    } steps[] = {{12, 17}, {13, 17}, {17, 23}, {2161, 3229}, {54906, 54907}};
    for (auto s : steps) {
        zy_map_t r;
        zy_map_init(&r, s.from);
        zy_map_rehash(&r);
        EXPECT_EQ(r.alloc, s.to) << "from " << s.from;
        zy_map_deinit(&r);
    }
}

TEST_F(MapTest, GrowthBeyondTheSizeSequence) {
    // Past the last listed size: x + x/2 with the lowest bit set, x = old size + 1.
    zy_map_t m;
    zy_map_init(&m, 54907);
    add(&m, I(3), I(4));
    zy_map_rehash(&m);
    EXPECT_EQ(m.alloc, (size_t)((54908 + 54908 / 2) | 1));
    EXPECT_EQ(find(&m, I(3))->value, I(4));
    zy_map_deinit(&m);

    zy_set_t s;
    zy_set_init(&s, 54907);
    zy_set_rehash(&s);
    EXPECT_EQ(s.alloc, (size_t)((54908 + 54908 / 2) | 1));
    zy_set_clear(&s);
}

// Rehashes m and checks that every live key lands where adding the keys, in their old slot
// order, to an empty table of the new size would put it.
static void rehash_and_check_placement(zy_map_t *m, const std::string &what) {
    std::vector<zy_obj_t> order; // live keys in old slot order
    for (size_t i = 0; i < m->alloc; ++i) {
        if (zy_map_slot_is_filled(m, i)) {
            order.push_back(m->table[i].key);
        }
    }
    const size_t used = m->used;
    zy_map_rehash(m);
    ASSERT_EQ(m->used, used) << what;
    std::vector<zy_obj_t> model(m->alloc, ZY_OBJ_NULL);
    for (zy_obj_t k : order) {
        size_t h = (size_t)ZY_OBJ_SMALL_INT_VALUE(zy_unary_op(ZY_UNARY_OP_HASH, k));
        size_t pos = h % m->alloc;
        while (model[pos] != ZY_OBJ_NULL) {
            pos = (pos + 1) % m->alloc;
        }
        model[pos] = k;
    }
    for (size_t i = 0; i < m->alloc; ++i) {
        EXPECT_EQ(m->table[i].key, model[i]) << what << "slot " << i;
    }
}

TEST_F(MapTest, RehashPlacesKeysAsInsertionInSlotOrderWould) {
    // Heap strs (one-byte hashes, so many collide), qstrs, small ints, a tuple and a type
    // object (a key whose equality is not plain), with deletion marks in the old table. After
    // the rehash every key must sit where probing from its hash, in the old slot order, puts
    // it, and keep its value.
    zy_map_t m;
    zy_map_init(&m, 0);
    std::vector<zy_obj_t> keys;
    for (int i = 0; i < 40; ++i) {
        std::string text = "key" + std::to_string(i);
        keys.push_back(zy_obj_new_str_copy(&zy_type_str, reinterpret_cast<const uint8_t *>(text.data()),
                                           text.size()));
    }
    for (const char *q : {"append", "zeta_name", "eta_name"}) {
        keys.push_back(Q(q));
    }
    for (zy_int_t v : {0, 7, -3, 300}) {
        keys.push_back(I(v));
    }
    keys.push_back(tuple({keys[0], I(1)}));
    keys.push_back(ZY_OBJ_FROM_PTR(&zy_type_int));
    for (size_t i = 0; i < keys.size(); ++i) {
        add(&m, keys[i], I((zy_int_t)i));
    }
    for (size_t i = 0; i < keys.size(); i += 5) {
        remove(&m, keys[i]);
    }
    rehash_and_check_placement(&m, "");
    for (size_t i = 0; i < keys.size(); ++i) {
        zy_map_elem_t *e = find(&m, keys[i]);
        if (i % 5 == 0) {
            EXPECT_EQ(e, nullptr) << "key " << i;
        } else {
            ASSERT_NE(e, nullptr) << "key " << i;
            EXPECT_EQ(e->value, I((zy_int_t)i));
        }
    }
    EXPECT_FALSE(m.all_keys_are_qstrs);
    zy_map_deinit(&m);
}

TEST_F(MapTest, RehashOfSimpleKeysKeepsPlacesValuesAndFlags) {
    // Only immediate words and str objects: heap strs with colliding one-byte hashes, qstrs of
    // the same texts as some of them, small ints (one negative), floats, None and bools, with
    // deletion marks. The keys must land where ADD in the old slot order puts them, and a map
    // holding a str object key must stop comparing by word, or a qstr of the same text would
    // miss it.
    zy_map_t m;
    zy_map_init(&m, 0);
    std::vector<zy_obj_t> keys;
    for (int i = 0; i < 30; ++i) {
        std::string text = "s" + std::to_string(i);
        keys.push_back(zy_obj_new_str_copy(
            &zy_type_str, reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    }
    for (const char *q : {"append", "q_one", "q_two"}) {
        keys.push_back(Q(q));
    }
    for (zy_obj_t k : {I(0), I(-5), I(255), zy_obj_new_float(2.5f), zy_obj_new_float(-0.75f),
                       zy_const_none, zy_const_true}) {
        keys.push_back(k);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        add(&m, keys[i], I((zy_int_t)i));
    }
    std::vector<bool> live(keys.size(), true);
    for (size_t i = 3; i < keys.size(); i += 4) {
        remove(&m, keys[i]);
        live[i] = false;
    }
    for (int round = 0; round < 2; ++round) {
        rehash_and_check_placement(&m, "round " + std::to_string(round) + " ");
        for (size_t i = 0; i < keys.size(); ++i) {
            zy_map_elem_t *e = find(&m, keys[i]);
            if (!live[i]) {
                EXPECT_EQ(e, nullptr) << "key " << i;
            } else {
                ASSERT_NE(e, nullptr) << "key " << i;
                EXPECT_EQ(e->value, I((zy_int_t)i));
            }
        }
        EXPECT_FALSE(m.all_keys_are_qstrs);
        // Only str objects and qstrs left for the second round.
        for (size_t i = 30; i < keys.size(); ++i) {
            if (!zy_obj_is_qstr(keys[i])) {
                remove(&m, keys[i]);
                live[i] = false;
            }
        }
    }
    // The qstr of a str object key's text finds that key.
    ASSERT_NE(find(&m, Q("s1")), nullptr);
    EXPECT_EQ(find(&m, Q("s1"))->value, I(1));
    EXPECT_EQ(find(&m, I(0)), nullptr);
    zy_map_deinit(&m);
}

TEST_F(MapTest, DeletionMarksOnlyWhenTheNextSlotIsInUse) {
    zy_map_t m;
    zy_map_init(&m, 6);
    add(&m, I(0), I(100));  // slot 0
    add(&m, I(6), I(106));  // hashes to 0, probes to slot 1
    add(&m, I(5), I(105));  // slot 5
    add(&m, I(11), I(111)); // hashes to 5, wraps to slot 2
    ASSERT_EQ(m.table[1].key, I(6));
    ASSERT_EQ(m.table[2].key, I(11));

    // Next slot live: a deletion mark keeps the chain to 6 and 11 intact.
    zy_map_elem_t *e = remove(&m, I(0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(100)) << "the removed value stays for the caller";
    EXPECT_EQ(m.table[0].key, ZY_OBJ_SENTINEL);
    EXPECT_EQ(m.used, 3u);
    EXPECT_EQ(find(&m, I(6))->value, I(106));
    EXPECT_EQ(find(&m, I(11))->value, I(111));

    // Next slot empty: the slot becomes empty, no needless mark.
    remove(&m, I(11));
    EXPECT_EQ(m.table[2].key, ZY_OBJ_NULL);
    // Wrap-around: slot 5's next is slot 0, which holds a mark (not empty).
    remove(&m, I(5));
    EXPECT_EQ(m.table[5].key, ZY_OBJ_SENTINEL);
    remove(&m, I(6));
    EXPECT_EQ(m.table[1].key, ZY_OBJ_NULL);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(remove(&m, I(6)), nullptr);
    zy_map_deinit(&m);
}

TEST_F(MapTest, InsertionReusesTheFirstDeletedSlot) {
    zy_map_t m;
    zy_map_init(&m, 6);
    add(&m, I(0), I(1));
    add(&m, I(6), I(2));
    remove(&m, I(0)); // slot 0 becomes a mark
    add(&m, I(12), I(3));
    EXPECT_EQ(m.table[0].key, I(12));
    EXPECT_EQ(m.used, 2u);

    // A full table whose only free slot is a mark takes the key there instead of growing.
    zy_map_t f;
    zy_map_init(&f, 2);
    add(&f, I(0), I(0));
    add(&f, I(1), I(1));
    remove(&f, I(0));
    ASSERT_EQ(f.table[0].key, ZY_OBJ_SENTINEL);
    add(&f, I(3), I(3)); // starts at slot 1 (live), wraps to the mark in slot 0
    EXPECT_EQ(f.alloc, 2u);
    EXPECT_EQ(f.table[0].key, I(3));
    // Now full: the next new key grows the table and keeps every entry.
    add(&f, I(8), I(8));
    EXPECT_EQ(f.alloc, 4u);
    EXPECT_EQ(f.used, 3u);
    for (zy_int_t k : {1, 3, 8}) {
        ASSERT_NE(find(&f, I(k)), nullptr) << k;
        EXPECT_EQ(find(&f, I(k))->value, I(k));
    }
}

TEST_F(MapTest, AllQstrMapAnswersOtherKeysWithoutHashing) {
    zy_map_t m;
    zy_map_init(&m, 0);
    add(&m, Q("alpha"), I(1));
    add(&m, Q("beta"), I(2));
    ASSERT_TRUE(m.all_keys_are_qstrs);
    // A dict is unhashable: reaching the hash would raise TypeError.
    zy_obj_t unhashable = zy_obj_new_dict(0);
    zy_map_elem_t *e = reinterpret_cast<zy_map_elem_t *>(1);
    EXPECT_EQ(raised([&] { e = find(&m, unhashable); }), ZY_OBJ_NULL);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(find(&m, I(1)), nullptr);
    EXPECT_EQ(remove(&m, unhashable), nullptr);

    // A str object is compared by value even while all keys are qstrs.
    zy_obj_t str_obj = zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"alpha", 5);
    ASSERT_FALSE(zy_obj_is_qstr(str_obj));
    ASSERT_NE(find(&m, str_obj), nullptr);
    EXPECT_EQ(find(&m, str_obj)->value, I(1));

    // An int key ends the fast path: lookups now hash (and so raise for unhashable keys).
    add(&m, I(7), I(3));
    EXPECT_FALSE(m.all_keys_are_qstrs);
    EXPECT_EQ(type_of(raised([&] { find(&m, unhashable); })), &zy_type_TypeError);
    EXPECT_EQ(find(&m, I(7))->value, I(3));
    EXPECT_EQ(find(&m, Q("beta"))->value, I(2));
    // A rehash recomputes the flag from the keys that are left.
    remove(&m, I(7));
    zy_map_rehash(&m);
    EXPECT_TRUE(m.all_keys_are_qstrs);
}

TEST_F(MapTest, CacheIsAHintConfirmedByKey) {
    // Small ints 1 and 257 are the words 3 and 515, which share cache slot 0.
    ASSERT_EQ(&cache_of(I(1)), &cache_of(I(257)));
    zy_map_t m;
    zy_map_init(&m, 8);
    memset(ZY_STATE_VM(map_lookup_cache), 0x77, sizeof(ZY_STATE_VM(map_lookup_cache)));
    add(&m, I(1), Q("one"));   // slot 1
    add(&m, I(257), Q("257")); // 257 % 8 = 1, probes to slot 2
    EXPECT_EQ(cache_of(I(1)), 0x77) << "insertions do not update the cache";

    EXPECT_EQ(find(&m, I(1))->value, Q("one"));
    EXPECT_EQ(cache_of(I(1)), 1);
    // The shared cache entry points at the slot of 1: the key check rejects it.
    EXPECT_EQ(find(&m, I(257))->value, Q("257"));
    EXPECT_EQ(cache_of(I(257)), 2);
    // A failed lookup leaves the cache alone (513 shares the cache slot too).
    EXPECT_EQ(find(&m, I(513)), nullptr);
    EXPECT_EQ(cache_of(I(257)), 2);

    // A stale position from another map is harmless, and positions wrap modulo alloc.
    zy_map_t small;
    zy_map_init(&small, 2);
    add(&small, I(3), I(30)); // slot 1
    cache_of(I(3)) = 201;     // 201 mod 2 = 1
    EXPECT_EQ(find(&small, I(3))->value, I(30));

    // Removal does not trust the cache: the cached slot is really removed and marked.
    ASSERT_EQ(find(&m, I(1))->value, Q("one"));
    zy_map_elem_t *e = remove(&m, I(1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(m.used, 1u);
    EXPECT_EQ(m.table[1].key, ZY_OBJ_SENTINEL);
    EXPECT_EQ(find(&m, I(1)), nullptr);
    EXPECT_EQ(find(&m, I(257))->value, Q("257"));
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrderAndGrowsByFour) {
    zy_map_t m;
    zy_map_init(&m, 0);
    m.is_ordered = 1;
    for (zy_int_t k : {50, 10, 40, 20, 30}) {
        add(&m, I(k), I(k + 1));
    }
    EXPECT_EQ(m.alloc, 8u);
    EXPECT_EQ(m.used, 5u);
    const zy_int_t order[] = {50, 10, 40, 20, 30};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.table[i].key, I(order[i]));
    }
    // Removal closes the gap; the freed last slot hands over the removed value.
    zy_map_elem_t *e = remove(&m, I(10));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &m.table[4]);
    EXPECT_EQ(e->key, ZY_OBJ_NULL);
    EXPECT_EQ(e->value, I(11));
    EXPECT_EQ(m.used, 4u);
    const zy_int_t after[] = {50, 40, 20, 30};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.table[i].key, I(after[i]));
        EXPECT_EQ(m.table[i].value, I(after[i] + 1));
    }
    EXPECT_EQ(find(&m, I(30))->value, I(31));
    // Removing the last entry moves nothing.
    remove(&m, I(30));
    EXPECT_EQ(m.used, 3u);
    EXPECT_EQ(m.table[3].key, ZY_OBJ_NULL);
    zy_map_deinit(&m);
    EXPECT_EQ(m.alloc, 0u);
}

TEST_F(MapTest, FixedMapWrapsACallersTable) {
    zy_obj_t table[] = {Q("a"), I(1), Q("b"), I(2), Q("c"), I(3)};
    zy_map_t m;
    zy_map_init_fixed_table(&m, 3, table);
    EXPECT_TRUE(m.is_fixed);
    EXPECT_TRUE(m.is_ordered);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    EXPECT_EQ(m.used, 3u);
    EXPECT_EQ(m.alloc, 3u);
    EXPECT_EQ(find(&m, Q("c"))->value, I(3));
    EXPECT_EQ(find(&m, Q("d")), nullptr);
    EXPECT_EQ(find(&m, I(1)), nullptr);
    // The cache works for fixed maps too (a hit returns the caller's own slot).
    find(&m, Q("b"));
    EXPECT_EQ(cache_of(Q("b")), 1);
    EXPECT_EQ(find(&m, Q("b")), reinterpret_cast<zy_map_elem_t *>(&table[2]));

    // Deinit and clear never free a table the map does not own.
    zy_map_t m2 = m;
    zy_map_deinit(&m);
    EXPECT_EQ(m.alloc, 0u);
    EXPECT_EQ(m.used, 0u);
    zy_map_clear(&m2);
    EXPECT_FALSE(m2.is_fixed);
    EXPECT_TRUE(m2.is_ordered);
    EXPECT_EQ(table[2], Q("b")) << "the caller's table is untouched";
    add(&m2, Q("z"), I(26)); // a cleared map is an ordinary (ordered) map again
    EXPECT_EQ(m2.alloc, 4u);
}

TEST_F(MapTest, FailedGrowthLeavesTheMapUnchanged) {
#if ZYLO_DEBUG_ALLOC_FAIL
    zy_map_t m;
    zy_map_init(&m, 2);
    add(&m, I(0), I(10));
    add(&m, I(1), I(11));
    zy_map_elem_t *old_table = m.table;
    gc_debug_fail_countdown = 1;
    EXPECT_EQ(type_of(raised([&] { add(&m, I(2), I(12)); })), &zy_type_MemoryError);
    gc_debug_fail_countdown = 0;
    EXPECT_EQ(m.alloc, 2u);
    EXPECT_EQ(m.used, 2u);
    EXPECT_EQ(m.table, old_table);
    EXPECT_EQ(find(&m, I(1))->value, I(11));
    add(&m, I(2), I(12));
    EXPECT_EQ(m.alloc, 4u);

    zy_map_t o;
    zy_map_init(&o, 0);
    o.is_ordered = 1;
    gc_debug_fail_countdown = 1;
    EXPECT_EQ(type_of(raised([&] { add(&o, I(2), I(12)); })), &zy_type_MemoryError);
    gc_debug_fail_countdown = 0;
    EXPECT_EQ(o.alloc, 0u);
    EXPECT_EQ(o.used, 0u);
    EXPECT_EQ(o.table, nullptr);
#else
    GTEST_SKIP() << "allocation-failure hook not built";
#endif
}

TEST_F(MapTest, SetAddRemoveAndRehash) {
    zy_set_t s;
    zy_set_init(&s, 0);
    EXPECT_EQ(zy_set_lookup(&s, I(1), ZY_MAP_LOOKUP), ZY_OBJ_NULL);
    EXPECT_EQ(s.alloc, 0u);
    for (zy_int_t k = 0; k < 5; ++k) {
        EXPECT_EQ(zy_set_lookup(&s, I(k * 6), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(k * 6));
    }
    EXPECT_EQ(s.alloc, 6u);
    EXPECT_EQ(s.used, 5u);
    // Adding a present element returns the stored one and changes nothing.
    EXPECT_EQ(zy_set_lookup(&s, I(12), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(12));
    EXPECT_EQ(s.used, 5u);
    // Multiples of 6 all start at slot 0 of the final table; the rehashes re-inserted them
    // in old slot order, so they sit in slots 0..4 in this order and slot 5 is empty.
    const zy_int_t layout[] = {0, 12, 6, 18, 24};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.table[i], I(layout[i])) << "slot " << i;
    }
    EXPECT_EQ(s.table[5], ZY_OBJ_NULL);
    EXPECT_EQ(zy_set_lookup(&s, I(0), ZY_MAP_LOOKUP_REMOVE_IF_FOUND), I(0));
    EXPECT_EQ(s.table[0], ZY_OBJ_SENTINEL);
    EXPECT_EQ(zy_set_lookup(&s, I(24), ZY_MAP_LOOKUP_REMOVE_IF_FOUND), I(24));
    EXPECT_EQ(s.table[4], ZY_OBJ_NULL);
    EXPECT_EQ(zy_set_lookup(&s, I(24), ZY_MAP_LOOKUP_REMOVE_IF_FOUND), ZY_OBJ_NULL);
    EXPECT_EQ(zy_set_lookup(&s, I(18), ZY_MAP_LOOKUP), I(18));
    EXPECT_EQ(s.used, 3u);

    // Both bits: a toggle (remove when present, add when absent).
    const auto both = ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    EXPECT_EQ(zy_set_lookup(&s, I(6), both), I(6));
    EXPECT_EQ(zy_set_lookup(&s, I(6), ZY_MAP_LOOKUP), ZY_OBJ_NULL);
    EXPECT_EQ(zy_set_lookup(&s, I(6), both), I(6));
    EXPECT_EQ(zy_set_lookup(&s, I(6), ZY_MAP_LOOKUP), I(6));
    EXPECT_EQ(s.table[0], I(6)) << "the add reused the first deletion mark";

    // Elements compare by value, not by word.
    zy_obj_t str_obj = zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"key", 3);
    zy_set_lookup(&s, Q("key"), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(zy_set_lookup(&s, str_obj, ZY_MAP_LOOKUP), Q("key"));

    size_t before = s.alloc;
    zy_set_rehash(&s);
    EXPECT_GT(s.alloc, before);
    EXPECT_EQ(s.used, 4u);
    for (zy_obj_t k : {I(6), I(12), I(18), Q("key")}) {
        EXPECT_EQ(zy_set_lookup(&s, k, ZY_MAP_LOOKUP), k);
    }
    zy_set_clear(&s);
    EXPECT_EQ(s.alloc, 0u);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(s.table, nullptr);
}

TEST_F(MapTest, SetRemoveFirstTakesTheLowestLiveSlot) {
    zy_set_t s;
    zy_set_init(&s, 6);
    zy_set_lookup(&s, I(4), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND); // slot 4
    zy_set_lookup(&s, I(2), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND); // slot 2
    zy_set_lookup(&s, I(3), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND); // slot 3
    EXPECT_EQ(zy_set_remove_first(&s), I(2));
    EXPECT_EQ(s.table[2], ZY_OBJ_SENTINEL) << "slot 3 is live, so a mark stays";
    EXPECT_EQ(zy_set_remove_first(&s), I(3));
    EXPECT_EQ(zy_set_remove_first(&s), I(4));
    EXPECT_EQ(s.table[4], ZY_OBJ_NULL);
    EXPECT_EQ(s.used, 0u);
    EXPECT_EQ(zy_set_remove_first(&s), ZY_OBJ_NULL);
}

} // namespace
