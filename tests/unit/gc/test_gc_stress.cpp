// Collector stress: thousands of rounds of building and dropping random object graphs in a
// small heap that grows and shrinks. Every reachable block carries a pattern derived from its
// id that is checked after every round, so a missed root, a freed live object or a block
// handed out twice fails the test. Roots live on the Python stack and in the state record;
// the machine-stack scan is on, as in the interpreter.

#include "tests/unit/gc/gc_fixture.h"

#include <random>
#include <unordered_set>
#include <vector>

namespace gctest {
namespace {

constexpr uint32_t kRawMagic = 0xA5A5A5A1; // odd: never a type pointer

// A scanned node: children are SNode or RawLeaf pointers (told apart by the first word).
struct SNode {
    const zy_obj_type_t *type; // the finalisable type, or NULL
    uint32_t id;
    uint16_t n_children;
    uint16_t n_payload;
    uint32_t check;
    void *weak; // a pointer into the middle of some allocation: never a reference
    void *child[];
    // followed by n_payload words of pattern
};

// Unscanned bytes: may hold words that look like heap pointers, which must not keep anything.
struct RawLeaf {
    uint32_t magic;
    uint32_t id;
    uint32_t len; // pattern bytes that follow
    uint32_t pad;
    uint8_t bytes[];
};

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352D;
    x ^= x >> 15;
    x *= 0x846CA68B;
    x ^= x >> 16;
    return x;
}

uint32_t *payload_of(SNode *n) {
    return reinterpret_cast<uint32_t *>(&n->child[n->n_children]);
}
size_t snode_bytes(size_t n_children, size_t n_payload) {
    return sizeof(SNode) + n_children * sizeof(void *) + n_payload * sizeof(uint32_t);
}
uint8_t raw_byte(uint32_t id, size_t i) {
    return static_cast<uint8_t>(mix(id * 31 + i) >> 7);
}

bool is_raw(const void *p) {
    return *static_cast<const uint32_t *>(p) == kRawMagic;
}

struct Stress;
Stress *g_stress = nullptr;

zy_obj_t stress_del(zy_obj_t self_in);
ZY_DEFINE_CONST_FUN_OBJ_1(stress_del_obj, stress_del);

void stress_attr(zy_obj_t self, qstr attr, zy_obj_t *dest) {
    if (dest[0] == ZY_OBJ_NULL && attr == ZY_QSTR___del__) {
        dest[0] = ZY_OBJ_FROM_PTR(&stress_del_obj);
        dest[1] = self;
    }
}
ZY_DEFINE_CONST_OBJ_TYPE(stress_type, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, attr, stress_attr);

struct Slot {
    void **where; // a word the collector scans, or a child slot of a reachable node
};

struct Stress {
    static constexpr size_t kRoots = 40;
    static constexpr size_t kAliases = 8;
    static constexpr size_t kLiveBudget = 48 * 1024;

    std::mt19937 rng;
    void **roots;   // kRoots tree roots on the Python stack
    void **aliases; // extra references to reachable nodes
    void **scratch; // holds a new node until it is linked
    uint32_t next_id = 1;

    // Reachable set, recomputed after every change.
    std::unordered_set<uint32_t> reachable;
    std::vector<SNode *> nodes;
    std::vector<Slot> slots; // every tree slot (roots and child slots), filled or not
    std::vector<Slot> raw_slots;
    size_t live_bytes = 0;

    size_t finalisable_made = 0;
    size_t finalisable_freed_explicitly = 0;
    size_t finalised = 0;
    size_t max_areas = 1;
    size_t area_releases = 0;
    size_t last_areas = 1;

    explicit Stress(uint32_t seed) : rng(seed) {
        roots = static_cast<void **>(zy_pystack_alloc((kRoots + kAliases + 1) * sizeof(void *)));
        memset(roots, 0, (kRoots + kAliases + 1) * sizeof(void *));
        aliases = roots + kRoots;
        scratch = aliases + kAliases;
    }

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    bool chance(unsigned percent) { return pick(100) < percent; }

    // One state-record word is a tree root too.
    void **root_slot(size_t i) {
        return i == 0 ? reinterpret_cast<void **>(&ZY_STATE_VM(rtc_time_source)) : &roots[i];
    }

    void verify_leaf(RawLeaf *r) {
        ASSERT_EQ(kind_at(r), AT_HEAD) << "leaf " << r->id;
        ASSERT_GE(gc_nbytes(r), sizeof(RawLeaf) + r->len);
        ASSERT_FALSE(has_collect_bit(r));
        size_t i = 0;
        while (i < r->len && r->bytes[i] == raw_byte(r->id, i)) {
            i++;
        }
        ASSERT_EQ(i, r->len) << "leaf " << r->id << " differs at byte " << i;
    }

    void verify_node(SNode *n) {
        ASSERT_EQ(kind_at(n), AT_HEAD) << "node " << n->id;
        ASSERT_EQ(n->check, mix(n->id)) << "node header overwritten";
        ASSERT_GE(gc_nbytes(n), snode_bytes(n->n_children, n->n_payload));
        ASSERT_TRUE(has_collect_bit(n));
        ASSERT_EQ(has_finaliser_bit(n), n->type != nullptr);
        uint32_t *pl = payload_of(n);
        size_t i = 0;
        while (i < n->n_payload && pl[i] == mix(n->id ^ (0x9E3779B9u * (i + 1)))) {
            i++;
        }
        ASSERT_EQ(i, n->n_payload) << "node " << n->id << " differs at word " << i;
    }

    // Walks everything reachable from the roots and aliases, checking every pattern.
    void rebuild() {
        reachable.clear();
        nodes.clear();
        slots.clear();
        raw_slots.clear();
        live_bytes = 0;
        std::vector<void *> todo;
        for (size_t i = 0; i < kRoots; i++) {
            slots.push_back({root_slot(i)});
            if (*root_slot(i)) {
                todo.push_back(*root_slot(i));
                if (is_raw(*root_slot(i))) {
                    raw_slots.push_back({root_slot(i)});
                }
            }
        }
        for (size_t i = 0; i < kAliases; i++) {
            if (aliases[i]) {
                todo.push_back(aliases[i]);
            }
        }
        while (!todo.empty()) {
            void *p = todo.back();
            todo.pop_back();
            uint32_t id = static_cast<uint32_t *>(p)[1];
            if (!reachable.insert(id).second) {
                continue; // reached through an alias as well
            }
            live_bytes += gc_nbytes(p);
            if (is_raw(p)) {
                verify_leaf(static_cast<RawLeaf *>(p));
                continue;
            }
            SNode *n = static_cast<SNode *>(p);
            verify_node(n);
            nodes.push_back(n);
            for (size_t c = 0; c < n->n_children; c++) {
                slots.push_back({&n->child[c]});
                if (n->child[c]) {
                    todo.push_back(n->child[c]);
                    if (is_raw(n->child[c])) {
                        raw_slots.push_back({&n->child[c]});
                    }
                }
            }
        }
        size_t areas = area_count();
        max_areas = std::max(max_areas, areas);
        if (areas < last_areas) {
            area_releases++;
        }
        last_areas = areas;
    }

    void *some_heap_word() {
        if (nodes.empty()) {
            return nullptr;
        }
        // Interior, unaligned or head pointers to random allocations.
        uint8_t *p = reinterpret_cast<uint8_t *>(nodes[pick(nodes.size())]);
        switch (pick(3)) {
        case 0:
            return p + 16;
        case 1:
            return p + 4;
        default:
            return p;
        }
    }

    void *make_node() {
        size_t n_children = chance(3) ? 60 + pick(60) : pick(9);
        size_t n_payload = pick(chance(5) ? 200 : 30);
        bool finalisable = chance(30);
        size_t bytes = snode_bytes(n_children, n_payload);
        SNode *n =
            static_cast<SNode *>(finalisable ? m_malloc_with_finaliser(bytes) : m_malloc(bytes));
        *scratch = n;
        n->id = next_id++;
        n->n_children = static_cast<uint16_t>(n_children);
        n->n_payload = static_cast<uint16_t>(n_payload);
        n->check = mix(n->id);
        n->weak = chance(50) ? some_heap_word() : nullptr;
        uint32_t *pl = payload_of(n);
        for (size_t i = 0; i < n_payload; i++) {
            pl[i] = mix(n->id ^ (0x9E3779B9u * (i + 1)));
        }
        if (finalisable) {
            n->type = &stress_type; // last: a finaliser may only run on a complete node
            finalisable_made++;
        }
        return n;
    }

    void *make_leaf(size_t len) {
        RawLeaf *r = static_cast<RawLeaf *>(m_malloc_without_collect(sizeof(RawLeaf) + len));
        *scratch = r;
        r->magic = kRawMagic;
        r->id = next_id++;
        r->len = static_cast<uint32_t>(len);
        for (size_t i = 0; i < len; i++) {
            r->bytes[i] = raw_byte(r->id, i);
        }
        // Leave a pointer-looking word in the pad: raw data is never traced.
        void *w = some_heap_word();
        memcpy(&r->pad, &w, sizeof(w));
        return r;
    }

    void link_new() {
        void *obj = chance(70) ? make_node() : make_leaf(chance(5) ? 1500 + pick(2000) : pick(300));
        // The allocation may have collected; the slot list is only valid after a rebuild.
        rebuild();
        Slot s = slots[pick(slots.size())];
        *s.where = obj;
        *scratch = nullptr;
    }

    void drop() {
        if (chance(20)) {
            aliases[pick(kAliases)] = nullptr;
            return;
        }
        *slots[pick(slots.size())].where = nullptr;
    }

    void alias() {
        if (!nodes.empty()) {
            aliases[pick(kAliases)] = nodes[pick(nodes.size())];
        }
    }

    void resize_leaf() {
        if (raw_slots.empty()) {
            return;
        }
        Slot s = raw_slots[pick(raw_slots.size())];
        RawLeaf *r = static_cast<RawLeaf *>(*s.where);
        size_t old_len = r->len;
        size_t len = chance(50) ? r->len / 2 : r->len + pick(400);
        bool allow_move = chance(80);
        RawLeaf *q =
            static_cast<RawLeaf *>(allow_move ? m_realloc(r, sizeof(RawLeaf) + len)
                                              : m_realloc_maybe(r, sizeof(RawLeaf) + len, false));
        if (q == nullptr) {
            ASSERT_FALSE(allow_move);
            return; // could not grow in place: r is untouched
        }
        // Both growing in place and moving keep the bytes up to the shorter length.
        for (size_t i = std::min<size_t>(old_len, len); i < len; i++) {
            q->bytes[i] = raw_byte(q->id, i);
        }
        q->len = static_cast<uint32_t>(len);
        *s.where = q;
    }

    void free_one() {
        // Explicitly free a reachable node that only its tree slot refers to.
        for (int tries = 0; tries < 4; tries++) {
            Slot s = slots[pick(slots.size())];
            void *p = *s.where;
            if (p == nullptr) {
                continue;
            }
            bool aliased = false;
            for (size_t i = 0; i < kAliases; i++) {
                aliased |= aliases[i] == p;
            }
            if (aliased) {
                continue;
            }
            if (!is_raw(p) && static_cast<SNode *>(p)->type != nullptr) {
                finalisable_freed_explicitly++;
            }
            *s.where = nullptr;
            m_free(p);
            return;
        }
    }

    void round() {
        unsigned op = static_cast<unsigned>(pick(100));
        if (live_bytes > kLiveBudget) {
            *root_slot(pick(kRoots)) = nullptr;
        } else if (op < 45) {
            link_new();
        } else if (op < 62) {
            drop();
        } else if (op < 70) {
            alias();
        } else if (op < 82) {
            resize_leaf();
        } else if (op < 88) {
            free_one();
        } else if (op < 92) {
            gc_collect();
        } else if (op < 93) {
            ZY_STATE_MEM(gc_auto_collect_enabled) ^= 1;
        } else {
            link_new();
        }
        rebuild();
    }
};

zy_obj_t stress_del(zy_obj_t self_in) {
    SNode *n = ZY_OBJ_TO_PTR<SNode>(self_in);
    if (g_stress == nullptr) {
        return zy_const_none; // teardown after a failed run
    }
    EXPECT_EQ(n->check, mix(n->id)) << "finaliser of a corrupted node";
    EXPECT_EQ(g_stress->reachable.count(n->id), 0u) << "finaliser of reachable node " << n->id;
    EXPECT_EQ(kind_at(n), AT_HEAD); // garbage, not yet swept
    g_stress->finalised++;
    return zy_const_none;
}

using GcStress = GcTest;

TEST_F(GcStress, RandomGraphsSurviveCollectionGrowthAndRelease) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        boot(16 * 1024);
        scan_machine_stack(true);
        Stress s(seed);
        g_stress = &s;
        s.rebuild();
        for (int i = 0; i < 8000 && !HasFatalFailure() && !HasNonfatalFailure(); i++) {
            s.round();
        }
        ASSERT_FALSE(HasFailure());
        EXPECT_GE(s.max_areas, 3u) << "the heap never grew";
        EXPECT_GE(s.area_releases, 1u) << "no grown area was ever released";

        // Drop everything and collect with only the explicit roots: the heap must come back
        // to one empty first area, with every finaliser run exactly once.
        memset(s.roots, 0, (Stress::kRoots + Stress::kAliases + 1) * sizeof(void *));
        ZY_STATE_VM(rtc_time_source) = ZY_OBJ_NULL;
        ZY_STATE_MEM(gc_auto_collect_enabled) = 1;
        s.rebuild();
        scan_machine_stack(false);
        gc_collect();
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.used, 0u);
        EXPECT_EQ(area_count(), 1u);
        EXPECT_EQ(s.finalised + s.finalisable_freed_explicitly, s.finalisable_made);
        g_stress = nullptr;
    }
}

} // namespace
} // namespace gctest
