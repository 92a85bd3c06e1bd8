// Lists: a growable array of words with its methods, operators, slicing and in-place sort.
//
// Growth: the capacity starts at max(n, 4) and doubles on append or insert; extending by a
// list grows to exactly what is needed plus 4; slice assignment grows to exactly the size
// needed; pop halves the array when it is less than half full; clear resets it to 4 slots.
// Slots beyond `len` are kept null throughout.

#include "py/bc.h"
#include "py/mpprint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/vm.h"
#include "supervisor/shared/translate/translate.h"

static constexpr size_t LIST_MIN_ALLOC = 4;

// The list record of self: itself, or the native part of an instance of a list subclass.
static zy_obj_list_t *list_native(zy_obj_t self_in) {
    if (!zy_obj_is_exact_type(self_in, &zy_type_list)) {
        zy_obj_t native = zy_obj_cast_to_native_base(self_in, &zy_type_list);
        // Reached with any object by the list methods looked up on the type and by the
        // comprehension store of code from a file.
        if (!zy_obj_is_exact_type(native, &zy_type_list)) {
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_self,
                                    (qstr)ZY_QSTR_list, (qstr)zy_obj_get_type_qstr(self_in));
        }
        self_in = native;
    }
    return ZY_OBJ_TO_PTR<zy_obj_list_t>(self_in);
}

static zy_obj_t *list_alloc_items(size_t n) {
    return static_cast<zy_obj_t *>(m_malloc(zy_seq_obj_array_bytes(n, 0)));
}

static void list_realloc(zy_obj_list_t *self, size_t new_alloc) {
    self->items =
        static_cast<zy_obj_t *>(m_realloc(self->items, zy_seq_obj_array_bytes(new_alloc, 0)));
    if (new_alloc > self->alloc) {
        memset(self->items + self->alloc, 0, (new_alloc - self->alloc) * sizeof(zy_obj_t));
    }
    self->alloc = new_alloc;
}

void zy_obj_list_init(zy_obj_list_t *o, size_t n) {
    o->base.type = &zy_type_list;
    o->alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->len = n;
    o->items = list_alloc_items(o->alloc);
    memset(o->items + n, 0, (o->alloc - n) * sizeof(zy_obj_t));
}

static zy_obj_list_t *list_new(size_t n) {
    zy_obj_list_t *o = zy_obj_malloc<zy_obj_list_t>(&zy_type_list);
    zy_obj_list_init(o, n);
    return o;
}

zy_obj_t zy_obj_new_list(size_t n, const zy_obj_t *items) {
    zy_obj_list_t *o = list_new(n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(zy_obj_t));
    }
    return ZY_OBJ_FROM_PTR(o);
}

void zy_obj_list_get(zy_obj_t self_in, size_t *len, zy_obj_t **items) {
    zy_obj_list_t *self = list_native(self_in);
    *len = self->len;
    *items = self->items;
}

zy_obj_t zy_obj_list_append(zy_obj_t self_in, zy_obj_t arg) {
    zy_obj_list_t *self = list_native(self_in);
    if (self->len >= self->alloc) {
        list_realloc(self, self->alloc * 2);
    }
    self->items[self->len++] = arg;
    return zy_const_none;
}

zy_obj_t list_extend_from_iter(zy_obj_t list, zy_obj_t iterable) {
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(iterable, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        zy_obj_list_append(list, item);
    }
    return list;
}

zy_obj_t zy_obj_list_extend(zy_obj_t self_in, zy_obj_t arg) {
    if (zy_obj_is_exact_type(arg, &zy_type_list)) {
        zy_obj_list_t *self = list_native(self_in);
        zy_obj_list_t *other = ZY_OBJ_TO_PTR<zy_obj_list_t>(arg);
        size_t other_len = other->len; // read first: other may be self
        if (self->len + other_len > self->alloc) {
            list_realloc(self, self->len + other_len + LIST_MIN_ALLOC);
        }
        memcpy(self->items + self->len, other->items, other_len * sizeof(zy_obj_t));
        self->len += other_len;
    } else {
        list_extend_from_iter(self_in, arg);
    }
    return zy_const_none;
}

zy_obj_t zy_obj_list_pop(zy_obj_t self_in, size_t index) {
    zy_obj_list_t *self = list_native(self_in);
    if (self->len == 0) {
        zy_raise_IndexError_varg(ZY_MSG(pop_from_empty_q), (qstr)ZY_QSTR_list);
    }
    zy_obj_t ret = self->items[index];
    self->len -= 1;
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(zy_obj_t));
    self->items[self->len] = ZY_OBJ_NULL;
    if (self->alloc > LIST_MIN_ALLOC && 2 * self->len < self->alloc) {
        self->items =
            static_cast<zy_obj_t *>(m_realloc(self->items, (self->alloc / 2) * sizeof(zy_obj_t)));
        self->alloc /= 2;
    }
    return ret;
}

// index and count compare with == on every item, which may run Python code that changes the
// list; they therefore read the live length and array at every step rather than working on a
// snapshot of them that such code could free.
static zy_obj_t list_index(size_t n_args, const zy_obj_t *args) {
    zy_obj_list_t *self = list_native(args[0]);
    size_t start = 0, stop = self->len;
    if (n_args >= 3) {
        start = zy_get_index(self->base.type, self->len, args[2], true);
        if (n_args >= 4) {
            stop = zy_get_index(self->base.type, self->len, args[3], true);
        }
    }
    for (size_t i = start; i < stop && i < self->len; i++) {
        if (zy_obj_equal(self->items[i], args[1])) {
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)i);
        }
    }
    zy_raise_ValueError(ZY_MSG(object_not_in_sequence));
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

zy_obj_t zy_obj_list_remove(zy_obj_t self_in, zy_obj_t value) {
    zy_obj_t args[2] = {self_in, value};
    zy_obj_t index = list_index(2, args);
    zy_obj_list_pop(self_in, (size_t)ZY_OBJ_SMALL_INT_VALUE(index));
    return zy_const_none;
}

zy_obj_t zy_obj_list_insert(zy_obj_t self_in, zy_obj_t index_in, zy_obj_t item) {
    zy_obj_list_t *self = list_native(self_in);
    zy_int_t len = (zy_int_t)self->len;
    zy_int_t index = zy_obj_get_int(index_in);
    if (index < 0) {
        index += len;
        if (index < 0) {
            index = 0;
        }
    }
    if (index > len) {
        index = len;
    }
    // A placeholder append grows the array exactly as append does.
    zy_obj_list_append(self_in, ZY_OBJ_NULL);
    memmove(self->items + index + 1, self->items + index, (size_t)(len - index) * sizeof(zy_obj_t));
    self->items[index] = item;
    return zy_const_none;
}

zy_obj_t zy_obj_list_clear(zy_obj_t self_in) {
    zy_obj_list_t *self = list_native(self_in);
    self->len = 0;
    self->items =
        static_cast<zy_obj_t *>(m_realloc(self->items, LIST_MIN_ALLOC * sizeof(zy_obj_t)));
    memset(self->items, 0, LIST_MIN_ALLOC * sizeof(zy_obj_t));
    self->alloc = LIST_MIN_ALLOC;
    return zy_const_none;
}

// ---- sort ----

// The sort state. The key function and comparisons run Python code that may change the list,
// so the item array is fetched afresh after every such call and a change of length stops the
// sort, instead of working on a stale or shorter array.
//
// A key function in the plain one-argument form (the usual `def key(x)` or lambda) is called
// thousands of times, so it runs in one frame kept for the whole sort: taken from the Python
// stack at the first call and set up afresh before each run, just as a call would. Nothing else
// is allocated on the Python stack while the sort runs, so the frame stays the newest one and
// goes back when the sort ends; a non-local exit releases it with the frames above its handler.
//
// When every key is a new tuple that nothing else refers to (key_returns_fresh_tuple), a key
// that has served its comparison is garbage; it goes to the spare-tuple slot (see objtuple.cpp),
// where the next key tuple takes its block over instead of allocating and leaving garbage for
// the collector. The slot is offered only while the sort runs, and withdrawn by a jump
// callback when an exception leaves it.
//
// When the key function is a pure function of its argument (see key_is_pure) and every item
// is a plain value, a key computed again at a later comparison would be the same value, and
// computing it runs nothing else that could notice: the key of each item is then computed at
// the first comparison that needs it and kept in `keys`, which moves with the items. The
// comparisons and their order stay the same, and so does the first key call to raise. Nothing
// that runs can change the list either, so these sorts (and sorts without a key function of
// plain items) skip the checks for a changed list.
struct list_sort_t {
    nlr_jump_callback_node_t spare_cb; // first, so that the callback's node is the state
    zy_obj_tuple_t *spare;
    zy_obj_tuple_t **prev_spare;
    zy_obj_list_t *list;
    size_t len;
    zy_obj_t key_fn;
    zy_obj_t less_result; // True, or False when sorting in reverse
    bool key_in_frame;    // key_fn runs in key_frame, set up from key_form
    bool fresh_keys;      // every key is a new tuple no other object refers to
    zy_fun_bc_one_arg_t key_form;
    zy_code_state_t *key_frame; // null until the first call
    zy_obj_t *keys;             // the kept keys, null slots not computed yet; or null
    bool keep;                  // keys computed from now on are kept
};

// How sort_range finds keys and compares them: by the general rules, from kept keys, or with
// plain items as their own keys.
enum sort_mode_t { SORT_GENERAL, SORT_KEPT_KEYS, SORT_PLAIN_ITEMS };
static_assert(offsetof(list_sort_t, spare_cb) == 0);

static zy_obj_t *sort_items(const list_sort_t *s) {
    if (s->list->len != s->len) {
        zy_raise_ValueError(ZY_MSG(list_modified_during_sort));
    }
    return s->list->items;
}

// The key function's frame, taken from the Python stack.
static zy_code_state_t *sort_key_frame(list_sort_t *s) {
    zy_code_state_t *cs = static_cast<zy_code_state_t *>(zy_pystack_alloc(s->key_form.frame_size));
    cs->fun_bc = ZY_OBJ_TO_PTR<const zy_obj_fun_bc_t>(s->key_fn);
    cs->n_state = (uint16_t)s->key_form.n_state;
    s->key_frame = cs;
    return cs;
}

// What zy_obj_fun_bc_call does for one argument, in the sort's own frame.
static zy_obj_t sort_call_key(list_sort_t *s, zy_obj_t item) {
    zy_cstack_check_inline();
    const size_t n_state = s->key_form.n_state;
    zy_code_state_t *cs = s->key_frame;
    if (cs == nullptr) {
        cs = sort_key_frame(s);
    }
    // The argument is local 0 (the top slot); the other locals the code reads start null, two
    // slots a step (n_state is at most 16 here); the value and exception stacks start empty.
    zy_obj_t *state = cs->state;
    state[n_state - 1] = item;
    const size_t n_clear = s->key_form.n_clear;
    zy_obj_t *p = &state[n_state - 1 - n_clear];
    for (size_t n = n_clear; n >= 2; n -= 2, p += 2) {
        p[0] = ZY_OBJ_NULL;
        p[1] = ZY_OBJ_NULL;
        __asm__("" : "+r"(p));
    }
    if (n_clear & 1) {
        *p = ZY_OBJ_NULL;
    }
    cs->sp = state - 1;
    cs->exc_sp_idx = 0;
    cs->ip = s->key_form.ip;
    zy_obj_dict_t *old_globals = ZY_STATE_THREAD(dict_globals);
    ZY_STATE_THREAD(dict_globals) = *s->key_form.globals;
    zy_vm_return_kind_t kind = zy_execute_bytecode(cs, ZY_OBJ_NULL);
    ZY_STATE_THREAD(dict_globals) = old_globals;
    if (kind != ZY_VM_RETURN_NORMAL) {
        nlr_raise(cs->state[0]); // the jump releases the frame
    }
    return *cs->sp;
}

// The first computation of a kept key. A pure key raises at its first call if it raises at
// all, except for running out of memory, which the kept keys themselves make likelier: then
// they are let go, and from here on keys are computed at every comparison.
static ZY_NOINLINE zy_obj_t sort_keep_key(list_sort_t *s, zy_int_t i) {
    zy_assert(s->list->len == s->len); // no code that runs here can change the list
    zy_obj_t item = s->list->items[i];
    if (!s->keep) {
        return sort_call_key(s, item);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t key = sort_call_key(s, item);
        nlr_pop();
        s->keys[i] = key;
        return key;
    }
    if (!zy_obj_exception_match(ZY_OBJ_FROM_PTR(nlr.ret_val), &zy_type_MemoryError)) {
        nlr_jump(nlr.ret_val);
    }
    s->keep = false;
    memset(s->keys, 0, s->len * sizeof(zy_obj_t));
    return sort_call_key(s, item);
}

template <sort_mode_t mode> static inline zy_obj_t sort_key(list_sort_t *s, zy_int_t i) {
    if (mode == SORT_PLAIN_ITEMS) {
        return s->list->items[i];
    }
    if (mode == SORT_KEPT_KEYS) {
        zy_obj_t key = s->keys[i];
        return key != ZY_OBJ_NULL ? key : sort_keep_key(s, i);
    }
    zy_obj_t item = sort_items(s)[i];
    if (s->key_in_frame) {
        return sort_call_key(s, item);
    }
    if (s->key_fn == zy_const_none) {
        return item;
    }
    if (zy_obj_is_exact_type(s->key_fn, &zy_type_fun_bc)) {
        return zy_obj_fun_bc_call(s->key_fn, 1, 0, &item); // a Python function of another form
    }
    return zy_call_function_1(s->key_fn, item);
}

// Whether the function whose first instruction is at ip returns a tuple that no other object
// refers to. That holds when its code runs straight through to its first RETURN_VALUE (no
// operand is a jump, so there is no branch, loop, exception handler or finally block, and no
// yield) and the instruction just before that return is BUILD_TUPLE of at least one item,
// which always allocates a new tuple (only the empty tuple is a shared constant). So no code
// runs between the tuple's creation and the return, and the only word holding it is the dead
// value stack of the returned frame. Longer functions are simply not recognised.
static bool key_returns_fresh_tuple(const uint8_t *ip) {
    bool after_build_tuple = false;
    for (int n = 0; n < 64; n++) {
        unsigned op = *ip;
        if (!zy_bc_insn_is_straight(ip)) {
            return false;
        }
        if (op == ZY_BC_RETURN_VALUE) {
            return after_build_tuple;
        }
        after_build_tuple = false;
        if (op == ZY_BC_BUILD_TUPLE) {
            const uint8_t *p = ip + 1;
            after_build_tuple = zy_bc_decode_uint(&p) > 0;
        }
        ip += zy_bc_insn_len(ip);
    }
    return false;
}

// Whether the function whose first instruction is at ip computes its result from its
// argument and constants alone, running no code that could be seen elsewhere, provided the
// argument is a plain value (zy_obj_is_plain_value). Its code must run straight through to its
// first RETURN_VALUE using only locals, constants, subscripts, unary and binary operations and
// new tuples. On plain values those operations are the built-in ones: they read the
// operands and build new values (of built-in types, whose comparison runs no Python code),
// change nothing, and raise, if at all, the same way every time.
static bool key_is_pure(const uint8_t *ip) {
    auto in = [](unsigned op, unsigned first, unsigned count) {
        return op >= first && op < first + count;
    };
    for (int n = 0; n < 64; n++) {
        const unsigned op = *ip;
        switch (op) {
            case ZY_BC_RETURN_VALUE:
                return true;
            case ZY_BC_LOAD_CONST_STRING:
            case ZY_BC_LOAD_CONST_SMALL_INT:
            case ZY_BC_LOAD_CONST_OBJ:
            case ZY_BC_LOAD_CONST_FALSE:
            case ZY_BC_LOAD_CONST_NONE:
            case ZY_BC_LOAD_CONST_TRUE:
            case ZY_BC_LOAD_FAST_N:
            case ZY_BC_STORE_FAST_N:
            case ZY_BC_BUILD_TUPLE:
            case ZY_BC_LOAD_SUBSCR:
            case ZY_BC_DUP_TOP:
            case ZY_BC_DUP_TOP_TWO:
            case ZY_BC_POP_TOP:
            case ZY_BC_ROT_TWO:
            case ZY_BC_ROT_THREE:
                break;
            default:
                if (!in(op, ZY_BC_LOAD_CONST_SMALL_INT_MULTI, ZY_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT) &&
                    !in(op, ZY_BC_LOAD_FAST_MULTI, ZY_BC_LOAD_FAST_MULTI_COUNT) &&
                    !in(op, ZY_BC_STORE_FAST_MULTI, ZY_BC_STORE_FAST_MULTI_COUNT) &&
                    !in(op, ZY_BC_UNARY_OP_MULTI, ZY_BC_UNARY_OP_MULTI_COUNT) &&
                    !in(op, ZY_BC_BINARY_OP_MULTI, ZY_BC_BINARY_OP_MULTI_COUNT)) {
                    return false;
                }
        }
        ip += zy_bc_insn_len(ip);
    }
    return false;
}

// Whether every item of the list is a plain value, so that a pure key function's results can
// be kept (see key_is_pure).
static bool sort_items_are_plain(const zy_obj_list_t *list) {
    for (size_t i = 0; i < list->len; i++) {
        if (!zy_obj_is_plain_value(list->items[i], 2)) {
            return false;
        }
    }
    return true;
}

// `<` on two keys other than two small ints; `check` re-checks the list afterwards.
template <bool check> static ZY_NOINLINE bool sort_less_objs(const list_sort_t *s, zy_obj_t a, zy_obj_t b) {
    const bool ascending = s->less_result == zy_const_true;
    bool r;
    if (zy_obj_is_exact_type(a, &zy_type_tuple) && zy_obj_is_exact_type(b, &zy_type_tuple)) {
        // What `<` on two tuples comes to (the common tuple key), without the dispatch. Pairs
        // of small ints or strs are compared here, as zy_seq_cmp_objs would; they run no code,
        // so at the first pair of other items the whole comparison can be handed to it.
        const zy_obj_tuple_t *ta = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(a);
        const zy_obj_tuple_t *tb = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(b);
        size_t n = ta->len < tb->len ? ta->len : tb->len;
        size_t i = 0;
        for (; i < n; i++) {
            zy_obj_t x = ta->items[i], y = tb->items[i];
            if (x & y & 1) {
                if (x != y) {
                    return (ZY_OBJ_SMALL_INT_VALUE(x) < ZY_OBJ_SMALL_INT_VALUE(y)) == ascending;
                }
            } else if (zy_obj_is_str(x) && zy_obj_is_str(y)) {
                int order = zy_seq_cmp_str_order(x, y);
                if (order != 0) {
                    return (order < 0) == ascending;
                }
            } else {
                break;
            }
        }
        if (i == n) {
            return (ta->len < tb->len) == ascending;
        }
        r = zy_seq_cmp_objs(ZY_BINARY_OP_LESS, ta->items, ta->len, tb->items, tb->len) == ascending;
    } else if (zy_obj_is_str(a) && zy_obj_is_str(b)) {
        return (zy_seq_cmp_str_order(a, b) < 0) == ascending;
    } else {
        r = zy_binary_op(ZY_BINARY_OP_LESS, a, b) == s->less_result;
    }
    if (check) {
        sort_items(s); // the comparison may have changed the list
    }
    return r;
}

template <sort_mode_t mode> static inline bool sort_less(const list_sort_t *s, zy_obj_t a, zy_obj_t b) {
    if (zy_obj_is_small_int(a) && zy_obj_is_small_int(b)) {
        // `<` on two small ints is a plain comparison that runs no code and cannot fail.
        return (ZY_OBJ_SMALL_INT_VALUE(a) < ZY_OBJ_SMALL_INT_VALUE(b)) ==
               (s->less_result == zy_const_true);
    }
    return sort_less_objs<mode == SORT_GENERAL>(s, a, b);
}

// A key that has served its comparisons. A fresh key tuple (see key_returns_fresh_tuple) was
// only handed to the tuple comparison (both keys are exact tuples), which passes nothing but
// its items on to other code, so nothing refers to it any more: it becomes the spare.
template <sort_mode_t mode> static inline void sort_drop_key(list_sort_t *s, zy_obj_t key) {
    if (mode == SORT_GENERAL && s->fresh_keys) {
        zy_assert(zy_obj_is_exact_type(key, &zy_type_tuple));
        s->spare = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(key);
    }
}

static void sort_withdraw_spare(void *ctx) {
    zy_obj_tuple_spare = static_cast<list_sort_t *>(ctx)->prev_spare;
}

// The key of item i compared with the pivot key: key < pivot, or pivot < key when pivot_first.
template <sort_mode_t mode>
static inline bool sort_less_than_pivot(list_sort_t *s, zy_int_t i, zy_obj_t pivot, bool pivot_first) {
    zy_obj_t key = sort_key<mode>(s, i);
    bool r = pivot_first ? sort_less<mode>(s, pivot, key) : sort_less<mode>(s, key, pivot);
    sort_drop_key<mode>(s, key);
    return r;
}

template <sort_mode_t mode> static inline void sort_swap(const list_sort_t *s, zy_int_t i, zy_int_t j) {
    zy_obj_t *items = mode == SORT_GENERAL ? sort_items(s) : s->list->items;
    zy_obj_t t = items[i];
    items[i] = items[j];
    items[j] = t;
    if (mode == SORT_KEPT_KEYS) {
        t = s->keys[i];
        s->keys[i] = s->keys[j];
        s->keys[j] = t;
    }
}

template <sort_mode_t mode> static void sort_range(list_sort_t *s, zy_int_t head, zy_int_t tail) {
    zy_cstack_check();
    while (head < tail) {
        zy_int_t h = head - 1;
        zy_int_t t = tail;
        zy_obj_t pivot = sort_key<mode>(s, tail);
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_less_than_pivot<mode>(s, h, pivot, false));
            do {
                --t;
            } while (h < t && sort_less_than_pivot<mode>(s, t, pivot, true));
            if (h >= t) {
                break;
            }
            sort_swap<mode>(s, h, t);
        }
        sort_drop_key<mode>(s, pivot);
        sort_swap<mode>(s, h, tail);
        // Recurse into the smaller part and loop on the larger one: the depth stays
        // logarithmic in the length.
        if (t - head < tail - h - 1) {
            sort_range<mode>(s, head, t);
            head = h + 1;
        } else {
            sort_range<mode>(s, h + 1, tail);
            tail = t;
        }
    }
}

zy_obj_t zy_obj_list_sort(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_key, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_reverse, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args - 1, args + 1, kwargs, ZY_ARRAY_SIZE(allowed_args), allowed_args, vals);
    zy_obj_list_t *self = list_native(args[0]);
    if (self->len > 1) {
        list_sort_t s = {};
        s.list = self;
        s.len = self->len;
        s.key_fn = vals[0].u_obj;
        s.less_result = vals[1].u_bool ? zy_const_false : zy_const_true;
        if (zy_obj_is_exact_type(s.key_fn, &zy_type_fun_bc)) {
            s.key_in_frame = zy_obj_fun_bc_one_arg_form(
                ZY_OBJ_TO_PTR<const zy_obj_fun_bc_t>(s.key_fn), &s.key_form);
            if (s.key_in_frame && key_is_pure(s.key_form.ip) && sort_items_are_plain(self)) {
                s.keys = m_new_maybe<zy_obj_t>(s.len);
            }
            if (s.keys != nullptr) {
                memset(s.keys, 0, s.len * sizeof(zy_obj_t));
                s.keep = true;
                // The frame is taken now, so that a jump caught while keeping a key (which
                // releases the Python stack above its handler) cannot release it.
                sort_key_frame(&s);
            } else {
                s.fresh_keys = s.key_in_frame && key_returns_fresh_tuple(s.key_form.ip);
            }
        }
        if (s.fresh_keys) {
            s.prev_spare = zy_obj_tuple_spare;
            nlr_push_jump_callback(&s.spare_cb, sort_withdraw_spare);
            zy_obj_tuple_spare = &s.spare;
        }
        const zy_int_t tail = (zy_int_t)self->len - 1;
        if (s.keys != nullptr) {
            sort_range<SORT_KEPT_KEYS>(&s, 0, tail);
        } else if (s.key_fn == zy_const_none && sort_items_are_plain(self)) {
            sort_range<SORT_PLAIN_ITEMS>(&s, 0, tail);
        } else {
            sort_range<SORT_GENERAL>(&s, 0, tail);
        }
        if (s.fresh_keys) {
            nlr_pop_jump_callback(true);
        }
        if (s.key_frame != nullptr) {
            zy_pystack_free(s.key_frame);
        }
        if (s.keys != nullptr) {
            m_free(s.keys);
        }
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, zy_obj_list_sort);

// ---- printing, operators, subscripts ----

static void list_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    zy_obj_list_t *o = list_native(o_in);
    const char *item_separator = ", ";
    if (kind == PRINT_JSON) {
        item_separator = reinterpret_cast<const zy_print_ext_t *>(print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    zy_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            zy_print_str(print, item_separator);
        }
        zy_obj_print_helper(print, o->items[i], kind);
    }
    zy_print_str(print, "]");
}

static zy_obj_t list_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                              const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    zy_obj_t list = ZY_OBJ_FROM_PTR(list_new(0));
    if (n_args == 1) {
        list_extend_from_iter(list, args[0]);
    }
    return list;
}

static zy_obj_t list_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_list_t *self = list_native(self_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(self->len != 0);
    case ZY_UNARY_OP_LEN:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self->len);
    default:
        return ZY_OBJ_NULL; // unhashable
    }
}

static zy_obj_t list_multiply(zy_obj_list_t *self, zy_obj_t count_in) {
    zy_int_t n;
    if (!zy_obj_get_int_maybe(count_in, &n)) {
        return ZY_OBJ_NULL;
    }
    if (n < 0) {
        n = 0;
    }
    size_t new_len = zy_seq_multiply_len(self->len, (size_t)n);
    zy_obj_list_t *res = list_new(new_len);
    zy_seq_multiply(self->items, sizeof(zy_obj_t), self->len, (size_t)n, res->items);
    return ZY_OBJ_FROM_PTR(res);
}

static zy_obj_t list_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    zy_obj_list_t *o = list_native(lhs);
    switch (op) {
    case ZY_BINARY_OP_ADD: {
        if (!zy_obj_is_exact_type(rhs, &zy_type_list)) {
            return ZY_OBJ_NULL;
        }
        zy_obj_list_t *p = ZY_OBJ_TO_PTR<zy_obj_list_t>(rhs);
        size_t len = o->len + p->len;
        zy_obj_list_t *s = list_new(len);
        memcpy(s->items, o->items, o->len * sizeof(zy_obj_t));
        memcpy(s->items + o->len, p->items, p->len * sizeof(zy_obj_t));
        return ZY_OBJ_FROM_PTR(s);
    }
    case ZY_BINARY_OP_INPLACE_ADD:
        zy_obj_list_extend(lhs, rhs);
        return lhs;
    case ZY_BINARY_OP_MULTIPLY:
    case ZY_BINARY_OP_REVERSE_MULTIPLY:
        return list_multiply(o, rhs);
    case ZY_BINARY_OP_EQUAL:
    case ZY_BINARY_OP_LESS:
    case ZY_BINARY_OP_LESS_EQUAL:
    case ZY_BINARY_OP_MORE:
    case ZY_BINARY_OP_MORE_EQUAL: {
        if (!zy_obj_is_exact_type(rhs, &zy_type_list)) {
            return op == ZY_BINARY_OP_EQUAL ? zy_const_false : ZY_OBJ_NULL;
        }
        zy_obj_list_t *p = ZY_OBJ_TO_PTR<zy_obj_list_t>(rhs);
        return zy_obj_new_bool(zy_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
    }
    default:
        return ZY_OBJ_NULL;
    }
}

ZY_NORETURN static void raise_extended_slice() {
    zy_raise_msg(&zy_type_NotImplementedError, nullptr);
}

// Replaces [start, stop) by the n items of value (which must not alias the list's array).
static void list_assign_slice(zy_obj_list_t *self, size_t start, size_t stop, const zy_obj_t *value,
                              size_t n) {
    size_t len = self->len;
    ptrdiff_t adj = (ptrdiff_t)n - (ptrdiff_t)(stop - start);
    if (adj <= 0) {
        memcpy(self->items + start, value, n * sizeof(zy_obj_t));
        memmove(self->items + start + n, self->items + stop, (len - stop) * sizeof(zy_obj_t));
        size_t new_len = (size_t)((ptrdiff_t)len + adj);
        memset(self->items + new_len, 0, (len - new_len) * sizeof(zy_obj_t));
        self->len = new_len;
    } else {
        size_t new_len = len + (size_t)adj;
        if (self->alloc < new_len) {
            list_realloc(self, new_len);
        }
        memmove(self->items + stop + adj, self->items + stop, (len - stop) * sizeof(zy_obj_t));
        memcpy(self->items + start, value, n * sizeof(zy_obj_t));
        self->len = new_len;
    }
}

static zy_obj_t list_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    zy_obj_list_t *self = list_native(self_in);
    if (zy_obj_is_small_int(index) && value != ZY_OBJ_NULL) {
        // Loads and stores at an in-range small int are answered here; anything else goes
        // through zy_get_index below, which raises the errors.
        zy_int_t i = ZY_OBJ_SMALL_INT_VALUE(index);
        if (i < 0) {
            i += (zy_int_t)self->len;
        }
        if (i >= 0 && (size_t)i < self->len) {
            if (value == ZY_OBJ_SENTINEL) {
                return self->items[i];
            }
            self->items[i] = value;
            return zy_const_none;
        }
    }
    if (zy_obj_is_exact_type(index, &zy_type_slice)) {
        zy_bound_slice_t slice;
        bool fast = zy_seq_get_fast_slice_indexes(self->len, index, &slice);
        if (value == ZY_OBJ_SENTINEL) {
            if (!fast) {
                return zy_seq_extract_slice(self->items, &slice);
            }
            return zy_obj_new_list((size_t)(slice.stop - slice.start), self->items + slice.start);
        }
        if (!fast) {
            raise_extended_slice();
        }
        size_t n = 0;
        zy_obj_t *items = nullptr;
        zy_obj_get_array(value == ZY_OBJ_NULL ? zy_const_empty_tuple : value, &n, &items);
        if (items == self->items && n > 0) {
            // a[i:j] = a: take a copy first so that the result is as if nothing had moved.
            zy_obj_t *copy = static_cast<zy_obj_t *>(m_malloc(zy_seq_obj_array_bytes(n, 0)));
            memcpy(copy, items, n * sizeof(zy_obj_t));
            list_assign_slice(self, (size_t)slice.start, (size_t)slice.stop, copy, n);
            m_free(copy);
        } else {
            list_assign_slice(self, (size_t)slice.start, (size_t)slice.stop, items, n);
        }
        return zy_const_none;
    }
    size_t i = zy_get_index(self->base.type, self->len, index, false);
    if (value == ZY_OBJ_SENTINEL) {
        return self->items[i];
    }
    if (value == ZY_OBJ_NULL) {
        zy_obj_list_pop(ZY_OBJ_FROM_PTR(self), i);
        return zy_const_none;
    }
    self->items[i] = value;
    return zy_const_none;
}

static zy_obj_t list_it_iternext(zy_obj_t self_in) {
    zy_obj_polymorph_iter_t *self = ZY_OBJ_TO_PTR<zy_obj_polymorph_iter_t>(self_in);
    zy_obj_list_t *list = ZY_OBJ_TO_PTR<zy_obj_list_t>(self->obj);
    if (self->cur < list->len) { // the live length: items appended meanwhile are visited
        return list->items[self->cur++];
    }
    return ZY_OBJ_STOP_ITERATION;
}

static zy_obj_t list_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    zy_obj_polymorph_iter_t *o = reinterpret_cast<zy_obj_polymorph_iter_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = list_it_iternext;
    o->obj = ZY_OBJ_FROM_PTR(list_native(o_in));
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- methods ----

static zy_obj_t list_copy(zy_obj_t self_in) {
    zy_obj_list_t *self = list_native(self_in);
    return zy_obj_new_list(self->len, self->items);
}

static zy_obj_t list_count(zy_obj_t self_in, zy_obj_t value) {
    zy_obj_list_t *self = list_native(self_in);
    zy_int_t count = 0;
    for (size_t i = 0; i < self->len; i++) {
        if (zy_obj_equal(self->items[i], value)) {
            count++;
        }
    }
    return ZY_OBJ_NEW_SMALL_INT(count);
}

static zy_obj_t list_pop(size_t n_args, const zy_obj_t *args) {
    zy_obj_list_t *self = list_native(args[0]);
    size_t index = zy_get_index(self->base.type, self->len,
                                n_args == 1 ? ZY_OBJ_NEW_SMALL_INT(-1) : args[1], false);
    return zy_obj_list_pop(args[0], index);
}

static zy_obj_t list_reverse(zy_obj_t self_in) {
    zy_obj_list_t *self = list_native(self_in);
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        zy_obj_t t = self->items[i];
        self->items[i] = self->items[j - 1];
        self->items[j - 1] = t;
    }
    return zy_const_none;
}

ZY_DEFINE_CONST_FUN_OBJ_2(zy_obj_list_append_obj, zy_obj_list_append);
static ZY_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, zy_obj_list_clear);
static ZY_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static ZY_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static ZY_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, zy_obj_list_extend);
static ZY_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, zy_obj_list_insert);
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);
static ZY_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, zy_obj_list_remove);
static ZY_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static const zy_rom_map_elem_t list_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_append), ZY_ROM_PTR(&zy_obj_list_append_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_clear), ZY_ROM_PTR(&list_clear_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_copy), ZY_ROM_PTR(&list_copy_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_count), ZY_ROM_PTR(&list_count_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_extend), ZY_ROM_PTR(&list_extend_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_index), ZY_ROM_PTR(&list_index_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_insert), ZY_ROM_PTR(&list_insert_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pop), ZY_ROM_PTR(&list_pop_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remove), ZY_ROM_PTR(&list_remove_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reverse), ZY_ROM_PTR(&list_reverse_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sort), ZY_ROM_PTR(&list_sort_obj)},
};
static ZY_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_list, ZY_QSTR_list, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         list_make_new, print, list_print, unary_op, list_unary_op, binary_op,
                         list_binary_op, subscr, list_subscr, getiter, list_getiter, locals_dict,
                         &list_locals_dict);
