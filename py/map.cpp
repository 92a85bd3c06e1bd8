// The one hash map of the interpreter (name tables, modules, classes, dict objects) and the
// hash set of words used by set and frozenset.
//
// A map is one of three shapes over the same record: a hashed open-addressing table with
// linear probing, filled to 100% before it grows; an insertion-ordered dense array searched
// linearly; or a fixed table that is not ours and never changes. A hashed slot is empty (key
// NULL, a probe stops), deleted (key SENTINEL, a probe goes on and an insertion may reuse it)
// or live. A removal leaves a deletion mark only when the next slot is live or deleted: when
// the next slot is empty no probe chain can run through the removed slot, so it may become
// empty too.
//
// Tables of up to MAP_NARROW_MAX slots place each key at its hash modulo the size and fill
// completely before they grow. With one-byte string hashes that packs a large table of strings
// into long runs, so larger ("wide") tables place keys by a wider hash instead (strings by 29
// bits of their text's hash word, tuples by an ordered mix of their items' hashes, small ints
// and every other key still by its hash) spread over the whole table, and grow once three quarters of the slots
// are live. Only the placement, and so the iteration order, of those tables differs.
//
// The lookup cache in the state record maps a key word to the table position where that key
// was last found, in whatever map. It is only a hint: a hit is confirmed by comparing the key
// word, so a stale entry costs one failed comparison and nothing else.

#include "py/obj.h"
#include "py/runtime.h"
#include "py/mpprint.h"
#include "py/zystate.h"
#include "py/mapkeys.h"
#include "py/objseq.h"
#include "py/objstr.h"

// Sizes a hashed table grows through: the first entry that is at least the old size + 1.
static constexpr uint16_t map_hash_alloc_sizes[] = {
    0,    2,    4,    6,    8,    10,    12,    17,    23,    29,    37,  47,
    59,   73,   97,   127,  167,  223,   293,   389,   521,   691,   919, 1223,
    1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(ZY_ARRAY_SIZE(map_hash_alloc_sizes) == 34);
static_assert((ZYLO_OPT_MAP_LOOKUP_CACHE_SIZE & (ZYLO_OPT_MAP_LOOKUP_CACHE_SIZE - 1)) == 0,
              "the lookup cache is indexed with a mask");

// Ordered tables grow by this many entries at a time.
static constexpr size_t MAP_ORDERED_GROW_BY = 4;

static size_t map_hash_alloc_at_least(size_t x) {
    for (uint16_t size : map_hash_alloc_sizes) {
        if (size >= x) {
            return size;
        }
    }
    // Beyond the table: grow by half, keeping the size odd.
    return (x + x / 2) | 1;
}

// Tables up to this size are narrow: hash modulo size, filled to the last slot.
static constexpr size_t MAP_NARROW_MAX = 256;

static inline bool map_alloc_is_wide(size_t alloc) {
    return alloc > MAP_NARROW_MAX;
}

// Whether an insertion into an empty slot of a table must first grow it: only a wide table
// three quarters full (a narrow one grows when no slot is left).
static inline bool map_needs_room(size_t alloc, size_t used) {
    return alloc > MAP_NARROW_MAX && used >= alloc - alloc / 4;
}

// The size a table of old_alloc slots holding used live keys is rehashed to. Narrow tables
// step through the size list; a table that becomes wide, or grows as a wide one, takes the next
// size of the list, or a later one if that would not leave a quarter of it free.
static size_t map_next_alloc(size_t old_alloc, size_t used) {
    size_t next = map_hash_alloc_at_least(old_alloc + 1);
    if (next <= MAP_NARROW_MAX) {
        return next;
    }
    size_t want = (used + 1) + (used + 1) / 3 + 1;
    return want > next ? map_hash_alloc_at_least(want) : next;
}

static inline uint8_t *map_cache_slot(zy_obj_t key) {
    return &ZY_STATE_VM(map_lookup_cache)[(key >> 2) & (ZYLO_OPT_MAP_LOOKUP_CACHE_SIZE - 1)];
}

// Zeroed table of n elements; raises MemoryError before anything else is touched.
template <typename E> static E *map_new_table(size_t n) {
    if (n > SIZE_MAX / sizeof(E)) {
        m_malloc_fail(SIZE_MAX);
    }
    return static_cast<E *>(m_malloc0(sizeof(E) * n));
}

// The stored one-byte hash of a qstr: the pool walk of qstr_hash, inline, since name lookups
// are the hottest caller. Pools are only appended to, newest first, and a pool's first number
// is the total of the older ones, so the first pool whose start is not above q holds it.
static inline size_t map_qstr_hash(qstr q) {
    for (const qstr_pool_t *pool = ZY_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (q >= pool->total_prev_len) {
            return pool->hashes[q - pool->total_prev_len];
        }
    }
    return qstr_hash(q);
}

// Hash of a key word: the stored one-byte hash of a qstr, otherwise the object's hash taken
// as an unsigned word. Raises TypeError for unhashable objects.
static inline size_t map_hash_of(zy_obj_t key) {
    if (zy_obj_is_qstr(key)) {
        return map_qstr_hash(ZY_OBJ_QSTR_VALUE(key));
    }
    if (zy_obj_is_small_int(key)) {
        return (size_t)ZY_OBJ_SMALL_INT_VALUE(key); // a small int is its own hash
    }
    if (zy_obj_is_exact_type(key, &zy_type_str)) {
        // The str's own one-byte hash, computed on first use (the value the hash operation
        // reports).
        size_t h = ZY_OBJ_TO_PTR<const zy_obj_str_t>(key)->hash & STR_HASH_MASK;
        return h != 0 ? h : zy_obj_str_get_hash(key);
    }
    return (size_t)ZY_OBJ_SMALL_INT_VALUE(zy_unary_op(ZY_UNARY_OP_HASH, key));
}

// Whether the hash of an item is read or computed without running Python code and without
// depending on the size of a table: immediate words and the exact built-in value types.
static inline bool map_wide_leaf(zy_obj_t item) {
    if (!zy_obj_is_obj(item)) {
        return true;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<const zy_obj_base_t>(item)->type;
    return type == &zy_type_int || type == &zy_type_bytes || type == &zy_type_float ||
           type == &zy_type_complex;
}

// The ordered mix of the wide hashes of a tuple's items into *h; false if an item is neither a
// leaf nor a str nor such a tuple (then the tuple is placed by its own hash), or the nesting is
// too deep. Equal tuples hold equal items, which have equal wide hashes, so they mix equally.
static bool map_tuple_wide_mix(const zy_obj_tuple_t *t, size_t *h, int depth) {
    size_t acc = *h ^ t->len;
    for (size_t i = 0; i < t->len; i++) {
        zy_obj_t item = t->items[i];
        size_t ih;
        if (zy_obj_is_small_int(item)) {
            ih = (size_t)ZY_OBJ_SMALL_INT_VALUE(item);
        } else if (zy_obj_is_str(item)) {
            ih = zy_obj_str_get_wide_hash(item);
        } else if (zy_obj_is_exact_type(item, &zy_type_tuple)) {
            ih = 0x27d4eb2d;
            if (depth == 0 || !map_tuple_wide_mix(ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(item), &ih,
                                                  depth - 1)) {
                return false;
            }
        } else if (map_wide_leaf(item)) {
            ih = map_hash_of(item);
        } else {
            return false;
        }
        acc = (acc ^ ih) * 1000003u;
        acc ^= acc >> 15;
    }
    *h = acc;
    return true;
}

// The start slot of a probe in a wide table for a str or exact tuple key (hash its own hash):
// the wide hash of a string's text or the ordered mix of a tuple of plain items, mixed by an odd
// constant and scaled onto the table (a multiply, no division). A tuple holding anything else
// is placed by its own hash, as every other key is.
static ZY_NOINLINE size_t map_wide_start(zy_obj_t key, size_t hash, size_t alloc) {
    size_t wide;
    if (zy_obj_is_str(key)) {
        wide = zy_obj_str_get_wide_hash(key);
    } else {
        wide = 0x345678;
        if (!map_tuple_wide_mix(ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(key), &wide, 4)) {
            return hash % alloc;
        }
    }
    uint32_t mixed = (uint32_t)wide * 0x9E3779B1u;
    return (size_t)(((uint64_t)mixed * alloc) >> 32);
}

// The start slot of a probe for key (hash its own hash) in a table of alloc slots: the hash
// modulo the size, except for strings and tuples in wide tables. Numbers keep it everywhere,
// so that equal numbers of different types (1, 1.0, True) meet at one slot.
static inline size_t map_start(zy_obj_t key, size_t hash, size_t alloc) {
    if (map_alloc_is_wide(alloc) && (zy_obj_is_str(key) || zy_obj_is_exact_type(key, &zy_type_tuple)))
        [[unlikely]] {
        return map_wide_start(key, hash, alloc);
    }
    return hash < alloc ? hash : hash % alloc;
}

// Slots of a rehashed map or set whose plain keys can be tracked on the machine stack.
#define SET_REHASH_BITS (2048)

// ---- maps ----

uint32_t zy_map_keys_epoch;

void zy_map_init(zy_map_t *map, size_t n) {
    map->table = n == 0 ? nullptr : map_new_table<zy_map_elem_t>(n);
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void zy_map_init_fixed_table(zy_map_t *map, size_t n, const zy_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    // The table stays read-only: a fixed map refuses every lookup kind that would write.
    map->table = reinterpret_cast<zy_map_elem_t *>(const_cast<zy_obj_t *>(table));
}

zy_map_t *zy_map_new(size_t n) {
    zy_map_t *map = m_new<zy_map_t>(1);
    zy_map_init(map, n);
    return map;
}

void zy_map_deinit(zy_map_t *map) {
    zy_map_keys_changed();
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

void zy_map_free(zy_map_t *map) {
    zy_map_deinit(map);
    m_free(map);
}

void zy_map_clear(zy_map_t *map) {
    zy_map_keys_changed();
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    // is_ordered is kept: a cleared OrderedDict stays ordered.
}

// Fills a slot an insertion chose: the caller stores the value.
static inline zy_map_elem_t *map_insert_at(zy_map_t *map, zy_map_elem_t *slot, zy_obj_t key) {
    zy_map_keys_changed();
    slot->key = key;
    slot->value = ZY_OBJ_NULL;
    map->used += 1;
    if (!zy_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// Item-by-item equality of two tuples of n items that are not the same object, as
// map_key_equal compares them: in order, two small ints by their words, anything else through
// the generic equality (which may run Python code).
static inline bool tuple_items_equal(const zy_obj_t *a, const zy_obj_t *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        zy_obj_t x = a[i], y = b[i];
        if (x & y & 1) {
            if (x != y) {
                return false; // two different small ints
            }
        } else if (!zy_obj_equal(x, y)) {
            return false;
        }
    }
    return true;
}

// Equality of a stored key with a probe word. Two small ints, or two qstrs, are equal exactly
// when their words are: those need no call.
static inline __attribute__((always_inline)) bool map_key_equal(zy_obj_t stored, zy_obj_t probe) {
    if ((stored & probe & 1) || (zy_obj_is_qstr(stored) && zy_obj_is_qstr(probe))) {
        return stored == probe;
    }
    if (zy_obj_is_exact_type(stored, &zy_type_tuple) &&
        zy_obj_is_exact_type(probe, &zy_type_tuple)) {
        // What tuple equality comes to, without the generic dispatch: tuples of permutations
        // share one hash, so sets of them compare many.
        if (stored == probe) {
            return true;
        }
        const zy_obj_tuple_t *a = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(stored);
        const zy_obj_tuple_t *b = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(probe);
        if (a->len != b->len) {
            return false;
        }
        return tuple_items_equal(a->items, b->items, a->len);
    }
    if (zy_obj_is_str(stored) && zy_obj_is_str(probe)) {
        return zy_obj_str_equal(stored, probe); // what equality of two strs comes to
    }
    return zy_obj_equal(stored, probe);
}

// Re-inserts the live keys of old_table into the map's new, empty table.
static ZY_NOINLINE void map_replace_keys(zy_map_t *map, const zy_map_elem_t *old_table,
                                         size_t old_alloc);

void zy_map_rehash(zy_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = map_next_alloc(old_alloc, map->used);
    zy_map_elem_t *old_table = map->table;
    // Allocate first: if this raises, the map still describes its old table.
    zy_map_elem_t *new_table = map_new_table<zy_map_elem_t>(new_alloc);
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    map_replace_keys(map, old_table, old_alloc);
    if (old_table != nullptr) {
        m_free(old_table);
    }
}

// Keys whose hash is read or computed without running Python code, and which are unequal to
// every other key already in a table for good: immediate words (small ints, qstrs, floats,
// None, bools) and exact str objects.
static inline bool map_key_is_simple(zy_obj_t key) {
    return !zy_obj_is_obj(key) || ZY_OBJ_TO_PTR<const zy_obj_base_t>(key)->type == &zy_type_str;
}

// map_replace_keys for a hashed map whose old keys are all simple. They were pairwise unequal
// in the old table and stay so, and the new table has no deletion marks, so the ADD lookup of
// each, in slot order, ends at the first empty slot from its hash: they are placed there.
static void map_place_simple_keys(zy_map_t *map, const zy_map_elem_t *old_table, size_t old_alloc) {
    zy_map_elem_t *const table = map->table;
    const size_t alloc = map->alloc;
    size_t used = 0;
    bool all_qstrs = true;
    for (size_t i = 0; i < old_alloc; ++i) {
        zy_obj_t key = old_table[i].key;
        if (key == ZY_OBJ_NULL || key == ZY_OBJ_SENTINEL) {
            continue;
        }
        size_t pos = map_start(key, map_hash_of(key), alloc);
        while (table[pos].key != ZY_OBJ_NULL) {
            pos = pos + 1 == alloc ? 0 : pos + 1;
        }
        table[pos] = old_table[i];
        all_qstrs = all_qstrs && zy_obj_is_qstr(key);
        ++used;
    }
    map->used = used;
    map->all_keys_are_qstrs = all_qstrs;
    zy_map_keys_changed();
}

static void map_replace_keys(zy_map_t *map, const zy_map_elem_t *old_table, size_t old_alloc) {
    zy_map_elem_t *const new_table = map->table;
    const size_t new_alloc = map->alloc;
    if (!map->is_ordered) {
        size_t i = 0;
        while (i < old_alloc &&
               (old_table[i].key == ZY_OBJ_SENTINEL || map_key_is_simple(old_table[i].key))) {
            ++i; // the empty word passes as an immediate one
        }
        if (i == old_alloc) {
            map_place_simple_keys(map, old_table, old_alloc);
            return;
        }
    }
    // Each key goes in as an ADD lookup would put it: probing from its hash past the keys
    // placed before, to an equal key (whose value it then takes) or to a free slot. Keys of
    // plain value types were unequal when they went in and stay so, so two plain ones need no
    // comparison: a bit per new slot records which placed keys are plain, as in
    // zy_set_rehash. Keys that are not plain, ordered maps, tables too large for the bits and
    // a table that has changed under a comparison go through the lookup itself. The bits live
    // in this frame only while the keys are placed, and are cleared in full: the collector
    // scans the frame conservatively if a comparison allocates, and must find no stale words.
    uint8_t plain_bits[SET_REHASH_BITS / 8];
    const bool use_bits = !map->is_ordered && new_alloc <= SET_REHASH_BITS;
    memset(plain_bits, 0, sizeof(plain_bits));
    auto bit_at = [&](size_t pos) { return (plain_bits[pos / 8] >> (pos % 8)) & 1; };
    for (size_t i = 0; i < old_alloc; ++i) {
        zy_obj_t key = old_table[i].key;
        if (key == ZY_OBJ_NULL || key == ZY_OBJ_SENTINEL) {
            continue;
        }
        zy_obj_t value = old_table[i].value;
        if (!use_bits || map->table != new_table || !zy_obj_is_plain_value(key, 2)) {
            zy_map_elem_t *elem = zy_map_lookup(map, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            elem->value = value;
            if (use_bits && map->table == new_table) {
                size_t pos = (size_t)(elem - new_table);
                plain_bits[pos / 8] &= (uint8_t) ~(1u << (pos % 8));
            }
            continue;
        }
        // What the lookup compares: words only while every key so far was a qstr, unless the
        // key is a str object.
        const bool compare_only_ptrs =
            map->all_keys_are_qstrs && !zy_obj_is_exact_type(key, &zy_type_str);
        const size_t hash = map_hash_of(key); // plain keys: runs no Python code
        const size_t alloc = map->alloc;
        zy_map_elem_t *table = map->table;
        const size_t start = map_start(key, hash, alloc);
        size_t pos = start;
        zy_map_elem_t *avail = nullptr;
        zy_map_elem_t *done = nullptr;
        do {
            zy_map_elem_t *slot = &table[pos];
            if (slot->key == ZY_OBJ_NULL) {
                done = map_insert_at(map, avail != nullptr ? avail : slot, key);
                size_t at = (size_t)(done - table);
                plain_bits[at / 8] |= (uint8_t)(1u << (at % 8));
                break;
            }
            if (slot->key == ZY_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (slot->key == key ||
                       (!compare_only_ptrs && !bit_at(pos) && map_key_equal(slot->key, key))) {
                done = slot;
                break;
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
        } while (pos != start && map->table == table);
        if (done == nullptr) {
            // Every slot was passed over, or a comparison changed the map.
            done = zy_map_lookup(map, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (map->table == new_table) {
                size_t at = (size_t)(done - new_table);
                plain_bits[at / 8] |= (uint8_t)(1u << (at % 8));
            }
        }
        done->value = value;
    }
}

// The end of a hashed probe that found the key in slot (at pos; next is the slot after it):
// a removal leaves a deletion mark only where a probe chain runs on past it.
static inline zy_map_elem_t *map_probe_found(zy_map_t *map, zy_map_elem_t *slot,
                                             const zy_map_elem_t *next, size_t pos, zy_obj_t index,
                                             bool is_remove) {
    if (is_remove) {
        zy_map_keys_changed();
        map->used -= 1;
        slot->key = next->key == ZY_OBJ_NULL ? ZY_OBJ_NULL : ZY_OBJ_SENTINEL;
    }
    *map_cache_slot(index) = (uint8_t)pos;
    return slot;
}

// The end of a hashed probe that came back to its start (every slot live or deleted) when no
// rehash is needed: a miss, or an insertion into the first deleted slot met.
static inline zy_map_elem_t *map_probe_exhausted(zy_map_t *map, zy_map_elem_t *avail,
                                                 zy_obj_t index, bool is_add) {
    if (!is_add) {
        return nullptr;
    }
    return map_insert_at(map, avail, index);
}

// Whether [a, a + len) and [b, b + len) hold the same bytes. Words and names are short: up to
// 16 bytes they are compared as overlapping 4-byte (or 2-byte) words, never reading outside
// either range.
static inline bool map_same_bytes(const uint8_t *a, const uint8_t *b, size_t len) {
    auto word = [](const uint8_t *p) {
        uint32_t w;
        memcpy(&w, p, 4);
        return w;
    };
    auto half = [](const uint8_t *p) {
        uint16_t h;
        memcpy(&h, p, 2);
        return h;
    };
    if (len >= 4) {
        if (len > 16) {
            return memcmp(a, b, len) == 0;
        }
        if (word(a) != word(b) || word(a + len - 4) != word(b + len - 4)) {
            return false;
        }
        return len <= 8 || (word(a + 4) == word(b + 4) && word(a + len - 8) == word(b + len - 8));
    }
    if (len >= 2) {
        return half(a) == half(b) && half(a + len - 2) == half(b + len - 2);
    }
    return len == 0 || a[0] == b[0];
}

// The text of a str (a qstr or an exact str object).
static inline const uint8_t *map_str_text(zy_obj_t str, size_t *len) {
    if (zy_obj_is_qstr(str)) {
        return qstr_data(ZY_OBJ_QSTR_VALUE(str), len);
    }
    const zy_obj_str_t *s = ZY_OBJ_TO_PTR<const zy_obj_str_t>(str);
    *len = s->len;
    return s->data;
}

// Whether the stored key of a slot equals the str probe (hash its one-byte hash), for the keys
// the probe loop does not settle itself: a qstr when the probe is a str object, or a key that
// is not a str.
static ZY_NOINLINE bool map_str_probe_equal(zy_obj_t key, zy_obj_t index, size_t hash) {
    if (!zy_obj_is_qstr(key)) {
        return map_key_equal(key, index);
    }
    // A qstr and a str object compare by hash, then text.
    if (map_qstr_hash(ZY_OBJ_QSTR_VALUE(key)) != hash) {
        return false;
    }
    size_t key_len, probe_len;
    const uint8_t *key_data = map_str_text(key, &key_len);
    const uint8_t *probe_data = map_str_text(index, &probe_len);
    return key_len == probe_len && map_same_bytes(key_data, probe_data, key_len);
}

// The hashed probe for a str key (a qstr or an exact str, hash its one-byte hash) in a map that
// compares by value. The same walk and the same answers as the general probe below, with each
// slot sorted by its word in the loop: a str object key is passed over on its stored hash alone
// and compared in line otherwise, two qstrs differ, and other keys are compared out of line.
// The walk runs from the start slot to the end of the table and then from slot 0 up to the
// start.
static ZY_NOINLINE zy_map_elem_t *map_lookup_str_probe(zy_map_t *map, zy_obj_t index, size_t hash,
                                                       bool is_add, bool is_remove) {
    for (;;) {
        const size_t alloc = map->alloc;
        zy_map_elem_t *const table = map->table;
        const size_t start = map_start(index, hash, alloc);
        zy_map_elem_t *avail = nullptr; // first deleted slot met by this probe
        bool grow = false;
        for (size_t pos = start, end = alloc;;) {
            for (; pos < end; ++pos) {
                const zy_obj_t key = table[pos].key;
                if (key != index) {
                    if (key == ZY_OBJ_NULL) {
                        if (!is_add) {
                            return nullptr;
                        }
                        if (avail == nullptr && map_needs_room(alloc, map->used)) {
                            grow = true;
                            break;
                        }
                        return map_insert_at(map, avail != nullptr ? avail : &table[pos], index);
                    }
                    if (key == ZY_OBJ_SENTINEL) {
                        if (avail == nullptr) {
                            avail = &table[pos];
                        }
                        continue;
                    }
                    if ((key & 3) == 0 &&
                        ZY_OBJ_TO_PTR<const zy_obj_base_t>(key)->type == &zy_type_str) {
                        const zy_obj_str_t *k = ZY_OBJ_TO_PTR<const zy_obj_str_t>(key);
                        const size_t h = k->hash & STR_HASH_MASK;
                        if (h != hash && h != 0) {
                            continue;
                        }
                        size_t probe_len;
                        const uint8_t *probe_data = map_str_text(index, &probe_len);
                        if (k->len != probe_len ||
                            !map_same_bytes(k->data, probe_data, probe_len)) {
                            continue;
                        }
                    } else if ((zy_obj_is_qstr(key) && zy_obj_is_qstr(index)) ||
                               !map_str_probe_equal(key, index, hash)) {
                        continue;
                    }
                }
                return map_probe_found(map, &table[pos], &table[pos + 1 == alloc ? 0 : pos + 1],
                                       pos, index, is_remove);
            }
            if (grow || end == start) {
                break;
            }
            pos = 0;
            end = start;
        }
        if (!grow && (!is_add || avail != nullptr)) {
            return map_probe_exhausted(map, avail, index, is_add);
        }
        zy_map_rehash(map);
    }
}

static zy_map_elem_t *map_lookup_ordered(zy_map_t *map, zy_obj_t key, bool compare_only_ptrs,
                                         bool is_add, bool is_remove) {
    zy_map_elem_t *table = map->table;
    size_t used = map->used;
    size_t pos = 0;
    if (compare_only_ptrs) {
        // Word comparison only (name tables, the constant method and module tables): a tight
        // scan to the first equal key, which the loop below then takes as its match.
        while (pos < used && table[pos].key != key) {
            ++pos;
        }
    }
    for (; pos < used; ++pos) {
        zy_map_elem_t *elem = &table[pos];
        if (elem->key == key || (!compare_only_ptrs && map_key_equal(elem->key, key))) {
            *map_cache_slot(key) = (uint8_t)pos;
            if (is_remove) {
                // Close the gap; the freed last slot hands the removed value to the caller.
                zy_map_keys_changed();
                zy_obj_t value = elem->value;
                memmove(elem, elem + 1, (used - pos - 1) * sizeof(zy_map_elem_t));
                map->used = used - 1;
                elem = &table[used - 1];
                elem->key = ZY_OBJ_NULL;
                elem->value = value;
            }
            return elem;
        }
    }
    if (!is_add) {
        return nullptr;
    }
    if (used == map->alloc) {
        size_t new_alloc = map->alloc + MAP_ORDERED_GROW_BY;
        zy_map_elem_t *grown;
        if (table == nullptr) {
            grown = map_new_table<zy_map_elem_t>(new_alloc);
        } else {
            // m_renew raises before the map is changed; only then is the capacity recorded.
            grown = m_renew(table, new_alloc);
            memset(grown + map->alloc, 0, MAP_ORDERED_GROW_BY * sizeof(zy_map_elem_t));
        }
        map->table = grown;
        map->alloc = new_alloc;
    }
    return map_insert_at(map, &map->table[used], key);
}

static ZY_NOINLINE zy_map_elem_t *map_lookup_slow(zy_map_t *map, zy_obj_t index,
                                                  zy_map_lookup_kind_t lookup_kind);

zy_map_elem_t *zy_map_lookup(zy_map_t *map, zy_obj_t index, zy_map_lookup_kind_t lookup_kind) {
    // The cache's answer for a lookup, or an addition of a key that is present, without the
    // set-up of the full search.
    if ((lookup_kind & ZY_MAP_LOOKUP_REMOVE_IF_FOUND) == 0 && map->alloc > 0) {
        size_t pos = *map_cache_slot(index);
        if (pos < map->alloc && map->table[pos].key == index) {
            return &map->table[pos];
        }
    }
    return map_lookup_slow(map, index, lookup_kind);
}

static ZY_NOINLINE zy_map_elem_t *map_lookup_search(zy_map_t *map, zy_obj_t index,
                                                    zy_map_lookup_kind_t lookup_kind);

// The cache's hint taken modulo the table size, a small step of its own (it answers when tables
// of other sizes wrote the hint), before the full search.
static zy_map_elem_t *map_lookup_slow(zy_map_t *map, zy_obj_t index,
                                      zy_map_lookup_kind_t lookup_kind) {
    // A fixed map is read-only (it may be constant data).
    zy_assert(!map->is_fixed || lookup_kind == ZY_MAP_LOOKUP);
    const bool is_remove = (lookup_kind & ZY_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;

    // The cache is not consulted for a removal from a changeable map: the removal needs the
    // probe's view of the slot's neighbourhood.
    const size_t alloc = map->alloc;
    if ((map->is_fixed || !is_remove) && alloc > 0) {
        // The hint is one byte: most tables are larger, and then no division is needed.
        size_t pos = *map_cache_slot(index);
        if (pos >= alloc) {
            pos %= alloc;
        }
        if (map->table[pos].key == index) {
            return &map->table[pos];
        }
    }
    return map_lookup_search(map, index, lookup_kind);
}

static zy_map_elem_t *map_lookup_search(zy_map_t *map, zy_obj_t index,
                                        zy_map_lookup_kind_t lookup_kind) {
    const bool is_add = (lookup_kind & ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool is_remove = (lookup_kind & ZY_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;

    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !zy_obj_is_qstr(index)) {
        if (zy_obj_is_exact_type(index, &zy_type_str)) {
            // A str object may hold the same text as a qstr key: compare by value.
            compare_only_ptrs = false;
        } else if (!is_add) {
            // Only strings can equal the keys of an all-qstr map; no need to hash.
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return map_lookup_ordered(map, index, compare_only_ptrs, is_add, is_remove);
    }

    if (map->alloc == 0) {
        if (!is_add) {
            return nullptr;
        }
        zy_map_rehash(map);
    }

    if (compare_only_ptrs && !is_remove && map->alloc <= 8 && zy_obj_is_qstr(index)) {
        // An interned name in a small table of them (the attributes of most instances): a word
        // test of every slot finds it without the hash, and tells a plain lookup that it is
        // missing. The found slot is the one a probe would reach, as the name is there once.
        zy_map_elem_t *table = map->table;
        for (size_t pos = 0; pos < map->alloc; ++pos) {
            if (table[pos].key == index) {
                *map_cache_slot(index) = (uint8_t)pos;
                return &table[pos];
            }
        }
        if (!is_add) {
            return nullptr;
        }
    }
    size_t hash = map_hash_of(index);
    if (compare_only_ptrs && lookup_kind == ZY_MAP_LOOKUP) {
        // A plain lookup in a table of interned names: only the same word matches, an empty
        // slot ends the probe and deleted slots are passed over like any other. Tables are
        // filled completely, so a missing name often walks the whole table: this loop does
        // no more than that per slot.
        const size_t alloc = map->alloc;
        zy_map_elem_t *table = map->table;
        const size_t start = map_start(index, hash, alloc);
        for (size_t pos = start; pos < alloc; ++pos) {
            zy_obj_t key = table[pos].key;
            if (key == index) {
                *map_cache_slot(index) = (uint8_t)pos;
                return &table[pos];
            }
            if (key == ZY_OBJ_NULL) {
                return nullptr;
            }
        }
        for (size_t pos = 0; pos < start; ++pos) {
            zy_obj_t key = table[pos].key;
            if (key == index) {
                *map_cache_slot(index) = (uint8_t)pos;
                return &table[pos];
            }
            if (key == ZY_OBJ_NULL) {
                return nullptr;
            }
        }
        return nullptr;
    }
    // A str probe (its hash is its stored one-byte hash, never 0) compares by the hashes of
    // str keys before their text.
    if (!compare_only_ptrs && zy_obj_is_str(index)) {
        return map_lookup_str_probe(map, index, hash, is_add, is_remove);
    }
    for (;;) {
        const size_t alloc = map->alloc;
        zy_map_elem_t *table = map->table;
        const size_t start = map_start(index, hash, alloc);
        size_t pos = start;
        zy_map_elem_t *avail = nullptr; // first deleted slot met by this probe
        bool grow = false;
        do {
            zy_map_elem_t *slot = &table[pos];
            size_t next = pos + 1 == alloc ? 0 : pos + 1;
            if (slot->key == ZY_OBJ_NULL) {
                if (!is_add) {
                    return nullptr;
                }
                if (avail == nullptr && map_needs_room(alloc, map->used)) {
                    grow = true;
                    break;
                }
                return map_insert_at(map, avail != nullptr ? avail : slot, index);
            }
            if (slot->key == ZY_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (slot->key == index ||
                       (!compare_only_ptrs && map_key_equal(slot->key, index))) {
                return map_probe_found(map, slot, &table[next], pos, index, is_remove);
            }
            pos = next;
        } while (pos != start);

        if (!grow && (!is_add || avail != nullptr)) {
            return map_probe_exhausted(map, avail, index, is_add);
        }
        zy_map_rehash(map);
    }
}

void zy_map_dump(zy_map_t *map) {
    zy_printf(&zy_plat_print, "map %p: used %u alloc %u%s%s%s\n", (void *)map, (unsigned)map->used,
              (unsigned)map->alloc, map->all_keys_are_qstrs ? " qstrs" : "",
              map->is_fixed ? " fixed" : "", map->is_ordered ? " ordered" : "");
    for (size_t i = 0; i < map->alloc; ++i) {
        zy_obj_t key = map->table[i].key;
        if (key == ZY_OBJ_NULL) {
            zy_printf(&zy_plat_print, "  %u: (empty)\n", (unsigned)i);
        } else if (key == ZY_OBJ_SENTINEL) {
            zy_printf(&zy_plat_print, "  %u: (deleted)\n", (unsigned)i);
        } else {
            zy_printf(&zy_plat_print, "  %u: ", (unsigned)i);
            zy_obj_print_helper(&zy_plat_print, key, PRINT_REPR);
            zy_printf(&zy_plat_print, " -> ");
            zy_obj_print_helper(&zy_plat_print, map->table[i].value, PRINT_REPR);
            zy_printf(&zy_plat_print, "\n");
        }
    }
}

// ---- sets ----

// The hash of a set element, as map_hash_of gives it, with an exact tuple of small ints summed
// here: a tuple's hash is its seed plus the sum of its items' hashes (so that order does not
// matter), and a small int hashes to itself, so this is what the tuple's hash operation
// reports, without a dispatch for every item.
static inline size_t set_hash_of(zy_obj_t elem) {
    zy_obj_t hash;
    if (zy_obj_is_exact_type(elem, &zy_type_tuple) &&
        zy_obj_tuple_hash_of_small_ints(ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(elem), &hash)) {
        return (size_t)ZY_OBJ_SMALL_INT_VALUE(hash);
    }
    return map_hash_of(elem);
}

// The end of a set probe that needs no rehash: a miss, or an insertion at slot (the first
// deleted slot met, or the empty one that ended the probe).
static inline zy_obj_t set_probe_end(zy_set_t *set, zy_obj_t *slot, zy_obj_t index,
                                     bool is_add) {
    if (!is_add) {
        return ZY_OBJ_NULL;
    }
    *slot = index;
    set->used += 1;
    return index;
}

void zy_set_init(zy_set_t *set, size_t n) {
    set->table = n == 0 ? nullptr : map_new_table<zy_obj_t>(n);
    set->alloc = n;
    set->used = 0;
}

void zy_set_rehash(zy_set_t *set) {
    size_t old_alloc = set->alloc;
    size_t new_alloc = map_next_alloc(old_alloc, set->used);
    zy_obj_t *old_table = set->table;
    // Allocate first: if this raises, the set still describes its old table.
    zy_obj_t *new_table = map_new_table<zy_obj_t>(new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    set->table = new_table;
    // Re-inserting probes past the elements placed before, comparing with each. Elements of
    // plain value types were unequal when they went in and stay so (their equality runs no
    // Python code and their values cannot change), so two plain ones need no comparison:
    // a bit per new slot records which placed elements are plain. Everything else, and
    // tables too large for the bits, re-insert through the lookup.
    uint8_t plain_bits[SET_REHASH_BITS / 8];
    const bool use_bits = new_alloc <= SET_REHASH_BITS;
    if (use_bits) {
        memset(plain_bits, 0, (new_alloc + 7) / 8);
    }
    auto bit_at = [&](size_t pos) { return (plain_bits[pos / 8] >> (pos % 8)) & 1; };
    // A run of run_len slots from run_from (wrapping), every one filled with a plain element:
    // a plain element whose probe starts inside it passes over all of it without a comparison,
    // so its probe goes on from just past the run. Elements of one hash (the permutations of a
    // tuple) start at one slot and come in one after another, each landing just past the run,
    // which then grows by that slot.
    size_t run_from = 0;
    size_t run_len = 0;
    for (size_t i = 0; i < old_alloc; ++i) {
        zy_obj_t elem = old_table[i];
        if (elem == ZY_OBJ_NULL || elem == ZY_OBJ_SENTINEL) {
            continue;
        }
        if (!use_bits) {
            zy_set_lookup(set, elem, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            continue;
        }
        const bool plain = zy_obj_is_plain_value(elem, 2);
        size_t hash = set_hash_of(elem);
        size_t pos = map_start(elem, hash, new_alloc);
        // The first of the plain slots passed over since the last slot that is not plain.
        size_t plain_from = pos;
        if (plain && run_len != 0) {
            size_t into = pos >= run_from ? pos - run_from : pos + new_alloc - run_from;
            if (into < run_len) {
                plain_from = run_from;
                pos = run_from + run_len;
                pos = pos >= new_alloc ? pos - new_alloc : pos;
            }
        }
        for (;;) {
            zy_obj_t placed = new_table[pos];
            const size_t next = pos + 1 == new_alloc ? 0 : pos + 1;
            if (placed == ZY_OBJ_NULL) {
                new_table[pos] = elem;
                set->used += 1;
                if (plain) {
                    plain_bits[pos / 8] |= (uint8_t)(1u << (pos % 8));
                    run_from = plain_from;
                    run_len = (pos >= plain_from ? pos : pos + new_alloc) - plain_from + 1;
                }
                break;
            }
            const bool placed_plain = bit_at(pos);
            if (!(plain && placed_plain) && map_key_equal(placed, elem)) {
                break; // an equal element is already in: the lookup would not add it
            }
            if (!placed_plain) {
                plain_from = next;
            }
            pos = next;
        }
    }
    if (old_table != nullptr) {
        m_free(old_table);
    }
}

// Passes over the slots from p up to end that hold an exact tuple which tuple_items_equal
// would find unequal to the key without a call: one of another length than the key's n, or one
// whose first item is a small int other than the key's first item k0 (a small int), or whose
// first is k0 and whose second is a small int other than k1 (the key's second item when that
// is a small int, else 0, which stops at every such tuple). Returns the first slot not passed.
static inline const zy_obj_t *set_skip_unequal_tuples(const zy_obj_t *p, const zy_obj_t *end,
                                                      size_t n, zy_obj_t k0, zy_obj_t k1) {
    for (; p != end; ++p) {
        const zy_obj_t elem = *p;
        if ((elem & 3) != 0 || elem <= ZY_OBJ_SENTINEL) {
            break; // not an object, or an empty or deleted slot
        }
        const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(elem);
        if (t->base.type != &zy_type_tuple) {
            break;
        }
        if (t->len != n) {
            continue;
        }
        const zy_obj_t x0 = t->items[0];
        if (x0 != k0) {
            if (x0 & 1) {
                continue;
            }
            break;
        }
        if (k1 == 0) {
            break;
        }
        const zy_obj_t x1 = t->items[1];
        if (x1 == k1 || !(x1 & 1)) {
            break;
        }
    }
    return p;
}

// The probe of zy_set_lookup for an exact tuple key: the same walk, the same comparisons in the
// same order and the same answers as the general loop there. Tuples that are permutations of
// one another share a hash, so a set of them is one long cluster that every insertion and
// search walks. When the key's first item is a small int, a tight loop passes over the stored
// tuples that differ from it in length or in a small int among their first two items, before
// any call; every other slot is taken one at a time: a stored exact tuple is compared item by
// item as map_key_equal does, anything else through map_key_equal itself.
static ZY_NOINLINE zy_obj_t set_lookup_tuple(zy_set_t *set, zy_obj_t index, size_t hash,
                                             bool is_add, bool is_remove) {
    const zy_obj_tuple_t *key = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(index);
    const size_t len = key->len;
    const zy_obj_t *key_items = key->items;
    // Stored tuples are told apart from the key in the tight loop only if it starts with a
    // small int.
    const bool skip = len != 0 && zy_obj_is_small_int(key_items[0]);
    const zy_obj_t k0 = skip ? key_items[0] : 0;
    const zy_obj_t k1 = len >= 2 && zy_obj_is_small_int(key_items[1]) ? key_items[1] : 0;
    for (;;) {
        const size_t alloc = set->alloc;
        zy_obj_t *table = set->table;
        const size_t start = map_start(index, hash, alloc);
        zy_obj_t *avail = nullptr;
        bool grow = false;
        // The walk from start to the end of the table, then from slot 0 back to start.
        zy_obj_t *p = table + start;
        zy_obj_t *end = table + alloc;
        for (;;) {
            if (skip) {
                p = const_cast<zy_obj_t *>(set_skip_unequal_tuples(p, end, len, k0, k1));
            }
            if (p == end) {
                if (end == table + start) {
                    break;
                }
                p = table;
                end = table + start;
                continue;
            }
            zy_obj_t elem = *p;
            bool equal;
            if ((elem & 3) == 0 && elem > ZY_OBJ_SENTINEL) {
                const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(elem);
                if (t->base.type != &zy_type_tuple) {
                    equal = map_key_equal(elem, index);
                } else if (t->len != len) {
                    equal = false;
                } else {
                    equal = elem == index || tuple_items_equal(t->items, key_items, len);
                }
            } else if (elem == ZY_OBJ_NULL) {
                if (is_add && avail == nullptr && map_needs_room(alloc, set->used)) {
                    grow = true;
                    break;
                }
                return set_probe_end(set, avail != nullptr ? avail : p, index, is_add);
            } else if (elem == ZY_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = p;
                }
                equal = false;
            } else {
                equal = map_key_equal(elem, index);
            }
            if (equal) {
                if (is_remove) {
                    const zy_obj_t *next = p + 1 == table + alloc ? table : p + 1;
                    set->used -= 1;
                    *p = *next == ZY_OBJ_NULL ? ZY_OBJ_NULL : ZY_OBJ_SENTINEL;
                }
                return elem;
            }
            ++p;
        }

        if (!grow && (!is_add || avail != nullptr)) {
            return set_probe_end(set, avail, index, is_add);
        }
        zy_set_rehash(set);
    }
}

// map_key_equal as a call, for loops that rarely need it and keep their registers for the walk.
static ZY_NOINLINE bool set_key_equal_out_of_line(zy_obj_t stored, zy_obj_t probe) {
    return map_key_equal(stored, probe);
}

// zy_set_lookup for a small-int key in a set that has a table: the walk, the comparisons and
// the answers of the general loop in set_lookup_any. A small int equals another small int only
// as the same word, so other small ints are passed over at once; elements of other kinds
// (floats, heap ints, True) go through map_key_equal. Tables of small ints that are added and
// removed fill up with deletion marks, and a miss then walks the whole table: the walk goes in
// two straight runs instead of wrapping at every step.
template <bool is_add, bool is_remove>
static ZY_NOINLINE zy_obj_t set_lookup_small_int(zy_set_t *set, zy_obj_t index) {
    const size_t hash = (size_t)ZY_OBJ_SMALL_INT_VALUE(index); // a small int is its own hash
    for (;;) {
        const size_t alloc = set->alloc;
        zy_obj_t *const table = set->table;
        const size_t start = hash < alloc ? hash : hash % alloc;
        zy_obj_t *avail = nullptr; // first deleted slot met by this probe
        zy_obj_t *p = table + start;
        zy_obj_t *end = table + alloc;
        zy_obj_t *hit = nullptr;
        zy_obj_t elem = ZY_OBJ_NULL;
        bool grow = false;
        for (;;) {
            for (; p != end; ++p) {
                elem = *p;
                if (elem == index) {
                    hit = p;
                    break;
                }
                if (elem & 1) {
                    continue; // another small int
                }
                if (elem == ZY_OBJ_NULL) {
                    if (is_add && avail == nullptr && map_needs_room(alloc, set->used)) {
                        grow = true;
                        break;
                    }
                    return set_probe_end(set, avail != nullptr ? avail : p, index, is_add);
                }
                if (elem == ZY_OBJ_SENTINEL) {
                    if (is_add && avail == nullptr) {
                        avail = p;
                    }
                    continue;
                }
                if (set_key_equal_out_of_line(elem, index)) {
                    hit = p;
                    break;
                }
            }
            if (hit != nullptr || grow || end == table + start) {
                break;
            }
            p = table;
            end = table + start;
        }
        if (hit != nullptr) {
            if (is_remove) {
                const zy_obj_t *next = hit + 1 == table + alloc ? table : hit + 1;
                set->used -= 1;
                *hit = *next == ZY_OBJ_NULL ? ZY_OBJ_NULL : ZY_OBJ_SENTINEL;
            }
            return elem;
        }
        if (!grow && (!is_add || avail != nullptr)) {
            return set_probe_end(set, avail, index, is_add);
        }
        zy_set_rehash(set);
    }
}

// zy_set_lookup for every key but a small int in a set with a table.
static ZY_NOINLINE zy_obj_t set_lookup_any(zy_set_t *set, zy_obj_t index,
                                           zy_map_lookup_kind_t lookup_kind) {
    const bool is_add = (lookup_kind & ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    const bool is_remove = (lookup_kind & ZY_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!is_add) {
            return ZY_OBJ_NULL;
        }
        zy_set_rehash(set);
    }
    size_t hash = set_hash_of(index);
    if (zy_obj_is_exact_type(index, &zy_type_tuple)) {
        return set_lookup_tuple(set, index, hash, is_add, is_remove);
    }
    for (;;) {
        const size_t alloc = set->alloc;
        zy_obj_t *table = set->table;
        const size_t start = map_start(index, hash, alloc);
        size_t pos = start;
        zy_obj_t *avail = nullptr;
        bool grow = false;
        do {
            zy_obj_t elem = table[pos];
            size_t next = pos + 1 == alloc ? 0 : pos + 1;
            if (elem == ZY_OBJ_NULL) {
                if (is_add && avail == nullptr && map_needs_room(alloc, set->used)) {
                    grow = true;
                    break;
                }
                return set_probe_end(set, avail != nullptr ? avail : &table[pos], index, is_add);
            }
            if (elem == ZY_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = &table[pos];
                }
            } else if (map_key_equal(elem, index)) {
                if (is_remove) {
                    set->used -= 1;
                    table[pos] = table[next] == ZY_OBJ_NULL ? ZY_OBJ_NULL : ZY_OBJ_SENTINEL;
                }
                return elem;
            }
            pos = next;
        } while (pos != start);

        if (!grow && (!is_add || avail != nullptr)) {
            return set_probe_end(set, avail, index, is_add);
        }
        zy_set_rehash(set);
    }
}

zy_obj_t zy_set_lookup(zy_set_t *set, zy_obj_t index, zy_map_lookup_kind_t lookup_kind) {
    // Small ints (counters, positions, flags) take a loop of their own, one per lookup kind.
    if (zy_obj_is_small_int(index) && set->alloc != 0) {
        if (lookup_kind == ZY_MAP_LOOKUP) {
            return set_lookup_small_int<false, false>(set, index); // membership, most often
        }
        if (lookup_kind == ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return set_lookup_small_int<true, false>(set, index);
        }
        if (lookup_kind == ZY_MAP_LOOKUP_REMOVE_IF_FOUND) {
            return set_lookup_small_int<false, true>(set, index);
        }
        return set_lookup_small_int<true, true>(set, index);
    }
    return set_lookup_any(set, index, lookup_kind);
}

zy_obj_t zy_set_remove_first(zy_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        zy_obj_t elem = set->table[pos];
        if (elem != ZY_OBJ_NULL && elem != ZY_OBJ_SENTINEL) {
            size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
            set->used -= 1;
            set->table[pos] = set->table[next] == ZY_OBJ_NULL ? ZY_OBJ_NULL : ZY_OBJ_SENTINEL;
            return elem;
        }
    }
    return ZY_OBJ_NULL;
}

void zy_set_clear(zy_set_t *set) {
    if (set->table != nullptr) {
        m_free(set->table);
    }
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
