// Runtime operations: the start of a run, name lookup, unary and binary operators with the
// fallback rules, calls (star arguments included), attributes with method binding, iteration,
// unpacking, compile-and-run, import hooks and the raise helpers.

#include "py/runtime.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/mapkeys.h"
#include "py/globalcache.h"
#include "py/objint.h"
#include "py/methodcache.h"
#include "py/mpprint.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

void zy_init() {
    qstr_init();
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    ZY_STATE_VM(stop_iteration_arg) = ZY_OBJ_NULL;
    // Library state of the previous run: the default warnings action, the RTC as the time
    // source (null stands for it) and no asyncio context.
    ZY_STATE_VM(warnings_action) = ZY_OBJ_NULL;
    ZY_STATE_VM(rtc_time_source) = ZY_OBJ_NULL;
    ZY_STATE_VM(asyncio_context) = ZY_OBJ_NULL;
    // Pre-built so that raising them never needs the heap at the moment of the event.
    ZY_STATE_VM(zy_kbd_exception) = zy_obj_new_exception(&zy_type_KeyboardInterrupt);
    ZY_STATE_VM(zy_reload_exception) = zy_obj_new_exception(&zy_type_ReloadException);
    ZY_STATE_VM(zy_optimise_value) = 0;
    ZY_STATE_VM(zy_interrupt_char) = -1;
    memset(ZY_STATE_VM(map_lookup_cache), 0, sizeof(ZY_STATE_VM(map_lookup_cache)));
    zy_obj_dict_init(&ZY_STATE_VM(zy_loaded_modules_dict), 3);
    zy_obj_dict_init(&ZY_STATE_VM(dict_main), 1);
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)), ZY_OBJ_NEW_QSTR(ZY_QSTR___name__),
                      ZY_OBJ_NEW_QSTR(ZY_QSTR___main__));
    ZY_STATE_THREAD(dict_locals) = &ZY_STATE_VM(dict_main);
    ZY_STATE_THREAD(dict_globals) = &ZY_STATE_VM(dict_main);
    ZY_STATE_VM(zy_module_builtins_override_dict) = nullptr;
    zy_obj_t path_item = ZY_OBJ_NEW_QSTR(ZY_QSTR_);
    ZY_STATE_VM(sys_mutable)[0] = zy_obj_new_list(1, &path_item);
    ZY_STATE_VM(zy_sys_argv_obj) = zy_obj_new_list(0, nullptr);
}

void zy_deinit() {}

// ---- names ----

zy_obj_dict_t *zy_locals_get() {
    return ZY_STATE_THREAD(dict_locals);
}
void zy_locals_set(zy_obj_dict_t *d) {
    ZY_STATE_THREAD(dict_locals) = d;
}
zy_obj_dict_t *zy_globals_get() {
    return ZY_STATE_THREAD(dict_globals);
}
void zy_globals_set(zy_obj_dict_t *d) {
    ZY_STATE_THREAD(dict_globals) = d;
}

// Gives a pointer into the map's own table, or null when the name is absent; nothing is added. The
// pointer holds only until the table is rebuilt, so use it before anything can store into the
// dictionary.
static zy_map_elem_t *dict_lookup(zy_obj_dict_t *d, qstr qst) {
    return zy_map_lookup(&d->map, ZY_OBJ_NEW_QSTR(qst), ZY_MAP_LOOKUP);
}

// Locals are searched only when they differ from globals, which spares module-level code a second
// search of the same dictionary. A name missing there falls through to zy_load_global, which
// raises the NameError.
zy_obj_t zy_load_name(qstr qst) {
    if (ZY_STATE_THREAD(dict_locals) != ZY_STATE_THREAD(dict_globals)) {
        zy_map_elem_t *elem = dict_lookup(ZY_STATE_THREAD(dict_locals), qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return zy_load_global(qst);
}

// Maps a pair of globals dictionary and name to the element that answered it. The entry holds the
// element's address and not its value, so giving an existing name a new value does not make the
// entry wrong; a change of keys is what the epoch stamp is for.
zy_global_cache_entry_t zy_global_cache[ZY_GLOBAL_CACHE_SIZE];

// A zeroed entry has a null globals pointer, which matches no live dictionary.
void zy_load_global_cache_clear() {
    memset(zy_global_cache, 0, sizeof(zy_global_cache));
}

// Searches in order the cache, the globals, the override dictionary and the fixed built-ins, so a
// global shadows a built-in of the same name. A name found nowhere raises NameError, and that miss
// is not cached.
zy_obj_t zy_load_global(qstr qst) {
    zy_obj_t value;
    if (zy_load_global_cached(qst, &value)) {
        return value;
    }
    zy_obj_dict_t *globals = ZY_STATE_THREAD(dict_globals);
    zy_obj_dict_t *override = ZY_STATE_VM(zy_module_builtins_override_dict);
    // Read before the lookups, not after: if the keys of some map change while they run, the entry
    // gets the older number and counts as stale, where a later reading would make it look current.
    const uint32_t epoch = zy_map_keys_epoch;
    zy_map_elem_t *elem = dict_lookup(globals, qst);
    bool in_globals = elem != nullptr;
    if (elem == nullptr) {
        if (override != nullptr) {
            elem = dict_lookup(override, qst);
        }
        if (elem == nullptr) {
            // The cast only drops const for the shared lookup function; ZY_MAP_LOOKUP searches
            // without inserting, so the constant table is not written.
            elem = dict_lookup(const_cast<zy_obj_dict_t *>(&zy_module_builtins_globals), qst);
        }
        if (elem == nullptr) {
            zy_raise_msg_varg(&zy_type_NameError, ZY_MSG(name_q_not_defined), qst);
        }
    }
    // An entry can say only "in globals" or "not in globals". While an override dictionary exists,
    // a hit there could not be told from a real built-in, so nothing is cached.
    if (override == nullptr) {
        zy_global_cache_entry_t *entry = zy_cache_pair_fill(zy_global_cache_slot(globals, qst),
                                                            zy_global_cache_key(globals, qst));
        entry->globals = globals;
        entry->name = qst;
        entry->epoch = epoch;
        entry->elem = elem;
        entry->in_globals = in_globals;
    }
    return elem->value;
}

// Looks in the override dictionary and then goes straight to the built-in function. Globals are
// not consulted, so a module variable named __build_class__ has no effect on class statements.
zy_obj_t zy_load_build_class() {
    zy_obj_dict_t *override = ZY_STATE_VM(zy_module_builtins_override_dict);
    if (override != nullptr) {
        zy_map_elem_t *elem = dict_lookup(override, ZY_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ZY_OBJ_FROM_PTR(&zy_builtin___build_class___obj);
}

// Writes to the locals, which at module level are the globals too, so one routine serves module
// code and class bodies.
void zy_store_name(qstr qst, zy_obj_t obj) {
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(ZY_STATE_THREAD(dict_locals)), ZY_OBJ_NEW_QSTR(qst), obj);
}

void zy_delete_name(qstr qst) {
    zy_obj_dict_delete(ZY_OBJ_FROM_PTR(ZY_STATE_THREAD(dict_locals)), ZY_OBJ_NEW_QSTR(qst));
}

// Writes to the globals even when separate locals are active, so the name becomes visible to the
// whole module.
void zy_store_global(qstr qst, zy_obj_t obj) {
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(ZY_STATE_THREAD(dict_globals)), ZY_OBJ_NEW_QSTR(qst), obj);
}

void zy_delete_global(qstr qst) {
    zy_obj_dict_delete(ZY_OBJ_FROM_PTR(ZY_STATE_THREAD(dict_globals)), ZY_OBJ_NEW_QSTR(qst));
}

// ---- unary operators ----

zy_obj_t zy_unary_op(zy_unary_op_t op, zy_obj_t arg) {
    // Answered for every type through the truth test, so a type's unary_op slot is not asked for
    // NOT from here; it only has to know BOOL.
    if (op == ZY_UNARY_OP_NOT) {
        return zy_obj_new_bool(!zy_obj_is_true(arg));
    }
    if (zy_obj_is_small_int(arg)) {
        zy_int_t val = ZY_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
        case ZY_UNARY_OP_POSITIVE:
        // A small int hashes to itself, so hash(5) is 5 and no computation is needed.
        case ZY_UNARY_OP_HASH:
        case ZY_UNARY_OP_INT_MAYBE:
            return arg;
        case ZY_UNARY_OP_BOOL:
            return zy_obj_new_bool(val != 0);
        case ZY_UNARY_OP_INVERT:
            // Needs no range check: inverting maps the small-int range onto itself. With limits
            // -2**30 and 2**30 - 1, each end turns into the other.
            return ZY_OBJ_NEW_SMALL_INT(~val);
        case ZY_UNARY_OP_NEGATIVE:
            return zy_obj_new_int(-val); // -(-2**30) no longer fits a small int
        case ZY_UNARY_OP_ABS:
            // Goes through zy_obj_new_int because the lowest small int, -2**30, has the absolute
            // value 2**30, one past the highest.
            return val >= 0 ? arg : zy_obj_new_int(-val);
        default:
            break; // the int type answers (or refuses) the rest
        }
    } else if (op == ZY_UNARY_OP_HASH && zy_obj_is_str_or_bytes(arg)) {
        // Interned and heap strings of the same text hash alike (a 0 field is computed now).
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)zy_obj_str_get_hash(arg));
    }
    const zy_obj_type_t *type = zy_obj_get_type(arg);
    // A null result means the type declines the operation, and control goes on to the defaults
    // below. The identity hash is given only to types with no unary_op slot at all; a type that
    // has the slot but declines HASH ends in the "unhashable" error.
    if (ZY_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        zy_obj_t result = ZY_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != ZY_OBJ_NULL) {
            return result;
        }
    } else if (op == ZY_UNARY_OP_HASH) {
        // Identity hash. Board addresses fit a small int; on the host the top bit may be lost,
        // which keeps the hash stable for the object's life.
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)arg);
    }
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        // An object whose type has no opinion on its truth counts as true, which is Python's
        // default.
        return zy_const_true;
    case ZY_UNARY_OP_INT_MAYBE:
    case ZY_UNARY_OP_FLOAT_MAYBE:
    case ZY_UNARY_OP_COMPLEX_MAYBE:
        // The MAYBE conversions report "cannot convert" as null instead of raising, so that the
        // caller can try something else or raise an error that fits its own context.
        return ZY_OBJ_NULL;
    default:
        if (op == ZY_UNARY_OP_HASH) {
            zy_raise_TypeError_varg(ZY_MSG(unhashable_type_s), zy_obj_get_type_str(arg));
        }
        // The cast widens the table's byte to a full qstr. The arguments are variadic, so without
        // it an int would be passed where the formatter reads a pointer-sized number.
        zy_raise_TypeError_varg(ZY_MSG(unsupported_type_for_q_s), (qstr)zy_unary_op_method_name[op],
                                zy_obj_get_type_str(arg));
    }
}

// ---- binary operators ----

ZY_NORETURN static void raise_unsupported_binary(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    // Reports the operands in the order given here, so callers that swapped them must swap them
    // back first. The operator appears under its special method name, such as __add__.
    zy_raise_TypeError_varg(ZY_MSG(unsupported_types_for_q_s_s), (qstr)zy_binary_op_method_name[op],
                            zy_obj_get_type_str(lhs), zy_obj_get_type_str(rhs));
}

// A small int that must continue as a heap int because the small-int result overflowed.
static zy_obj_t small_int_promote(zy_int_t value) {
    // Callers pass the original operand, not the overflowed result: the operation is then done
    // again from the start by the heap-integer code.
    return zy_obj_new_int_from_ll(value);
}

// This test and the two after it rely on the operator codes: the in-place, plain and reversed
// families must each be contiguous and list their operators in the same order. Moving from one
// family to another is then a single constant added to the code.
static bool is_inplace_op(unsigned op) {
    return op >= ZY_BINARY_OP_INPLACE_OR && op <= ZY_BINARY_OP_INPLACE_POWER;
}
static bool is_plain_reversible_op(unsigned op) {
    // DIVMOD and CONTAINS lie after POWER, outside this range, so a left operand that declines
    // them does not lead to a reflected attempt on the right one.
    return op >= ZY_BINARY_OP_OR && op <= ZY_BINARY_OP_POWER;
}
static bool is_reversed_op(unsigned op) {
    return op >= ZY_BINARY_OP_REVERSE_OR && op <= ZY_BINARY_OP_REVERSE_POWER;
}

// Both operands small ints. Returns the result, or sets *promoted to a heap-int lhs with which
// the general dispatch continues.
static zy_obj_t small_int_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs,
                                    zy_obj_t *promoted) {
    zy_int_t a = ZY_OBJ_SMALL_INT_VALUE(lhs);
    zy_int_t b = ZY_OBJ_SMALL_INT_VALUE(rhs);
    unsigned code = op;
    // All three families are folded into the plain codes so that one switch serves them. A
    // reversed operation also swaps its operands: reversed subtract with lhs 3 and rhs 10 becomes
    // 10 - 3 and gives 7.
    if (is_reversed_op(code)) {
        // Reached when a type that delegates to int (bool) is asked the reflected question.
        zy_int_t t = a;
        a = b;
        b = t;
        code -= ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR;
    } else if (is_inplace_op(code)) {
        code += ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR;
    }
    switch (code) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(a < b);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(a > b);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(a <= b);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(a >= b);
    case ZY_BINARY_OP_OR:
        // OR, XOR and AND of two sign-extended 31-bit values stay within 31 bits, so these results
        // are tagged without a range check.
        return ZY_OBJ_NEW_SMALL_INT(a | b);
    case ZY_BINARY_OP_XOR:
        return ZY_OBJ_NEW_SMALL_INT(a ^ b);
    case ZY_BINARY_OP_AND:
        return ZY_OBJ_NEW_SMALL_INT(a & b);
    case ZY_BINARY_OP_LSHIFT:
        if (b < 0) {
            zy_raise_ValueError(ZY_MSG(negative_shift_count));
        }
        // Multiplying by a power of two avoids left-shifting a negative number, which older C++
        // standards leave undefined. The extreme, 2**30 times 2**31, is 2**61 and fits 64 bits.
        // For example 3 << 30 is 3221225472, too big for a small int, and leaves through the heap
        // integer below.
        if (b < 32) {
            long long r = (long long)a * ((long long)1 << b);
            if (r >= ZY_SMALL_INT_MIN && r <= ZY_SMALL_INT_MAX) {
                return ZY_OBJ_NEW_SMALL_INT((zy_int_t)r);
            }
            // The exact value is in r (at most 62 bits): the heap integer it makes is the one
            // the heap path would give, without a promoted copy of the operand.
            return zy_obj_new_int_from_ll(r);
        }
        *promoted = small_int_promote(a);
        // Null together with a filled *promoted tells the caller to finish with heap integers. A
        // count of 32 or more arrives here even when the left operand is 0.
        return ZY_OBJ_NULL;
    case ZY_BINARY_OP_RSHIFT:
        if (b < 0) {
            zy_raise_ValueError(ZY_MSG(negative_shift_count));
        }
        // Shifting a 32-bit value by 32 or more is undefined in C++, so larger counts are cut to
        // 31, which leaves just the sign: 5 >> 100 gives 0 and -5 >> 100 gives -1.
        return ZY_OBJ_NEW_SMALL_INT(a >> (b > 30 ? 31 : b));
    case ZY_BINARY_OP_ADD:
        return zy_obj_new_int(a + b); // 31-bit operands cannot overflow 32 bits
    case ZY_BINARY_OP_SUBTRACT:
        // The widest difference, -2**30 minus (2**30 - 1), is -2**31 + 1 and still fits 32 bits.
        // zy_obj_new_int then decides between a small and a heap integer.
        return zy_obj_new_int(a - b);
    case ZY_BINARY_OP_MULTIPLY: {
        // Two 31-bit operands give an exact 62-bit product: one that passes 32 bits is made
        // into the heap integer the heap path would give, without a promoted operand.
        long long r = (long long)a * (long long)b;
        // zy_obj_new_int takes a 32-bit value, so a wider product must go through the long long
        // constructor. For example 100000 * 100000 is 10000000000 and takes this branch.
        if (r < INT32_MIN || r > INT32_MAX) {
            return zy_obj_new_int_from_ll(r);
        }
        return zy_obj_new_int((zy_int_t)r);
    }
    case ZY_BINARY_OP_FLOOR_DIVIDE:
        if (b == 0) {
            zy_raise_ZeroDivisionError();
        }
        return zy_obj_new_int(zy_small_int_floor_divide(a, b)); // -2**30 // -1 grows
    case ZY_BINARY_OP_MODULO:
        if (b == 0) {
            zy_raise_ZeroDivisionError();
        }
        // The remainder is smaller in magnitude than the divisor, so it is sure to be a small int.
        return ZY_OBJ_NEW_SMALL_INT(zy_small_int_modulo(a, b));
    case ZY_BINARY_OP_DIVMOD: {
        if (b == 0) {
            zy_raise_ZeroDivisionError();
        }
        // The quotient may outgrow the small range, as -2**30 divided by -1 does, while the
        // remainder cannot; hence the two different constructors.
        zy_obj_t items[2] = {zy_obj_new_int(zy_small_int_floor_divide(a, b)),
                             ZY_OBJ_NEW_SMALL_INT(zy_small_int_modulo(a, b))};
        return zy_obj_new_tuple(2, items);
    }
    case ZY_BINARY_OP_TRUE_DIVIDE:
        if (b == 0) {
            zy_raise_ZeroDivisionError();
        }
        // Division gives a float even when it comes out even: 4 / 2 is 2.0.
        return zy_obj_new_float((zy_float_t)a / (zy_float_t)b);
    case ZY_BINARY_OP_POWER: {
        // A negative exponent gives a fraction, such as 2 ** -1 = 0.5, so the float type computes
        // it from a converted base. Null from that type means it declined, and the error then
        // names the original int operands.
        if (b < 0) {
            const zy_obj_type_t *ft = &zy_type_float;
            zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(ft, binary_op)(
                ZY_BINARY_OP_POWER, zy_obj_new_float((zy_float_t)a), ZY_OBJ_NEW_SMALL_INT(b));
            if (r == ZY_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return r;
        }
        // For 3 ** 5 the exponent bits are 101. The first bit makes the result 3; squaring gives
        // 9, whose bit is 0, and then 81, whose bit is 1, so the result is 3 * 81 = 243.
        long long result = 1, base = a;
        zy_int_t e = b;
        // Square and multiply; |values| stay below 2**31 so every product fits 64 bits.
        while (e > 0) {
            if (e & 1) {
                result *= base;
                // Checked after every multiplication: as long as both factors stay within 32 bits,
                // the next product cannot overflow the 64-bit variable.
                if (result < INT32_MIN || result > INT32_MAX) {
                    *promoted = small_int_promote(a);
                    return ZY_OBJ_NULL;
                }
            }
            e >>= 1;
            // Leaves before the base is squared once more. That square would not be used, yet
            // could overflow and force the heap path for nothing: 50000 ** 1 is a small int, while
            // 50000 squared passes 2**31.
            if (e == 0) {
                break;
            }
            base *= base;
            // Exponent bits remain at this point, so the oversized base would be multiplied into
            // the result. Giving up now loses no answer that would have fitted.
            if (base < INT32_MIN || base > INT32_MAX) {
                *promoted = small_int_promote(a);
                return ZY_OBJ_NULL;
            }
        }
        return zy_obj_new_int((zy_int_t)result);
    }
    default:
        raise_unsupported_binary(op, lhs, rhs);
    }
}

// lhs and rhs serve only the error message: they are the operands as written, so a bad entry in a
// tuple is reported with the type of the whole tuple.
static bool exception_class_matches(zy_obj_t exc, zy_obj_t cls, zy_obj_t lhs, zy_obj_t rhs) {
    if (!zy_obj_is_exception_type(cls)) {
        raise_unsupported_binary(ZY_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
    }
    return zy_obj_exception_match(exc, ZY_OBJ_TO_PTR<const zy_obj_type_t>(cls));
}

// Everything but the int pairs of zy_binary_op. Out of line, so the int pairs do not pay for
// its frame.
ZY_NOINLINE static zy_obj_t binary_op_general(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    // Equality is sent to its own routine and returned at once, so it does not reach the
    // unsupported-operand error at the end of this function.
    if (op == ZY_BINARY_OP_EQUAL || op == ZY_BINARY_OP_NOT_EQUAL) {
        return zy_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == ZY_BINARY_OP_IS) {
        // Compares the object words themselves. A small int is held in its word, so two equal
        // small ints are also identical.
        return zy_obj_new_bool(lhs == rhs);
    }
    if (op == ZY_BINARY_OP_IS_NOT) {
        return zy_obj_new_bool(lhs != rhs);
    }
    if (op == ZY_BINARY_OP_NOT_IN) {
        // Asks the positive question again from the top and negates it, so containers only need to
        // implement CONTAINS.
        return zy_obj_new_bool(!zy_obj_is_true(zy_binary_op(ZY_BINARY_OP_IN, lhs, rhs)));
    }
    if (op == ZY_BINARY_OP_EXCEPTION_MATCH) {
        if (zy_obj_is_exact_type(rhs, &zy_type_tuple)) {
            const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(rhs);
            // Entries are checked as they are reached. In (ValueError, 5) the 5 raises TypeError
            // only if the exception did not match ValueError first. An empty tuple matches
            // nothing.
            for (size_t i = 0; i < t->len; i++) {
                if (exception_class_matches(lhs, t->items[i], lhs, rhs)) {
                    return zy_const_true;
                }
            }
            return zy_const_false;
        }
        return zy_obj_new_bool(exception_class_matches(lhs, rhs, lhs, rhs));
    }

    if (zy_obj_is_small_int(lhs)) {
        // `in` asks the right operand as a container (an int is not one), so it skips the
        // small-int table and reaches the iteration fallback below.
        if (zy_obj_is_small_int(rhs) && op != ZY_BINARY_OP_IN) {
            zy_obj_t promoted = ZY_OBJ_NULL;
            zy_obj_t r = small_int_binary_op(op, lhs, rhs, &promoted);
            // Null means that the result outgrew the small-int code. The promoted left operand
            // then continues into the type dispatch below like any other heap integer.
            if (r != ZY_OBJ_NULL) {
                return r;
            }
            lhs = promoted;
        } else if (zy_obj_is_float(rhs)) {
            // The int is converted first, so the float type sees a float on its left side. The
            // original lhs is kept for the error message, which therefore names the int the
            // program wrote.
            zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(&zy_type_float, binary_op)(
                op, zy_obj_new_float((zy_float_t)ZY_OBJ_SMALL_INT_VALUE(lhs)), rhs);
            if (r == ZY_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return r;
        } else if (zy_obj_is_exact_type(rhs, &zy_type_complex)) {
            zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(&zy_type_complex, binary_op)(
                op, zy_obj_new_complex((zy_float_t)ZY_OBJ_SMALL_INT_VALUE(lhs), 0), rhs);
            if (r == ZY_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return r;
        }
    }

    if (op == ZY_BINARY_OP_IN) {
        // `x in y` asks the container: CONTAINS with the operands swapped.
        op = ZY_BINARY_OP_CONTAINS;
        zy_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }

    // Kept as a plain number because the loop does arithmetic on it to step between operator
    // families.
    unsigned code = op;
    // Up to three attempts are made. For a += b these are in-place add on a, plain add on a, then
    // reversed add on b's type with the operands swapped. A null result, like a missing slot,
    // means "try the next one", and a reversed or other code ends the loop.
    for (;;) {
        const zy_obj_type_t *type = zy_obj_get_type(lhs);
        if (ZY_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(type, binary_op)((zy_binary_op_t)code, lhs, rhs);
            if (r != ZY_OBJ_NULL) {
                return r;
            }
        }
        if (is_inplace_op(code)) {
            code += ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR;
        } else if (is_plain_reversible_op(code)) {
            // Give the right operand's type its chance with the reflected operation.
            code += ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR;
            zy_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        } else {
            break;
        }
    }
    // Undoes the swap of the last attempt, so that the error shows the plain operator with its
    // operands in the order of the source.
    if (is_reversed_op(code)) {
        code -= ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR;
        zy_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // The container's type gave no answer, so membership is decided by walking it. lhs is the
    // container here, since the operands were swapped above. The walk stops at the first equal
    // item, and on an endless iterator it returns only if there is one.
    if (code == ZY_BINARY_OP_CONTAINS) {
        zy_obj_iter_buf_t iter_buf;
        zy_obj_t iter = zy_getiter(lhs, &iter_buf);
        zy_obj_t item;
        while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
            if (zy_obj_equal(item, rhs)) {
                return zy_const_true;
            }
        }
        return zy_const_false;
    }
    raise_unsupported_binary((zy_binary_op_t)code, lhs, rhs);
}

// Two small ints under an operator of the int-pair table: a result, or the heap int the left
// operand becomes (a shift or power past 64 bits) with which the int type finishes. The
// orderings and sums that the built-ins' reductions ask most are decided first.
ZY_NOINLINE static zy_obj_t small_int_pair_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    zy_int_t a = ZY_OBJ_SMALL_INT_VALUE(lhs), b = ZY_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(a < b);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(a > b);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(a <= b);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(a >= b);
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_INPLACE_ADD: {
        zy_int_t r = a + b; // 31-bit operands cannot overflow 32 bits
        // A sum that no longer fits, such as (2**30 - 1) + 1, leaves the switch and is computed
        // again by the full int code below, which builds the heap integer.
        if (ZY_SMALL_INT_FITS(r)) {
            return ZY_OBJ_NEW_SMALL_INT(r);
        }
        break;
    }
    default:
        break;
    }
    zy_obj_t promoted = ZY_OBJ_NULL;
    zy_obj_t r = small_int_binary_op(op, lhs, rhs, &promoted);
    if (r != ZY_OBJ_NULL) {
        return r;
    }
    // A null result comes with a promoted left operand, so the integer type can take over here
    // without the general dispatch.
    return zy_obj_int_pair_binary_op(op, promoted, rhs);
}

zy_obj_t zy_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    // Two ints go straight to the int code (which always answers these operators); the type
    // dispatch is for everything else.
    if (zy_int_pair_op_table[op] && zy_obj_is_int(lhs) && zy_obj_is_int(rhs)) {
        // Small ints carry a 1 in the lowest bit of their word, so a single AND tests both
        // operands at once. If at least one is a heap integer, the int type's own pair routine
        // takes over.
        if (lhs & rhs & 1) {
            return small_int_pair_op(op, lhs, rhs);
        }
        return zy_obj_int_pair_binary_op(op, lhs, rhs);
    }
    return binary_op_general(op, lhs, rhs);
}

// Special method names per operation code (0 where there is none).
const uint8_t zy_unary_op_method_name[ZY_UNARY_OP_NUM_RUNTIME] = {
    ZY_QSTR___pos__,  ZY_QSTR___neg__,   ZY_QSTR___invert__,  ZY_QSTRnull,
    ZY_QSTR___bool__, ZY_QSTR___len__,   ZY_QSTR___hash__,    ZY_QSTR___abs__,
    ZY_QSTR___int__,  ZY_QSTR___float__, ZY_QSTR___complex__, ZY_QSTRnull,
};

// Indexed by operator code, so the order must follow the enumeration. It also shows the distances
// between the families: __iadd__ is entry 14, __add__ entry 27 and __radd__ entry 42, so 13 leads
// from in-place to plain and 15 from plain to reversed.
const uint8_t zy_binary_op_method_name[ZY_BINARY_OP_NOT_IN] = {
    ZY_QSTR___lt__,       ZY_QSTR___gt__,      ZY_QSTR___eq__,        ZY_QSTR___le__,
    ZY_QSTR___ge__,       ZY_QSTR___ne__,      ZY_QSTRnull,           ZY_QSTRnull,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTRnull,           ZY_QSTRnull,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTR___iadd__,      ZY_QSTR___isub__,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTRnull,           ZY_QSTRnull,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTR___or__,        ZY_QSTR___xor__,
    ZY_QSTR___and__,      ZY_QSTR___lshift__,  ZY_QSTR___rshift__,    ZY_QSTR___add__,
    ZY_QSTR___sub__,      ZY_QSTR___mul__,     ZY_QSTR___matmul__,    ZY_QSTR___floordiv__,
    ZY_QSTR___truediv__,  ZY_QSTR___mod__,     ZY_QSTR___pow__,       ZY_QSTR___divmod__,
    ZY_QSTR___contains__, ZY_QSTR___ror__,     ZY_QSTR___rxor__,      ZY_QSTR___rand__,
    ZY_QSTR___rlshift__,  ZY_QSTR___rrshift__, ZY_QSTR___radd__,      ZY_QSTR___rsub__,
    ZY_QSTR___rmul__,     ZY_QSTR___rmatmul__, ZY_QSTR___rfloordiv__, ZY_QSTR___rtruediv__,
    ZY_QSTR___rmod__,     ZY_QSTR___rpow__,
};
// The entries are single bytes, so a name numbered 256 or higher could not be stored in these
// tables.
static_assert(ZY_QSTR___rpow__ < 256 && ZY_QSTR___contains__ < 256 && ZY_QSTR___pos__ < 256,
              "operator method names must be in the static pool");

// ---- calls ----

zy_obj_t zy_call_function_n_kw(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    // The calls in this part of the runtime end here. args holds n_args positionals followed by
    // n_kw key/value pairs, n_args + 2 * n_kw words in all, and an object is callable exactly when
    // its type has a call slot.
    const zy_obj_type_t *type = zy_obj_get_type(fun);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, call)) {
        return ZY_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    zy_raise_TypeError_varg(ZY_MSG(s_object_not_callable), zy_obj_get_type_str(fun));
}

zy_obj_t zy_call_function_0(zy_obj_t fun) {
    return zy_call_function_n_kw(fun, 0, 0, nullptr);
}

zy_obj_t zy_call_function_1(zy_obj_t fun, zy_obj_t arg) {
    // Passes the address of the parameter itself, which is valid only during the call, so a callee
    // that keeps its arguments has to copy them.
    return zy_call_function_n_kw(fun, 1, 0, &arg);
}

zy_obj_t zy_call_function_2(zy_obj_t fun, zy_obj_t arg1, zy_obj_t arg2) {
    zy_obj_t args[2] = {arg1, arg2};
    return zy_call_function_n_kw(fun, 2, 0, args);
}

// Takes the layout that zy_load_method fills: function, self or null, then the arguments from
// index 2. With one argument and a self, the call gets 2 arguments from args + 1; without a self,
// 1 argument from args + 2. Nothing is moved in either case.
zy_obj_t zy_call_method_n_kw(size_t n_args, size_t n_kw, const zy_obj_t *args) {
    int adjust = (args[1] == ZY_OBJ_NULL) ? 0 : 1;
    return zy_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

// The argument array lives on top of the Python stack while it is built, so it can grow in
// place: nothing else is allocated there until the call is made (anything the iteration
// allocates there is released before control comes back).
static void call_args_grow(zy_call_args_t *out, size_t needed) {
    if (needed <= out->n_alloc) {
        return;
    }
    // Doubling keeps the number of growths low when the arguments come one by one from an
    // iterator. One large request is met exactly: with room for 4 and a need of 11, doubling gives
    // 8, so 11 is used.
    size_t n_alloc = out->n_alloc * 2;
    if (n_alloc < needed) {
        n_alloc = needed;
    }
    zy_obj_t *old = out->args;
    // Releasing the top block and taking a larger one returns the same address, so the values
    // already written stay in place and need no copy. The assertion checks this; it would fail if
    // another block had been left above this one.
    zy_pystack_free(old);
    zy_obj_t *grown = static_cast<zy_obj_t *>(zy_pystack_alloc(n_alloc * sizeof(zy_obj_t)));
    zy_assert(grown == old);
    out->args = grown;
    out->n_alloc = n_alloc;
}

static void call_args_push(zy_call_args_t *out, size_t *pos, zy_obj_t o) {
    call_args_grow(out, *pos + 1);
    out->args[(*pos)++] = o;
}

// Keyword names are handed over as interned strings, so a callee can match parameters by number. A
// string that is not interned yet is interned here, and a key of another type raises TypeError.
static zy_obj_t keyword_key(zy_obj_t key) {
    if (zy_obj_is_qstr(key)) {
        return key;
    }
    if (!zy_obj_is_str(key)) {
        zy_raise_TypeError(ZY_MSG(keywords_must_be_strings));
    }
    size_t len;
    const char *s = zy_obj_str_get_data(key, &len);
    return ZY_OBJ_NEW_QSTR(qstr_from_strn(s, len));
}

// args holds the function, self if have_self is set, the positionals, the keyword pairs and last
// the star bits. The counts are packed one per byte: 0x0203 means 3 positionals and 2 pairs. The
// built array stays on the Python stack, and the caller must free out->args after the call.
void zy_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const zy_obj_t *args,
                                   zy_call_args_t *out) {
    size_t n_args = n_args_n_kw & 0xFF;
    size_t n_kw = (n_args_n_kw >> 8) & 0xFF;
    zy_obj_t fun = args[0];
    zy_obj_t self = have_self ? args[1] : ZY_OBJ_NULL;
    const zy_obj_t *pos_args = args + (have_self ? 2 : 1);
    const zy_obj_t *kw_args = pos_args + n_args;
    // Bit i set means that positional i was written with a star and has to be unpacked. The word
    // sits just behind the last keyword pair.
    zy_uint_t star_bits = (zy_uint_t)ZY_OBJ_SMALL_INT_VALUE(kw_args[2 * n_kw]);

    // 1. Estimate the size from what is known now.
    size_t n_pos_est = n_args + 1;
    // An estimate only, since call_args_grow corrects it later. The one extra place is for self.
    // For f(a, *t) with five items in t it comes to 2 + 1 + 5 - 1 = 7, the starred argument itself
    // being replaced by its items. An argument without a known length counts as one.
    for (size_t i = 0; i < n_args && i < 32; i++) {
        if (star_bits & ((zy_uint_t)1 << i)) {
            zy_obj_t len = zy_obj_len_maybe(pos_args[i]);
            if (len != ZY_OBJ_NULL && zy_obj_is_small_int(len)) {
                n_pos_est += (size_t)ZY_OBJ_SMALL_INT_VALUE(len);
                n_pos_est -= 1;
            }
        }
    }
    size_t n_kw_est = n_kw;
    for (size_t i = 0; i < n_kw; i++) {
        // A null key marks a double-starred mapping in place of a named argument. A dictionary's
        // size is known, so its one pair is replaced by that many.
        if (kw_args[2 * i] == ZY_OBJ_NULL &&
            zy_obj_is_exact_type(kw_args[2 * i + 1], &zy_type_dict)) {
            n_kw_est += zy_obj_dict_len(kw_args[2 * i + 1]);
            n_kw_est -= 1;
        }
    }
    out->fun = fun;
    out->n_alloc = n_pos_est + 2 * n_kw_est;
    out->args = static_cast<zy_obj_t *>(zy_pystack_alloc(out->n_alloc * sizeof(zy_obj_t)));

    // 2. Positionals.
    size_t pos = 0;
    if (self != ZY_OBJ_NULL) {
        out->args[pos++] = self;
    }
    for (size_t i = 0; i < n_args; i++) {
        zy_obj_t arg = pos_args[i];
        // The mask has 32 bits, so later positionals cannot be marked and are passed as they are.
        // Testing the index first also avoids a shift by 32 or more, which is undefined.
        if (i >= 32 || !(star_bits & ((zy_uint_t)1 << i))) {
            call_args_push(out, &pos, arg);
        } else if (zy_obj_is_exact_type(arg, &zy_type_tuple) ||
                   zy_obj_is_exact_type(arg, &zy_type_list)) {
            size_t len;
            zy_obj_t *items;
            // Exact lists and tuples can be copied in one block. A subclass may define its own
            // iteration and therefore takes the iterator path below.
            zy_obj_get_array(arg, &len, &items);
            call_args_grow(out, pos + len);
            memcpy(out->args + pos, items, len * sizeof(zy_obj_t));
            pos += len;
        } else {
            zy_obj_iter_buf_t iter_buf;
            zy_obj_t iter = zy_getiter(arg, &iter_buf);
            zy_obj_t item;
            while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
                call_args_push(out, &pos, item);
            }
        }
    }
    // Fixed before any keyword is added. It counts self and the unpacked items, and marks where
    // the pairs begin.
    out->n_args = pos;

    // 3. Keywords, as key/value pairs after the positionals.
    for (size_t i = 0; i < n_kw; i++) {
        zy_obj_t key = kw_args[2 * i];
        zy_obj_t value = kw_args[2 * i + 1];
        // A name given both directly and through a mapping is stored twice; duplicates are not
        // looked for while the array is built.
        if (key != ZY_OBJ_NULL) {
            call_args_push(out, &pos, keyword_key(key));
            call_args_push(out, &pos, value);
        } else if (zy_obj_is_exact_type(value, &zy_type_dict)) {
            zy_map_t *map = zy_obj_dict_get_map(value);
            // Runs over the table's capacity and not its item count, because free slots can lie
            // between filled ones.
            for (size_t j = 0; j < map->alloc; j++) {
                if (zy_map_slot_is_filled(map, j)) {
                    zy_obj_t k = keyword_key(map->table[j].key);
                    call_args_push(out, &pos, k);
                    call_args_push(out, &pos, map->table[j].value);
                }
            }
        } else {
            // Any other mapping: its keys() in order, each value through __getitem__.
            zy_obj_t dest[3];
            // A value without a keys method is not a mapping, and this lookup raises
            // AttributeError for it.
            zy_load_method(value, ZY_QSTR_keys, dest);
            zy_obj_t keys = zy_call_method_n_kw(0, 0, dest);
            zy_obj_iter_buf_t iter_buf;
            zy_obj_t iter = zy_getiter(keys, &iter_buf);
            zy_obj_t k;
            zy_obj_t getitem[3];
            // The method is looked up once and reused for each key; only the argument slot
            // getitem[2] changes in the loop.
            zy_load_method(value, ZY_QSTR___getitem__, getitem);
            while ((k = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
                zy_obj_t qk = keyword_key(k);
                // The lookup uses the key exactly as the mapping gave it, while the interned form
                // is used only as the argument name.
                getitem[2] = k;
                zy_obj_t v = zy_call_method_n_kw(1, 0, getitem);
                call_args_push(out, &pos, qk);
                call_args_push(out, &pos, v);
            }
        }
    }
    out->n_kw = (pos - out->n_args) / 2;
}

// The array stays allocated throughout the call, because the callee reads its arguments from it,
// and is released only once the result is known.
zy_obj_t zy_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const zy_obj_t *args) {
    zy_call_args_t out;
    zy_call_prepare_args_n_kw_var(have_self, n_args_n_kw, args, &out);
    zy_obj_t res = zy_call_function_n_kw(out.fun, out.n_args, out.n_kw, out.args);
    zy_pystack_free(out.args);
    return res;
}

zy_obj_t zy_call_function_1_protected(zy_obj_t fun, zy_obj_t arg) {
    nlr_buf_t nlr;
    // nlr_push gives 0 when the buffer is set up and a nonzero value when an exception jumps back
    // to it. On the normal path nlr_pop must run before the return, as the buffer lies in this
    // stack frame.
    if (nlr_push(&nlr) == 0) {
        zy_obj_t ret = zy_call_function_1(fun, arg);
        nlr_pop();
        return ret;
    }
    zy_obj_print_exception(&zy_plat_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
    // Null tells the caller that the call failed. The exception has been printed by then and is
    // not passed on.
    return ZY_OBJ_NULL;
}

// Undoes a switch of dictionaries, such as the one in zy_parse_compile_execute, from the values
// saved in the node. It serves exceptions and normal exits alike.
void zy_globals_locals_set_from_nlr_jump_callback(void *ctx) {
    auto *node = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx);
    ZY_STATE_THREAD(dict_globals) = node->globals;
    ZY_STATE_THREAD(dict_locals) = node->locals;
}

void zy_call_function_1_from_nlr_jump_callback(void *ctx) {
    auto *node = static_cast<nlr_jump_callback_node_call_function_1_t *>(ctx);
    node->func(node->arg);
}

// ---- checked functions ----

static zy_obj_t checked_fun_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                 const zy_obj_t *args) {
    zy_obj_checked_fun_t *self = ZY_OBJ_TO_PTR<zy_obj_checked_fun_t>(self_in);
    // Native methods take for granted that self has their type. For list.append(5, 1) the first
    // argument is an int, and the call stops here with a TypeError. The match is exact, so an
    // instance of a derived type is refused too. A call with no arguments goes on to the function
    // itself.
    if (n_args > 0) {
        const zy_obj_type_t *arg0_type = zy_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_self,
                                    (qstr)self->type->name, (qstr)arg0_type->name);
        }
    }
    return zy_call_function_n_kw(self->fun, n_args, n_kw, args);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_checked_fun, ZY_QSTR_function, ZY_TYPE_FLAG_BINDS_SELF, call,
                         checked_fun_call);

// ---- attributes ----

// The class machinery defines `property`; until it is linked in no member can be one.
namespace {
// Mirrors the layout of a property object and is used only when the accessor function is not
// linked in. It must keep the same fields in the same order as the real type.
struct property_record_t {
    zy_obj_base_t base;
    zy_obj_t proxy[3]; // getter, setter, deleter
};
} // namespace
// A weak symbol that nothing defines has the address null, so the code below can test for the
// feature while running instead of failing to link.
extern const zy_obj_type_t zy_type_property __attribute__((weak));
const zy_obj_t *zy_obj_property_get(zy_obj_t self_in, size_t *n_proxy) __attribute__((weak));

static bool is_property(zy_obj_t o) {
    // The address test has to come first: if the type is not linked in, there is nothing to
    // compare the object with.
    return &zy_type_property != nullptr && zy_obj_is_exact_type(o, &zy_type_property);
}

// Accessors of a property: getter, setter, deleter; *n says how many exist.
static const zy_obj_t *property_accessors(zy_obj_t o, size_t *n) {
    // The accessor function may report fewer than three accessors, so callers that need a setter
    // or deleter must look at *n before indexing.
    if (zy_obj_property_get != nullptr) {
        return zy_obj_property_get(o, n);
    }
    *n = 3;
    return ZY_OBJ_TO_PTR<property_record_t>(o)->proxy;
}

// Turns a raw entry of a type's dictionary into what an attribute access yields: dest[0] is the
// value or function and dest[1] the object to pass first. Several branches write only dest[0], so
// the caller must have set both to null beforehand.
void zy_convert_member_lookup(zy_obj_t self, const zy_obj_type_t *type, zy_obj_t member,
                              zy_obj_t *dest) {
    // Values kept inside the word itself, such as small ints, are not functions or descriptors, so
    // there is nothing to bind.
    if (!zy_obj_is_obj(member)) {
        dest[0] = member;
        return;
    }
    const zy_obj_type_t *m_type = zy_obj_get_type(member);
    if ((m_type->flags & ZY_TYPE_FLAG_BINDS_SELF) && (m_type->flags & ZY_TYPE_FLAG_BUILTIN_FUN)) {
        if (type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) {
            // A built-in function stored in a Python class acts as a static method.
            dest[0] = member;
        } else if (self == ZY_OBJ_NULL && type != &zy_type_object) {
            // Looked up on the native type itself: the first argument will be checked.
            zy_obj_checked_fun_t *o = zy_obj_malloc<zy_obj_checked_fun_t>(&zy_type_checked_fun);
            o->type = type;
            o->fun = member;
            dest[0] = ZY_OBJ_FROM_PTR(o);
        } else {
            dest[0] = member;
            dest[1] = self;
        }
    } else if (m_type->flags & ZY_TYPE_FLAG_BINDS_SELF) {
        // Other functions that take a self are bound to it. When the lookup was made on the class,
        // self is null and the function comes out unbound.
        dest[0] = member;
        dest[1] = self;
    } else if (m_type == &zy_type_staticmethod) {
        // Unwrapped and left without a self, so the arguments arrive exactly as written at the
        // call.
        dest[0] = ZY_OBJ_TO_PTR<zy_rom_obj_static_class_method_t>(member)->fun;
    } else if (m_type == &zy_type_classmethod) {
        zy_obj_t cls;
        // A class method receives a class. With no object it is the type searched; if the object
        // is itself a class it is that class; otherwise it is the object's own type, which may be
        // a subclass of the one that defines the method.
        if (self == ZY_OBJ_NULL) {
            cls = ZY_OBJ_FROM_PTR(type);
        } else if (zy_obj_is_exact_type(self, &zy_type_type)) {
            cls = self;
        } else {
            cls = ZY_OBJ_FROM_PTR(zy_obj_get_type(self));
        }
        dest[0] = ZY_OBJ_TO_PTR<zy_rom_obj_static_class_method_t>(member)->fun;
        dest[1] = cls;
    } else if (is_property(member) && self != ZY_OBJ_NULL &&
               !(type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE)) {
        // The getter runs here, so a plain lookup may execute Python code and raise. What is
        // stored is the getter's result, not something to call. For a Python class the property
        // object itself is returned instead, through the last branch.
        size_t n;
        const zy_obj_t *acc = property_accessors(member, &n);
        if (acc[0] == zy_const_none) {
            zy_raise_AttributeError(ZY_MSG(unreadable_attribute));
        }
        dest[0] = zy_call_function_1(acc[0], self);
    } else {
        dest[0] = member;
    }
}

// Remembers lookups in the fixed method tables of native types. Misses are kept as well, as a null
// member, so probing for an absent method also becomes cheap.
zy_native_method_cache_entry_t zy_native_method_cache[ZY_NATIVE_METHOD_CACHE_SIZE];

// Reports a missing attribute as two nulls and raises nothing for it, although a type's handler or
// a getter may still raise. A non-null dest[1] is the self to pass. The result fits
// zy_call_method_n_kw if the arguments are placed behind it.
void zy_load_method_maybe(zy_obj_t obj, qstr attr, zy_obj_t *dest) {
    dest[0] = ZY_OBJ_NULL;
    dest[1] = ZY_OBJ_NULL;
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    if (attr == ZY_QSTR___class__) {
        dest[0] = ZY_OBJ_FROM_PTR(type);
        return;
    }
    // Native iterators are stepped through their type slot and need no __next__ entry of their
    // own. The built-in next bound to the object stands in for one.
    if (attr == ZY_QSTR___next__ && (type->flags & ZY_TYPE_FLAG_ITER_MASK) != 0) {
        dest[0] = ZY_OBJ_FROM_PTR(&zy_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (ZY_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ZY_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // The handler's answer is final, even when it found nothing. Only the sentinel in dest[1]
        // asks for the search of the type's dictionary to go on.
        if (dest[1] != ZY_OBJ_SENTINEL) {
            return;
        }
        dest[1] = ZY_OBJ_NULL; // the handler asked for the generic lookup below
    }
    if (ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        const zy_obj_dict_t *locals = ZY_OBJ_TYPE_GET_SLOT(type, locals_dict);
        zy_assert(locals->base.type == &zy_type_dict);
        zy_obj_t member;
        zy_native_method_cache_entry_t *entry = zy_native_method_cache_slot(type, attr);
        if (entry->type == type && entry->locals == locals && entry->attr == attr) {
            member = entry->member;
        } else {
            zy_map_elem_t *elem = zy_map_lookup(const_cast<zy_map_t *>(&locals->map),
                                                ZY_OBJ_NEW_QSTR(attr), ZY_MAP_LOOKUP);
            member = elem == nullptr ? ZY_OBJ_NULL : elem->value;
            // Only fixed tables of native types are cached: their contents cannot change, so an
            // entry needs no invalidation. A Python class can gain or lose attributes while the
            // program runs.
            if (locals->map.is_fixed && !(type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE)) {
                entry->type = type;
                entry->locals = locals;
                entry->attr = attr;
                entry->member = member;
                // True only if binding the cached member to the object is the whole answer. It
                // must stay false where an earlier step of this function could answer first,
                // namely for __next__ and for types with their own attribute handler.
                entry->binds = zy_native_method_binds(member) && attr != ZY_QSTR___next__ &&
                               !ZY_OBJ_TYPE_HAS_SLOT(type, attr);
            }
        }
        if (member == ZY_OBJ_NULL) {
            return;
        }
        if (!(type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) && zy_native_method_binds(member)) {
            // A built-in method of a native type, the usual case: bound to the object.
            dest[0] = member;
            dest[1] = obj;
            return;
        }
        // Properties are evaluated only for types flagged as having special accessors. For other
        // types the attribute is reported as missing, since dest is still null.
        if (is_property(member) && !(type->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
            return;
        }
        zy_convert_member_lookup(obj, type, member, dest);
    }
}

// The raising form of the lookup. If base is itself a class, the message names that class, because
// "type object" alone would not tell the user which one was meant.
void zy_load_method(zy_obj_t base, qstr attr, zy_obj_t *dest) {
    zy_load_method_maybe(base, attr, dest);
    if (dest[0] == ZY_OBJ_NULL) {
        if (zy_obj_is_exact_type(base, &zy_type_type)) {
            zy_raise_msg_varg(&zy_type_AttributeError, ZY_MSG(type_object_q_has_no_attribute_q),
                              (qstr)ZY_OBJ_TO_PTR<zy_obj_type_t>(base)->name, attr);
        }
        zy_raise_msg_varg(&zy_type_AttributeError, ZY_MSG(s_object_has_no_attribute_q),
                          zy_obj_get_type_str(base), attr);
    }
}

void zy_load_method_protected(zy_obj_t obj, qstr attr, zy_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
        // Unless all exceptions are to be caught, only AttributeError counts as "not there".
        // Anything else is raised again unchanged.
        if (!catch_all_exc && !zy_obj_exception_match(exc, &zy_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
        // The failed lookup may have stopped halfway, so both words are reset to the normal "not
        // found" answer.
        dest[0] = ZY_OBJ_NULL;
        dest[1] = ZY_OBJ_NULL;
    }
}

zy_obj_t zy_load_attr(zy_obj_t base, qstr attr) {
    zy_obj_t dest[2];
    zy_load_method(base, attr, dest);
    // Without a self the value is complete. Otherwise a bound method object has to be made, which
    // zy_load_method followed by a direct call avoids.
    if (dest[1] == ZY_OBJ_NULL) {
        return dest[0];
    }
    return zy_obj_new_bound_meth(dest[0], dest[1]);
}

void zy_store_attr(zy_obj_t base, qstr attr, zy_obj_t value) {
    const zy_obj_type_t *type = zy_obj_get_type(base);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The sentinel in dest[0] tells the handler that this is a store, and a null value means
        // delete. The handler reports success by setting dest[0] to null; if it leaves it, the
        // AttributeError at the end is raised and the property path is not tried.
        zy_obj_t dest[2] = {ZY_OBJ_SENTINEL, value};
        ZY_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == ZY_OBJ_NULL) {
            return;
        }
    } else if (zy_obj_is_obj(base) && ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        zy_map_t *locals = const_cast<zy_map_t *>(&ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
        zy_map_elem_t *elem = zy_map_lookup(locals, ZY_OBJ_NEW_QSTR(attr), ZY_MAP_LOOKUP);
        // In a native type without a handler, only properties can be assigned or deleted. Setter
        // and deleter must both exist in the record and not be None, so a read-only property ends
        // in the error below, like an unknown name.
        if (elem != nullptr && is_property(elem->value)) {
            size_t n;
            const zy_obj_t *acc = property_accessors(elem->value, &n);
            if (value != ZY_OBJ_NULL && n >= 2 && acc[1] != zy_const_none) {
                zy_call_function_2(acc[1], base, value);
                return;
            }
            if (value == ZY_OBJ_NULL && n >= 3 && acc[2] != zy_const_none) {
                zy_call_function_1(acc[2], base);
                return;
            }
        }
    }
    zy_raise_msg_varg(&zy_type_AttributeError, ZY_MSG(s_object_has_no_attribute_q),
                      zy_obj_get_type_str(base), attr);
}

// ---- iteration ----

// Iterator over an object that has __getitem__ but no iterator: calls it with 0, 1, 2, ...
// until it raises IndexError or StopIteration.
struct getitem_iter_t {
    zy_obj_base_t base;
    zy_obj_t args[3]; // method, self, index
};
// The iterator is built inside the buffer that callers of zy_getiter provide, often on their
// stack, so it must not be larger than that buffer.
static_assert(sizeof(getitem_iter_t) <= sizeof(zy_obj_iter_buf_t));

static zy_obj_t getitem_iter_iternext(zy_obj_t self_in) {
    getitem_iter_t *self = ZY_OBJ_TO_PTR<getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t value = zy_call_method_n_kw(1, 0, self->args);
        // The index moves on only after a successful call. Once the end is reached, asking again
        // repeats the same index.
        self->args[2] = ZY_OBJ_NEW_SMALL_INT(ZY_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    if (zy_obj_exception_match(exc, &zy_type_StopIteration) ||
        zy_obj_exception_match(exc, &zy_type_IndexError)) {
        return ZY_OBJ_STOP_ITERATION;
    }
    // Only the two exceptions that mean "end of sequence" are absorbed; an error inside
    // __getitem__ reaches the loop's caller.
    nlr_jump(nlr.ret_val);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_getitem_iter, ZY_QSTR_iterator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, getitem_iter_iternext);

// The result may live inside iter_buf, so the buffer has to last as long as the iteration. Pass
// null when the iterator must survive the caller; it is then placed on the heap.
zy_obj_t zy_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    zy_assert(o_in != ZY_OBJ_NULL);
    const zy_obj_type_t *type = zy_obj_get_type(o_in);
    unsigned kind = type->flags & ZY_TYPE_FLAG_ITER_MASK;
    // These types are their own iterators, so iterating over one again continues where it stopped.
    if (kind == ZY_TYPE_FLAG_ITER_IS_ITERNEXT || kind == ZY_TYPE_FLAG_ITER_IS_STREAM) {
        return o_in;
    }
    if (ZY_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // The iterator must outlive this call when the caller has no buffer for it; a Python
        // class's getiter makes its own object.
        if (iter_buf == nullptr && !(type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE)) {
            iter_buf = zy_obj_malloc<zy_obj_iter_buf_t>(&zy_type_polymorph_iter);
        }
        // The same slot holds different things depending on the type's flags: a getiter function,
        // or for custom types a record with both functions. Reading the wrong one would call an
        // unrelated pointer.
        zy_getiter_fun_t getiter = kind == ZY_TYPE_FLAG_ITER_IS_CUSTOM
                                       ? ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iter_custom->getiter
                                       : ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).getiter;
        zy_obj_t iter = getiter(o_in, iter_buf);
        if (iter != ZY_OBJ_NULL) {
            return iter;
        }
        // No iterator (a Python class without __iter__): try the __getitem__ protocol.
    }
    zy_obj_t dest[2];
    zy_load_method_maybe(o_in, ZY_QSTR___getitem__, dest);
    if (dest[0] != ZY_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = zy_obj_malloc<zy_obj_iter_buf_t>(&zy_type_getitem_iter);
        }
        getitem_iter_t *it = reinterpret_cast<getitem_iter_t *>(iter_buf);
        // Needed for a buffer supplied by the caller, which has no type yet; without it the object
        // could not be recognised or stepped.
        it->base.type = &zy_type_getitem_iter;
        it->args[0] = dest[0];
        it->args[1] = dest[1];
        it->args[2] = ZY_OBJ_NEW_SMALL_INT(0);
        return ZY_OBJ_FROM_PTR(it);
    }
    zy_raise_TypeError_varg(ZY_MSG(s_object_not_iterable), zy_obj_get_type_str(o_in));
}

// The next function of a type with any iterator flag, or NULL.
static zy_iternext_fun_t iternext_of(const zy_obj_type_t *type) {
    unsigned kind = type->flags & ZY_TYPE_FLAG_ITER_MASK;
    // With no iterator flag, a filled slot holds a getiter function, which must not be called as a
    // step function.
    if (kind == 0 || !ZY_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    if (kind == ZY_TYPE_FLAG_ITER_IS_CUSTOM) {
        return ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iter_custom->iternext;
    }
    return ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iternext;
}

static void load_next_method(zy_obj_t o_in, zy_obj_t *dest) {
    zy_load_method_maybe(o_in, ZY_QSTR___next__, dest);
    if (dest[0] == ZY_OBJ_NULL) {
        zy_raise_TypeError_varg(ZY_MSG(s_object_not_an_iterator), zy_obj_get_type_str(o_in));
    }
}

// The native step of o_in's type, with the value of an absorbed StopIteration cleared first;
// nullptr when the object is stepped through its __next__ method instead.
static zy_iternext_fun_t native_next(zy_obj_t o_in) {
    zy_iternext_fun_t next = iternext_of(zy_obj_get_type(o_in));
    if (next != nullptr) {
        // Cleared before the step, so that a value found afterwards belongs to this step and not
        // to an earlier iterator. zy_resume relies on this difference.
        ZY_STATE_VM(stop_iteration_arg) = ZY_OBJ_NULL;
    }
    return next;
}

// Sets up no exception handler, which makes the step cheaper. The end can therefore show in two
// ways, as the ZY_OBJ_STOP_ITERATION value or as a raised StopIteration, and callers must cope
// with both.
zy_obj_t zy_iternext_allow_raise(zy_obj_t o_in) {
    if (zy_iternext_fun_t next = native_next(o_in)) {
        return next(o_in);
    }
    zy_obj_t dest[2];
    load_next_method(o_in, dest);
    return zy_call_method_n_kw(0, 0, dest);
}

zy_obj_t zy_iternext(zy_obj_t o_in) {
    // Iterators can wrap other iterators, each step calling the next one natively, so a deep chain
    // must be stopped before it exhausts the C stack.
    zy_cstack_check();
    if (zy_iternext_fun_t next = native_next(o_in)) {
        return next(o_in);
    }
    zy_obj_t dest[2];
    load_next_method(o_in, dest);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t ret = zy_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return ret;
    }
    zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
    if (zy_obj_exception_match(exc, &zy_type_StopIteration)) {
        // Keeps the value carried by the exception, as the sentinel returned to the caller has no
        // room for it.
        ZY_STATE_VM(stop_iteration_arg) = zy_obj_exception_get_value(exc);
        return ZY_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

// Generators and coroutines are resumed by their own machinery (linked in with the interpreter
// loop); anything else is driven through its iterator and send/throw/close methods.
zy_vm_return_kind_t zy_obj_gen_resume(zy_obj_t self_in, zy_obj_t send_value, zy_obj_t throw_value,
                                      zy_obj_t *ret_val) __attribute__((weak));

// Generators are recognised by type name and flags, as their types belong to machinery that may
// not be linked in. Python classes are excluded, so a user class called "generator" is not
// mistaken for one.
static bool is_generator_instance(zy_obj_t o) {
    if (!zy_obj_is_obj(o) || zy_obj_gen_resume == nullptr) {
        return false;
    }
    const zy_obj_type_t *type = zy_obj_get_type(o);
    return (type->flags & ZY_TYPE_FLAG_ITER_MASK) == ZY_TYPE_FLAG_ITER_IS_ITERNEXT &&
           !(type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) &&
           (type->name == ZY_QSTR_generator || type->name == ZY_QSTR_coroutine);
}

// Exactly one of send_value and throw_value is non-null. The return kind tells how to read
// *ret_val: a yielded item, the final value or an exception object. Exceptions raised by the
// methods called here are not reported this way; they propagate as usual.
zy_vm_return_kind_t zy_resume(zy_obj_t self_in, zy_obj_t send_value, zy_obj_t throw_value,
                              zy_obj_t *ret_val) {
    zy_assert((send_value != ZY_OBJ_NULL) ^ (throw_value != ZY_OBJ_NULL));
    if (is_generator_instance(self_in)) {
        return zy_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    const zy_obj_type_t *type = zy_obj_get_type(self_in);
    zy_iternext_fun_t next = iternext_of(type);
    // Sending None to a native iterator is the same as asking for its next item. While something
    // is being thrown, send_value is null, so this branch is not taken.
    if (next != nullptr && send_value == zy_const_none) {
        ZY_STATE_VM(stop_iteration_arg) = ZY_OBJ_NULL;
        zy_obj_t item = next(self_in);
        if (item != ZY_OBJ_STOP_ITERATION) {
            *ret_val = item;
            return ZY_VM_RETURN_YIELD;
        }
        // The value left by the finished iterator becomes the result of the whole delegation, or
        // None if it left nothing.
        zy_obj_t arg = ZY_STATE_VM(stop_iteration_arg);
        *ret_val = arg == ZY_OBJ_NULL ? zy_const_none : arg;
        return ZY_VM_RETURN_NORMAL;
    }
    zy_obj_t dest[3];
    if (throw_value != ZY_OBJ_NULL) {
        // GeneratorExit asks for an orderly end, so close is called rather than throw, and the
        // object then counts as finished.
        if (zy_obj_exception_match(throw_value, &zy_type_GeneratorExit)) {
            zy_load_method_maybe(self_in, ZY_QSTR_close, dest);
            if (dest[0] != ZY_OBJ_NULL) {
                *ret_val = zy_call_method_n_kw(0, 0, dest);
                return ZY_VM_RETURN_NORMAL;
            }
        } else {
            zy_load_method_maybe(self_in, ZY_QSTR_throw, dest);
            if (dest[0] != ZY_OBJ_NULL) {
                dest[2] = throw_value;
                *ret_val = zy_call_method_n_kw(1, 0, dest);
                return ZY_VM_RETURN_YIELD;
            }
        }
        // Reached when the object has no method to take the exception. A StopIteration passed on
        // as it is would look like a normal end to the outer code, so it is turned into a
        // RuntimeError.
        if (zy_obj_exception_match(throw_value, &zy_type_StopIteration)) {
            *ret_val = zy_obj_new_exception_msg(&zy_type_RuntimeError,
                                                ZY_MSG(generator_raised_stopiteration));
        } else {
            *ret_val = zy_make_raise_obj(throw_value);
        }
        return ZY_VM_RETURN_EXCEPTION;
    }
    // A Python-level iterator without native stepping gets None through __next__. Any other value
    // needs a send method, and its absence raises AttributeError below.
    if (send_value == zy_const_none && next == nullptr) {
        zy_load_method_maybe(self_in, ZY_QSTR___next__, dest);
        if (dest[0] != ZY_OBJ_NULL) {
            *ret_val = zy_call_method_n_kw(0, 0, dest);
            return ZY_VM_RETURN_YIELD;
        }
    }
    zy_load_method(self_in, ZY_QSTR_send, dest);
    dest[2] = send_value;
    *ret_val = zy_call_method_n_kw(1, 0, dest);
    return ZY_VM_RETURN_YIELD;
}

// ---- unpacking ----

void zy_unpack_sequence(zy_obj_t seq, size_t num, zy_obj_t *items) {
    // The items are stored back to front: unpacking (1, 2, 3) gives items[0] = 3 and items[2] = 1.
    // Tuples and lists have their length checked before anything is written, while an iterator may
    // fail after some slots are filled.
    if (zy_obj_is_exact_type(seq, &zy_type_tuple) || zy_obj_is_exact_type(seq, &zy_type_list)) {
        size_t len;
        zy_obj_t *seq_items;
        zy_obj_get_array(seq, &len, &seq_items);
        if (len < num) {
            zy_raise_ValueError_varg(ZY_MSG(need_more_than_d_values_to_unpack), (int)len);
        }
        if (len > num) {
            zy_raise_ValueError_varg(ZY_MSG(too_many_values_to_unpack_expected_d), (int)num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        zy_obj_t item = zy_iternext(iter);
        if (item == ZY_OBJ_STOP_ITERATION) {
            zy_raise_ValueError_varg(ZY_MSG(need_more_than_d_values_to_unpack), (int)i);
        }
        items[num - 1 - i] = item;
    }
    // One extra step is needed to learn whether the iterator is exhausted. A surplus item is
    // consumed by this test before the error is raised.
    if (zy_iternext(iter) != ZY_OBJ_STOP_ITERATION) {
        zy_raise_ValueError_varg(ZY_MSG(too_many_values_to_unpack_expected_d), (int)num);
    }
}

// The low byte of num_in counts the targets before the starred one, the next byte those after it.
// For a, *b, c = 1, 2, 3, 4 the result is items[0] = 4, items[1] = [2, 3] and items[2] = 1, again
// back to front. items needs room for both counts plus one.
void zy_unpack_ex(zy_obj_t seq, size_t num_in, zy_obj_t *items) {
    size_t num_left = num_in & 0xFF;
    size_t num_right = (num_in >> 8) & 0xFF;
    if (zy_obj_is_exact_type(seq, &zy_type_tuple) || zy_obj_is_exact_type(seq, &zy_type_list)) {
        size_t len;
        zy_obj_t *seq_items;
        zy_obj_get_array(seq, &len, &seq_items);
        if (len < num_left + num_right) {
            zy_raise_ValueError_varg(ZY_MSG(need_more_than_d_values_to_unpack), (int)len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        // The middle part may be empty; the starred target then gets an empty list.
        items[num_right] = zy_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + num_left - i] = seq_items[i];
        }
        return;
    }
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; i++) {
        zy_obj_t item = zy_iternext(iter);
        if (item == ZY_OBJ_STOP_ITERATION) {
            zy_raise_ValueError_varg(ZY_MSG(need_more_than_d_values_to_unpack), (int)i);
        }
        items[num_right + num_left - i] = item;
    }
    // The length of an iterator is unknown, so everything after the left targets is gathered
    // first, and the right targets are then taken from the end of that list.
    zy_obj_t rest = zy_obj_new_list(0, nullptr);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        zy_obj_list_append(rest, item);
    }
    zy_obj_list_t *list = ZY_OBJ_TO_PTR<zy_obj_list_t>(rest);
    // The message counts the items actually seen: those already stored on the left plus those
    // gathered here.
    if (list->len < num_right) {
        zy_raise_ValueError_varg(ZY_MSG(need_more_than_d_values_to_unpack),
                                 (int)(num_left + list->len));
    }
    items[num_right] = rest;
    for (size_t i = 0; i < num_right; i++) {
        items[i] = list->items[list->len - 1 - i];
        // Clears the slot that leaves the list, so that the list's spare capacity does not keep
        // the object alive for the collector.
        list->items[list->len - 1 - i] = ZY_OBJ_NULL;
    }
    list->len -= num_right;
}

// ---- compile and run ----

zy_obj_t zy_parse_compile_execute(zy_lexer_t *lex, unsigned input_kind, zy_obj_dict_t *globals,
                                  zy_obj_dict_t *locals) {
    // Both dictionaries are saved before either is replaced, and the callback is registered before
    // parsing starts, so a syntax error puts the old ones back just as a run-time error does.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = ZY_STATE_THREAD(dict_globals);
    ctx.locals = ZY_STATE_THREAD(dict_locals);
    if (globals != nullptr) {
        ZY_STATE_THREAD(dict_globals) = globals;
    }
    if (locals != nullptr) {
        ZY_STATE_THREAD(dict_locals) = locals;
    }
    nlr_push_jump_callback(&ctx.callback, zy_globals_locals_set_from_nlr_jump_callback);

    // Read while the lexer is still untouched; after zy_parse this function does not use lex
    // again.
    qstr source_name = lex->source_name;
    zy_parse_tree_t tree = zy_parse(lex, (zy_parse_input_kind_t)input_kind);
    zy_obj_t module_fun = zy_compile(&tree, source_name, input_kind == ZY_PARSE_SINGLE_INPUT);
    zy_obj_t ret = module_fun;
    // Null globals mean "compile only": the caller receives the module function without it having
    // been run.
    if (globals != nullptr) {
        ret = zy_call_function_0(module_fun);
    }
    // The argument true makes the callback run on this normal path too, so the restoring code
    // exists only once.
    nlr_pop_jump_callback(true);
    return ret;
}

// ---- import hooks ----

zy_obj_t zy_import_name(qstr name, zy_obj_t fromlist, zy_obj_t level) {
    // Follows the parameter order of Python's __import__: name, globals, locals, fromlist, level.
    // Locals are passed as None.
    zy_obj_t args[5] = {ZY_OBJ_NEW_QSTR(name), ZY_OBJ_FROM_PTR(ZY_STATE_THREAD(dict_globals)),
                        zy_const_none, fromlist, level};
    zy_obj_dict_t *override = ZY_STATE_VM(zy_module_builtins_override_dict);
    if (override != nullptr) {
        // A program can replace the import function through the override dictionary. The
        // replacement gets the same five arguments and its result is used as it is.
        zy_map_elem_t *elem = dict_lookup(override, ZY_QSTR___import__);
        if (elem != nullptr) {
            return zy_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return zy_builtin___import___default(5, args);
}

zy_obj_t zy_import_from(zy_obj_t module, qstr name) {
    zy_obj_t dest[2];
    zy_load_method_maybe(module, name, dest);
    // A bound result must be joined with its self into one object, since the importing code stores
    // a single value under the name.
    if (dest[1] != ZY_OBJ_NULL) {
        return zy_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != ZY_OBJ_NULL) {
        return dest[0];
    }
    // A package: try the submodule package.name as an absolute import.
    zy_obj_t path[2];
    zy_load_method_maybe(module, ZY_QSTR___path__, path);
    // Only packages have __path__, so for a plain module a missing name is final.
    if (path[0] == ZY_OBJ_NULL) {
        zy_raise_msg_varg(&zy_type_ImportError, ZY_MSG(cannot_import_name_q), name);
    }
    zy_obj_t pkg_name = zy_load_attr(module, ZY_QSTR___name__);
    size_t pkg_len;
    const char *pkg = zy_obj_str_get_data(pkg_name, &pkg_len);
    size_t sub_len;
    const uint8_t *sub = qstr_data(name, &sub_len);
    // Room for the package name, a dot and the submodule name: "a.b" and "c" need 3 + 1 + 1 = 5
    // bytes. No terminator is added, since the length is passed along.
    size_t total = pkg_len + 1 + sub_len;
    char *buf = static_cast<char *>(zy_pystack_alloc(total));
    memcpy(buf, pkg, pkg_len);
    buf[pkg_len] = '.';
    memcpy(buf + pkg_len + 1, sub, sub_len);
    qstr full = qstr_from_strn(buf, total);
    zy_pystack_free(buf);
    // A true fromlist asks the import for the submodule itself and not for the top-level package;
    // level 0 makes the name absolute.
    return zy_import_name(full, zy_const_true, ZY_OBJ_NEW_SMALL_INT(0));
}

void zy_import_all(zy_obj_t module) {
    zy_obj_t dict = zy_load_attr(module, ZY_QSTR___dict__);
    // The module may be anything an __import__ override returns.
    if (!zy_obj_is_exact_type(dict, &zy_type_dict)) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR___dict__,
                                (qstr)ZY_QSTR_dict, (qstr)zy_obj_get_type_qstr(dict));
    }
    zy_map_t *map = zy_obj_dict_get_map(dict);
    for (size_t i = 0; i < map->alloc; i++) {
        if (zy_map_slot_is_filled(map, i)) {
            zy_obj_t key = map->table[i].key;
            if (zy_obj_is_qstr(key)) {
                qstr q = ZY_OBJ_QSTR_VALUE(key);
                if (*qstr_str(q) != '_') {
                    zy_store_name(q, map->table[i].value);
                }
            }
        }
    }
}

// ---- raise helpers ----

zy_obj_t zy_make_raise_obj(zy_obj_t o) {
    // A class is called without arguments to make the instance. The result is then tested like any
    // other object, because a class may return something unexpected.
    if (zy_obj_is_exception_type(o)) {
        o = zy_call_function_0(o);
    }
    if (zy_obj_is_exception_instance(o)) {
        return o;
    }
    // The TypeError is returned rather than raised, so the caller raises whatever it gets in one
    // place.
    return zy_obj_new_exception_msg(&zy_type_TypeError,
                                    ZY_MSG(exceptions_must_derive_from_baseexception));
}

void zy_raise_msg(const zy_obj_type_t *exc_type, const compressed_string *msg) {
    // Without a message the exception is built with no arguments at all. nlr_raise does not
    // return, so no else is needed here or in the other helpers.
    if (msg == nullptr) {
        nlr_raise(zy_obj_new_exception(exc_type));
    }
    nlr_raise(zy_obj_new_exception_msg(exc_type, msg));
}

void zy_raise_msg_vlist(const zy_obj_type_t *exc_type, const compressed_string *fmt, va_list args) {
    nlr_raise(zy_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void zy_raise_msg_varg(const zy_obj_type_t *exc_type, const compressed_string *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    zy_raise_msg_vlist(exc_type, fmt, args);
}

// Generates for each listed exception a plain helper and a formatting one. The formatting version
// needs its own va_list, because variadic arguments cannot be forwarded to another variadic
// function.
#define ZY_DEFINE_RAISE(name)                                                                      \
    void zy_raise_##name(const compressed_string *msg) {                                           \
        zy_raise_msg(&zy_type_##name, msg);                                                        \
    }                                                                                              \
    void zy_raise_##name##_varg(const compressed_string *fmt, ...) {                               \
        va_list args;                                                                              \
        va_start(args, fmt);                                                                       \
        zy_raise_msg_vlist(&zy_type_##name, fmt, args);                                            \
    }
ZY_DEFINE_RAISE(ValueError)
ZY_DEFINE_RAISE(TypeError)
ZY_DEFINE_RAISE(AttributeError)
ZY_DEFINE_RAISE(RuntimeError)
ZY_DEFINE_RAISE(IndexError)
ZY_DEFINE_RAISE(NotImplementedError)
#undef ZY_DEFINE_RAISE

void zy_raise_type_arg(const zy_obj_type_t *exc_type, zy_obj_t arg) {
    nlr_raise(zy_obj_new_exception_arg1(exc_type, arg));
}

void zy_raise_OSError(int errno_) {
    // The error number becomes the exception's only argument, kept as a number so that handlers
    // can compare it.
    zy_raise_type_arg(&zy_type_OSError, ZY_OBJ_NEW_SMALL_INT(errno_));
}

void zy_raise_OSError_errno_str(int errno_, zy_obj_t errno_str) {
    zy_obj_t args[2] = {ZY_OBJ_NEW_SMALL_INT(errno_), errno_str};
    nlr_raise(zy_obj_new_exception_args(&zy_type_OSError, 2, args));
}

void zy_raise_StopIteration(zy_obj_t arg) {
    // Null means a bare StopIteration without arguments, which is different from one that carries
    // None.
    if (arg == ZY_OBJ_NULL) {
        zy_raise_msg(&zy_type_StopIteration, nullptr);
    }
    zy_raise_type_arg(&zy_type_StopIteration, arg);
}

void zy_raise_ZeroDivisionError() {
    zy_raise_msg(&zy_type_ZeroDivisionError, ZY_MSG(divide_by_zero));
}

void zy_raise_TypeError_int_conversion(zy_obj_t arg) {
    zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_int), zy_obj_get_type_str(arg));
}

void zy_raise_recursion_depth() {
    zy_raise_RuntimeError(ZY_MSG(max_recursion_depth));
}

// ---- finalisers ----

// Called by the collector for each unreachable object with a finaliser: runs its __del__, if
// it has one, printing and swallowing any exception.
void gc_run_finaliser(void *obj) {
    zy_obj_t self = ZY_OBJ_FROM_PTR(obj);
    nlr_buf_t nlr;
    // An exception must not escape into the collector, which is in the middle of its work. The
    // lookup of __del__ is inside the protected part as well, since looking up an attribute can
    // itself run code that raises.
    if (nlr_push(&nlr) == 0) {
        zy_obj_t dest[2];
        zy_load_method_maybe(self, ZY_QSTR___del__, dest);
        if (dest[0] != ZY_OBJ_NULL) {
            zy_call_method_n_kw(0, 0, dest);
        }
        nlr_pop();
    } else {
        zy_obj_print_exception(&zy_plat_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
    }
}
