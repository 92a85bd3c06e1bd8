// Large hash maps and sets (more than 256 slots), which place strings and tuples by a wider
// hash than their own: keys whose one-byte hashes all collide still find their slots, are
// removed and added again, and iteration visits each one once.

#include <set>
#include <string>
#include <vector>

#include "map_fixture.h"
#include "py/objstr.h"

using namespace map_test;

namespace {

class WideMapTest : public Interp {};

// A str object (not interned) with the given text.
zy_obj_t S(const std::string &text) {
    return zy_obj_new_str_copy(&zy_type_str, reinterpret_cast<const uint8_t *>(text.data()),
                               text.size());
}

std::string text_of(zy_obj_t s) {
    size_t len;
    const char *data = zy_obj_str_get_data(s, &len);
    return std::string(data, len);
}

// n texts "k<i>" whose one-byte hash is the same.
std::vector<std::string> colliding_texts(size_t n, size_t hash) {
    std::vector<std::string> out;
    for (size_t i = 0; out.size() < n; ++i) {
        std::string t = "k" + std::to_string(i);
        if (qstr_compute_hash(reinterpret_cast<const uint8_t *>(t.data()), t.size()) == hash) {
            out.push_back(t);
        }
    }
    return out;
}

// The longest run of consecutive live slots (wrapping): what a probe may have to walk.
template <typename F> size_t longest_run(size_t alloc, F live) {
    size_t best = 0, run = 0;
    for (size_t i = 0; i < 2 * alloc; ++i) {
        run = live(i % alloc) ? run + 1 : 0;
        best = run > best ? run : best;
    }
    return best > alloc ? alloc : best;
}

TEST_F(WideMapTest, CollidingStrKeysInsertFindDeleteReinsertIterate) {
    const size_t n = 2500;
    std::vector<std::string> texts = colliding_texts(n, 42);
    zy_map_t m;
    zy_map_init(&m, 0);
    // Every tenth key goes in as an interned string, the rest as str objects.
    for (size_t i = 0; i < n; ++i) {
        zy_obj_t key = i % 10 == 0 ? Q(texts[i].c_str()) : S(texts[i]);
        zy_map_lookup(&m, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    ASSERT_EQ(m.used, n);
    EXPECT_GT(m.alloc, 256u);
    EXPECT_LE(m.used * 4, m.alloc * 3) << "a wide table keeps a quarter free";
    EXPECT_LT(longest_run(m.alloc, [&](size_t i) { return zy_map_slot_is_filled(&m, i); }), 100u)
        << "keys of one one-byte hash are spread, not packed into one run";

    // Found through another record of the same text (and a qstr key through a str object).
    for (size_t i = 0; i < n; ++i) {
        zy_map_elem_t *e = zy_map_lookup(&m, S(texts[i]), ZY_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << texts[i];
        EXPECT_EQ(e->value, I(i));
    }
    std::vector<std::string> missing = colliding_texts(n + 50, 42);
    for (size_t i = n; i < n + 50; ++i) {
        EXPECT_EQ(zy_map_lookup(&m, S(missing[i]), ZY_MAP_LOOKUP), nullptr);
    }

    // Remove every third key, then add them back with new values.
    for (size_t i = 0; i < n; i += 3) {
        zy_map_elem_t *e = zy_map_lookup(&m, S(texts[i]), ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(i));
    }
    EXPECT_EQ(m.used, n - (n + 2) / 3);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(zy_map_lookup(&m, S(texts[i]), ZY_MAP_LOOKUP) != nullptr, i % 3 != 0);
    }
    size_t alloc_before = m.alloc;
    for (size_t i = 0; i < n; i += 3) {
        zy_map_lookup(&m, S(texts[i]), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(n + i);
    }
    EXPECT_EQ(m.used, n);
    EXPECT_EQ(m.alloc, alloc_before) << "re-inserted keys reuse room, the table need not grow";

    // Iteration over the slots visits every key once.
    std::set<std::string> seen;
    size_t visits = 0;
    for (size_t i = 0; i < m.alloc; ++i) {
        if (zy_map_slot_is_filled(&m, i)) {
            seen.insert(text_of(m.table[i].key));
            ++visits;
            zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(m.table[i].value);
            EXPECT_TRUE(v < (zy_int_t)n ? v % 3 != 0 : (v - n) % 3 == 0);
        }
    }
    EXPECT_EQ(visits, n);
    EXPECT_EQ(seen, std::set<std::string>(texts.begin(), texts.end()));
    zy_map_deinit(&m);
}

TEST_F(WideMapTest, EqualNumbersOfDifferentTypesMeetInAWideTable) {
    zy_map_t m;
    zy_map_init(&m, 0);
    zy_map_lookup(&m, zy_obj_new_float(1.0f), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(10);
    zy_map_lookup(&m, tuple({I(2), S("two")}), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(20);
    for (zy_int_t i = 0; i < 600; ++i) {
        zy_map_lookup(&m, S("x" + std::to_string(i)), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
            I(i);
    }
    ASSERT_GT(m.alloc, 256u);
    ASSERT_NE(zy_map_lookup(&m, I(1), ZY_MAP_LOOKUP), nullptr);
    EXPECT_EQ(zy_map_lookup(&m, zy_const_true, ZY_MAP_LOOKUP)->value, I(10));
    // An equal tuple whose items are other objects of the same values.
    zy_map_elem_t *e = zy_map_lookup(&m, tuple({zy_obj_new_float(2.0f), Q("two")}), ZY_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(20));
    zy_map_deinit(&m);
}

TEST_F(WideMapTest, SetOfCollidingTuplesAndStrs) {
    // Permutations share a tuple hash (the sum of the items'), and the strs one one-byte hash.
    zy_set_t s;
    zy_set_init(&s, 0);
    // The keys are kept in a list on the collector's view (the stack holds the list), as the
    // set's table is not a root here.
    volatile zy_obj_t holder = zy_obj_new_list(0, nullptr);
    for (zy_int_t a = 0; a < 40; ++a) {
        for (zy_int_t b = 0; b < 40; ++b) {
            zy_obj_list_append(holder, tuple({I(a), I(b), I(79 - a - b)}));
        }
    }
    for (const std::string &t : colliding_texts(800, 7)) {
        zy_obj_list_append(holder, S(t));
    }
    size_t nkeys;
    zy_obj_t *items;
    zy_obj_get_array(holder, &nkeys, &items);
    std::vector<zy_obj_t> keys(items, items + nkeys); // read only after the last allocation
    for (zy_obj_t k : keys) {
        EXPECT_EQ(zy_set_lookup(&s, k, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND), k);
    }
    ASSERT_EQ(s.used, keys.size());
    EXPECT_LE(s.used * 4, s.alloc * 3);
    EXPECT_LT(longest_run(s.alloc,
                          [&](size_t i) {
                              return s.table[i] != ZY_OBJ_NULL && s.table[i] != ZY_OBJ_SENTINEL;
                          }),
              100u);
    // Adding an equal element again adds nothing; a missing one is absent.
    EXPECT_NE(zy_set_lookup(&s, tuple({I(3), I(4), I(72)}), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND),
              ZY_OBJ_NULL);
    EXPECT_EQ(s.used, keys.size());
    EXPECT_EQ(zy_set_lookup(&s, tuple({I(3), I(4), I(71)}), ZY_MAP_LOOKUP), ZY_OBJ_NULL);
    // Remove half, check membership, add them back.
    for (size_t i = 0; i < keys.size(); i += 2) {
        EXPECT_EQ(zy_set_lookup(&s, keys[i], ZY_MAP_LOOKUP_REMOVE_IF_FOUND), keys[i]);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(zy_set_lookup(&s, keys[i], ZY_MAP_LOOKUP) != ZY_OBJ_NULL, i % 2 == 1);
    }
    for (size_t i = 0; i < keys.size(); i += 2) {
        zy_set_lookup(&s, keys[i], ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    std::set<zy_obj_t> seen;
    for (size_t i = 0; i < s.alloc; ++i) {
        if (s.table[i] != ZY_OBJ_NULL && s.table[i] != ZY_OBJ_SENTINEL) {
            EXPECT_TRUE(seen.insert(s.table[i]).second);
        }
    }
    EXPECT_EQ(seen, std::set<zy_obj_t>(keys.begin(), keys.end()));
    zy_set_clear(&s);
}

} // namespace
