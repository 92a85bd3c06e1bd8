// The builtins module: its constant name table and the built-in functions defined with it.
// compile/eval/exec live in builtinevex.cpp, __import__ and the module tables in
// builtinmodules.cpp.

#include <cmath>
#include "extmod/vfs.h"

#include "py/compile.h"
#include "py/mpprint.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vm.h"
#include "py/vstr.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

#ifndef ZARNIC_VERSION_STRING
// Fallback for builds that do not define it. help() without an argument prints it in the welcome
// text.
#define ZARNIC_VERSION_STRING "0.1"
#endif

// ---- class statement ----

// __build_class__(body, name, *bases)
static zy_obj_t zy_builtin___build_class__(size_t n_args, const zy_obj_t *args) {
    zy_obj_t body = args[0];
    // Run the class body with a fresh dictionary as its local namespace.
    zy_obj_t class_locals = zy_obj_new_dict(0);
    zy_obj_dict_t *old_locals = zy_locals_get();
    zy_locals_set(ZY_OBJ_TO_PTR<zy_obj_dict_t>(class_locals));
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = zy_globals_get();
    ctx.locals = old_locals;
    nlr_push_jump_callback(&ctx.callback, zy_globals_locals_set_from_nlr_jump_callback);
    zy_obj_t cell = zy_call_function_0(body);
    nlr_pop_jump_callback(true);

    zy_obj_t meta;
    if (n_args == 2) {
        meta = ZY_OBJ_FROM_PTR(&zy_type_type);
    } else {
        meta = ZY_OBJ_FROM_PTR(zy_obj_get_type(args[2]));
    }
    zy_obj_t meta_args[3] = {args[1], zy_obj_new_tuple(n_args - 2, args + 2), class_locals};
    zy_obj_t new_class = zy_call_function_n_kw(meta, 3, 0, meta_args);
    // The body hands back the cell behind zero-argument super() and __class__ (any other
    // result, from a body that is no class body, is not written through).
    if (zy_obj_is_exact_type(cell, &zy_type_cell)) {
        struct cell_t {
            zy_obj_base_t base;
            zy_obj_t obj;
        };
        ZY_OBJ_TO_PTR<cell_t>(cell)->obj = new_class;
    }
    return new_class;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR(zy_builtin___build_class___obj, 2, zy_builtin___build_class__);

static zy_obj_t zy_builtin___import__(size_t n_args, const zy_obj_t *args) {
    return zy_builtin___import___default(n_args, args);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin___import___obj, 1, 5, zy_builtin___import__);

// A None result prints nothing and leaves the previous `_` in place. Other values are shown in
// repr form, so a string appears with its quotes.
static zy_obj_t zy_builtin___repl_print__(zy_obj_t o) {
    if (o != zy_const_none) {
        zy_obj_print_helper(&zy_sys_stdout_print, o, PRINT_REPR);
        zy_print_str(&zy_sys_stdout_print, "\n");
        // Remember it as `_`; builtins attribute stores go to the override dictionary.
        zy_store_attr(ZY_OBJ_FROM_PTR(&zy_module_builtins), ZY_QSTR__, o);
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin___repl_print___obj, zy_builtin___repl_print__);

// ---- forwarding functions ----

static zy_obj_t zy_builtin_abs(zy_obj_t o) {
    return zy_unary_op(ZY_UNARY_OP_ABS, o);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_abs_obj, zy_builtin_abs);

// Stops at the first false item, so the rest of the iterator is not consumed. An empty iterable
// gives True.
static zy_obj_t zy_builtin_all(zy_obj_t o) {
    // Room for a small iterator in this stack frame, which spares a heap allocation. The iterator
    // must therefore not be kept after the function returns.
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(o, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        if (!zy_obj_is_true(item)) {
            return zy_const_false;
        }
    }
    return zy_const_true;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_all_obj, zy_builtin_all);

// Mirror image of all: the first true item ends the loop, and an empty iterable gives False.
static zy_obj_t zy_builtin_any(zy_obj_t o) {
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(o, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        if (zy_obj_is_true(item)) {
            return zy_const_true;
        }
    }
    return zy_const_false;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_any_obj, zy_builtin_any);

// bin, oct and hex: the alternate-form integer conversions ("0b", "0o", "0x" prefixes).
static zy_obj_t int_with_prefix(zy_obj_t o, unsigned base) {
    vstr_t vstr;
    zy_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // Base 8 needs a second flag to get the letter into its prefix, so that oct(8) reads 0o10. The
    // other two bases need only the prefix flag.
    unsigned flags = PF_FLAG_SHOW_PREFIX | (base == 8 ? (unsigned)PF_FLAG_SHOW_OCTAL_LETTER : 0u);
    // The 'a' is the character that stands for digit ten, which makes hex digits lower case:
    // hex(255) gives 0xff.
    zy_print_zy_int(&print, o, base, 'a', flags, ' ', 0, 0);
    // The string is made before the clear, because the clear gives up the buffer it is made from.
    zy_obj_t s = zy_obj_new_str(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}

static zy_obj_t zy_builtin_bin(zy_obj_t o) {
    return int_with_prefix(o, 2);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_bin_obj, zy_builtin_bin);
static zy_obj_t zy_builtin_oct(zy_obj_t o) {
    return int_with_prefix(o, 8);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_oct_obj, zy_builtin_oct);
static zy_obj_t zy_builtin_hex(zy_obj_t o) {
    return int_with_prefix(o, 16);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_hex_obj, zy_builtin_hex);

static zy_obj_t zy_builtin_callable(zy_obj_t o) {
    return zy_obj_new_bool(zy_obj_is_callable(o));
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_callable_obj, zy_builtin_callable);

static zy_obj_t zy_builtin_chr(zy_obj_t o) {
    // The cast to unsigned turns a negative argument into a very large number, so the single
    // comparison below rejects both ends of the range. chr(-1) raises ValueError just as
    // chr(0x110000) does.
    zy_uint_t c = (zy_uint_t)zy_obj_get_int(o);
    if (c > 0x10FFFF) {
        zy_raise_ValueError(ZY_MSG(chr_arg_not_in_range));
    }
    uint8_t buf[4];
    size_t len;
    // UTF-8 encoding by hand: the size of the code point picks one to four bytes. The first byte
    // carries the length mark and the top bits, and each following byte carries six more bits
    // under the mark 0x80.
    if (c < 0x80) {
        buf[0] = (uint8_t)c;
        len = 1;
    } else if (c < 0x800) {
        // Two bytes, for example 0xE9: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give
        // 0xA9.
        buf[0] = (uint8_t)(0xC0 | (c >> 6));
        buf[1] = (uint8_t)(0x80 | (c & 0x3F));
        len = 2;
    } else if (c < 0x10000) {
        // Three bytes, for example 0x20AC: the pieces 0x2, 0x02 and 0x2C become 0xE2 0x82 0xAC.
        buf[0] = (uint8_t)(0xE0 | (c >> 12));
        buf[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (uint8_t)(0x80 | (c & 0x3F));
        len = 3;
    } else {
        // Four bytes, for example 0x1F600: the pieces 0, 0x1F, 0x18 and 0 become 0xF0 0x9F 0x98
        // 0x80.
        buf[0] = (uint8_t)(0xF0 | (c >> 18));
        buf[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (uint8_t)(0x80 | (c & 0x3F));
        len = 4;
    }
    // The result is an interned string. The length goes along explicitly, so chr(0) is a string of
    // one character and not an empty one.
    return ZY_OBJ_NEW_QSTR(qstr_from_strn(reinterpret_cast<const char *>(buf), len));
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_chr_obj, zy_builtin_chr);

static zy_obj_t zy_builtin_ord(zy_obj_t o) {
    size_t len;
    if (zy_obj_is_str(o)) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(o, &len));
        // Counts characters and not bytes, so a single accented letter stored in two bytes is
        // accepted. An empty string counts 0 and ends in the TypeError below, which reports the
        // count.
        size_t n_chars = utf8_charlen(s, len);
        if (n_chars == 1) {
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)utf8_get_char(s));
        }
        zy_raise_TypeError_varg(ZY_MSG(ord_expected_char_got_d), (int)n_chars);
    }
    // Only bytes itself qualifies; a bytearray falls through to the last TypeError. Here one byte
    // is one item, so the result lies between 0 and 255.
    if (zy_obj_is_exact_type(o, &zy_type_bytes)) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(o, &len));
        if (len == 1) {
            return ZY_OBJ_NEW_SMALL_INT(s[0]);
        }
        zy_raise_TypeError_varg(ZY_MSG(ord_expected_char_got_d), (int)len);
    }
    // Raising does not return, which is why no return statement follows.
    zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_str_implicitly), zy_obj_get_type_str(o));
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_ord_obj, zy_builtin_ord);

// One operator delivers quotient and remainder together, so the operand types handle both in a
// single step.
static zy_obj_t zy_builtin_divmod(zy_obj_t a, zy_obj_t b) {
    return zy_binary_op(ZY_BINARY_OP_DIVMOD, a, b);
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_builtin_divmod_obj, zy_builtin_divmod);

static zy_obj_t zy_builtin_hash(zy_obj_t o) {
    return zy_unary_op(ZY_UNARY_OP_HASH, o);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_hash_obj, zy_builtin_hash);

static zy_obj_t zy_builtin_id(zy_obj_t o) {
    return zy_obj_id(o);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_id_obj, zy_builtin_id);

static zy_obj_t zy_builtin_iter(zy_obj_t o) {
    // No stack buffer is offered here, unlike in the loops of this module: the iterator is handed
    // to the caller and has to outlive this call.
    return zy_getiter(o, nullptr);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_iter_obj, zy_builtin_iter);

static zy_obj_t zy_builtin_len(zy_obj_t o) {
    return zy_obj_len(o);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_len_obj, zy_builtin_len);

static zy_obj_t zy_builtin_next(zy_obj_t o) {
    // This variant of the step allows the iterator either to hand back the stop sentinel or to
    // raise StopIteration itself. Both ways look the same to the Python caller.
    zy_obj_t ret = zy_iternext_allow_raise(o);
    if (ret == ZY_OBJ_STOP_ITERATION) {
        // The sentinel must not leak into Python code, so it becomes a real exception, carrying
        // the argument left in the VM state.
        zy_raise_StopIteration(ZY_STATE_VM(stop_iteration_arg));
    }
    return ret;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_next_obj, zy_builtin_next);

// Hands out the live dictionary and not a copy, so a store into the result changes the running
// module's globals.
static zy_obj_t zy_builtin_globals() {
    return ZY_OBJ_FROM_PTR(zy_globals_get());
}
ZY_DEFINE_CONST_FUN_OBJ_0(zy_builtin_globals_obj, zy_builtin_globals);

// Also the live dictionary. Inside a class body it is the fresh namespace that __build_class__ has
// installed.
static zy_obj_t zy_builtin_locals() {
    return ZY_OBJ_FROM_PTR(zy_locals_get());
}
ZY_DEFINE_CONST_FUN_OBJ_0(zy_builtin_locals_obj, zy_builtin_locals);

static zy_obj_t zy_builtin_repr(zy_obj_t o) {
    vstr_t vstr;
    zy_print_t print;
    vstr_init_print(&vstr, 16, &print);
    // Prints into a growing buffer with the same helper that the REPL uses for its output, so
    // repr(x) and the echoed value agree.
    zy_obj_print_helper(&print, o, PRINT_REPR);
    zy_obj_t s = zy_obj_new_str(vstr.buf, vstr.len);
    vstr_clear(&vstr);
    return s;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_builtin_repr_obj, zy_builtin_repr);

// ---- attributes ----

static qstr attr_name(zy_obj_t name) {
    // The validator is called only after the test has failed, so it is there to raise the
    // TypeError. The code after it relies on name being a str.
    if (!zy_obj_is_str(name)) {
        zy_arg_validate_type_string(name, ZY_QSTR_name);
    }
    size_t len;
    const char *s = zy_obj_str_get_data(name, &len);
    // Attribute lookups work on interned names, so a name computed at run time has to be interned
    // first.
    return qstr_from_strn(s, len);
}

// A method found with its self becomes a bound method, as an attribute load gives it.
static zy_obj_t attr_result(const zy_obj_t *dest) {
    // dest[0] holds the method or plain value, and dest[1] holds self or is null. Only the pair
    // needs a new bound object; a plain value passes through untouched.
    if (dest[1] != ZY_OBJ_NULL) {
        return zy_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}

static zy_obj_t zy_builtin_getattr(size_t n_args, const zy_obj_t *args) {
    qstr q = attr_name(args[1]);
    zy_obj_t dest[2];
    // Without a default, a missing attribute is an error raised by the load itself, so dest needs
    // no check.
    if (n_args == 2) {
        zy_load_method(args[0], q, dest);
        return attr_result(dest);
    }
    // With a default, a missing attribute shows up as a null in dest[0] instead. An attribute
    // whose value is None is not null, so it wins over the default.
    zy_load_method_protected(args[0], q, dest, false);
    if (dest[0] == ZY_OBJ_NULL) {
        return args[2];
    }
    return attr_result(dest);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_getattr_obj, 2, 3, zy_builtin_getattr);

static zy_obj_t zy_builtin_hasattr(zy_obj_t o, zy_obj_t name) {
    zy_obj_t dest[2];
    // The test is a real load whose result is dropped, so any code that runs on loading the
    // attribute runs here too.
    zy_load_method_protected(o, attr_name(name), dest, false);
    return zy_obj_new_bool(dest[0] != ZY_OBJ_NULL);
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_builtin_hasattr_obj, zy_builtin_hasattr);

static zy_obj_t zy_builtin_setattr(zy_obj_t o, zy_obj_t name, zy_obj_t value) {
    zy_store_attr(o, attr_name(name), value);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(zy_builtin_setattr_obj, zy_builtin_setattr);

static zy_obj_t zy_builtin_delattr(zy_obj_t o, zy_obj_t name) {
    // A null value turns the store into a deletion. setattr cannot trigger this by accident, since
    // a Python argument is an object and None is not null.
    zy_store_attr(o, attr_name(name), ZY_OBJ_NULL);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_builtin_delattr_obj, zy_builtin_delattr);

static zy_obj_t zy_builtin_dir(size_t n_args, const zy_obj_t *args) {
    zy_obj_t list = zy_obj_new_list(0, nullptr);
    if (n_args == 0) {
        // With no argument the names come from the caller's current locals, in table order and
        // unsorted.
        zy_map_t *map = &zy_locals_get()->map;
        // The table is walked by allocated slots and not by the used count, because filled slots
        // may have gaps between them.
        for (size_t i = 0; i < map->alloc; i++) {
            if (zy_map_slot_is_filled(map, i)) {
                zy_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    // Probe every interned name; the first (number 2) is __dir__, which takes over if present.
    zy_obj_t obj = args[0];
    // Read once before the loop, so names interned while probing do not extend the search.
    size_t total = QSTR_TOTAL();
    for (size_t q = 2; q < total; q++) {
        zy_obj_t dest[2];
        // The last argument is true here, where getattr and hasattr pass false. It widens what is
        // caught, so that one attribute whose getter raises does not end the whole listing.
        zy_load_method_protected(obj, (qstr)q, dest, true);
        if (dest[0] == ZY_OBJ_NULL) {
            continue;
        }
        if (q == ZY_QSTR___dir__) {
            // Only a __dir__ that comes with its self can be called here. Otherwise it is skipped,
            // does not appear in the list, and the probing goes on.
            if (dest[1] != ZY_OBJ_NULL) {
                // Whatever __dir__ returns is handed back as it is, without sorting or conversion
                // to a list. As it is probed first, nothing has been appended yet.
                return zy_call_method_n_kw(0, 0, dest);
            }
            continue;
        }
        zy_obj_list_append(list, ZY_OBJ_NEW_QSTR(q));
    }
    return list;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_dir_obj, 0, 1, zy_builtin_dir);

// ---- classes ----

static bool is_subclass_of(zy_obj_t cls, zy_obj_t classinfo) {
    // The runtime answers with a Python bool object; comparing it with the True singleton turns it
    // into a C++ bool.
    return zy_obj_is_subclass(cls, classinfo) == zy_const_true;
}

static zy_obj_t zy_builtin_isinstance(zy_obj_t o, zy_obj_t classinfo) {
    // An instance check is a subclass check on the object's type, so isinstance and issubclass
    // share the same rules for classinfo.
    return zy_obj_new_bool(is_subclass_of(ZY_OBJ_FROM_PTR(zy_obj_get_type(o)), classinfo));
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_builtin_isinstance_obj, zy_builtin_isinstance);

static zy_obj_t zy_builtin_issubclass(zy_obj_t cls, zy_obj_t classinfo) {
    // Tested before the shared helper, so a first argument that is not a class gets its own
    // message.
    if (!zy_obj_is_exact_type(cls, &zy_type_type)) {
        zy_raise_TypeError(ZY_MSG(issubclass_arg1_must_be_class));
    }
    return zy_obj_new_bool(is_subclass_of(cls, classinfo));
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_builtin_issubclass_obj, zy_builtin_issubclass);

// ---- min and max ----

static zy_obj_t min_max(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs, zy_binary_op_t op) {
    zy_map_elem_t *key_elem = zy_map_lookup(kwargs, ZY_OBJ_NEW_QSTR(ZY_QSTR_key), ZY_MAP_LOOKUP);
    zy_map_elem_t *default_elem =
        zy_map_lookup(kwargs, ZY_OBJ_NEW_QSTR(ZY_QSTR_default), ZY_MAP_LOOKUP);
    // Counting spots unknown keywords without looking at their names. For max(a, key=f, x=1) two
    // are used and one is known, so the call raises TypeError.
    size_t n_known = (key_elem != nullptr) + (default_elem != nullptr);
    if (kwargs->used > n_known) {
        zy_raise_TypeError(ZY_MSG(extra_keyword_args));
    }
    // key=None means the same as no key at all.
    zy_obj_t key_fn = key_elem == nullptr ? zy_const_none : key_elem->value;
    zy_obj_t best = ZY_OBJ_NULL, best_key = ZY_OBJ_NULL;
    // Keeps the best item together with its key, so the key function runs once per item. The
    // comparison is strict, which means the earliest of equal items stays: max(3, 3.0) returns 3.
    auto consider = [&](zy_obj_t item) {
        zy_obj_t k = key_fn == zy_const_none ? item : zy_call_function_1(key_fn, item);
        // The null test has to come first: for the first item there is no best_key yet, and a null
        // must not reach the operator.
        if (best == ZY_OBJ_NULL || zy_binary_op(op, k, best_key) == zy_const_true) {
            best = item;
            best_key = k;
        }
    };
    // One positional argument is an iterable to search; with two or more, the arguments themselves
    // are the candidates. Zero cannot occur, as the registrations of min and max require one.
    if (n_args == 1) {
        zy_obj_iter_buf_t iter_buf;
        zy_obj_t iter = zy_getiter(args[0], &iter_buf);
        zy_obj_t item;
        while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
            consider(item);
        }
        if (best == ZY_OBJ_NULL) {
            // Tests whether the keyword was given and not its value, so default=None makes an
            // empty iterable return None instead of raising ValueError. The key function is not
            // applied to the default.
            if (default_elem != nullptr) {
                return default_elem->value;
            }
            zy_raise_ValueError(ZY_MSG(arg_is_empty_sequence));
        }
        return best;
    }
    for (size_t i = 0; i < n_args; i++) {
        consider(args[i]);
    }
    return best;
}

static zy_obj_t zy_builtin_max(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    return min_max(n_args, args, kwargs, ZY_BINARY_OP_MORE);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(zy_builtin_max_obj, 1, zy_builtin_max);

static zy_obj_t zy_builtin_min(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    return min_max(n_args, args, kwargs, ZY_BINARY_OP_LESS);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(zy_builtin_min_obj, 1, zy_builtin_min);

// ---- numbers ----

static zy_obj_t zy_builtin_pow(size_t n_args, const zy_obj_t *args) {
    // An explicit None as modulus counts as absent, so pow(a, b, None) takes the ordinary power
    // operator. The modular form goes to a separate integer routine.
    if (n_args == 3 && args[2] != zy_const_none) {
        return zy_obj_int_pow3(args[0], args[1], args[2]);
    }
    return zy_binary_op(ZY_BINARY_OP_POWER, args[0], args[1]);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_pow_obj, 2, 3, zy_builtin_pow);

static zy_obj_t zy_builtin_round(size_t n_args, const zy_obj_t *args) {
    zy_obj_t x = args[0];
    if (zy_obj_is_int(x)) {
        if (n_args == 1) {
            return x;
        }
        zy_int_t n = zy_obj_get_int(args[1]);
        // An integer has no digits after the point, so there is nothing to round away.
        if (n >= 0) {
            return x;
        }
        // For negative n the value is rounded to a multiple of 10 ** -n, through runtime operators
        // and not C arithmetic, so large integers work. round(1260, -2) uses mult 100 and half 50,
        // finds r 60, down 1200 and up 1300, and returns 1300.
        zy_obj_t mult =
            zy_binary_op(ZY_BINARY_OP_POWER, ZY_OBJ_NEW_SMALL_INT(10), zy_obj_new_int(-n));
        zy_obj_t half = zy_binary_op(ZY_BINARY_OP_FLOOR_DIVIDE, mult, ZY_OBJ_NEW_SMALL_INT(2));
        // Python's modulo is never negative for a positive mult, so down lies at or below x for
        // negative numbers too. round(-1260, -2) has r 40 and down -1300, and returns -1300.
        zy_obj_t r = zy_binary_op(ZY_BINARY_OP_MODULO, x, mult);
        zy_obj_t down = zy_binary_op(ZY_BINARY_OP_SUBTRACT, x, r);
        zy_obj_t up = zy_binary_op(ZY_BINARY_OP_ADD, down, mult);
        if (zy_binary_op(ZY_BINARY_OP_LESS, r, half) == zy_const_true) {
            return down;
        }
        if (zy_binary_op(ZY_BINARY_OP_MORE, r, half) == zy_const_true) {
            return up;
        }
        // A tie goes to the even multiple.
        zy_obj_t q = zy_binary_op(ZY_BINARY_OP_FLOOR_DIVIDE, x, mult);
        zy_obj_t odd = zy_binary_op(ZY_BINARY_OP_AND, q, ZY_OBJ_NEW_SMALL_INT(1));
        return odd == ZY_OBJ_NEW_SMALL_INT(0) ? down : up;
    }
    zy_float_t f = zy_obj_get_float(x);
    // Without a digit count the result is an int; with one it stays a float, even for 0:
    // round(2.5) is 2 and round(2.5, 0) is 2.0.
    if (n_args == 1 || args[1] == zy_const_none) {
        return zy_obj_new_int_from_float(nearbyintf(f)); // default rounding: ties to even
    }
    zy_int_t n = zy_obj_get_int(args[1]);
    // Scale, round, scale back. round(2.25, 1) becomes 22.5, goes to the even 22 and ends as 2.2.
    zy_float_t p = powf(10.0f, (zy_float_t)n);
    return zy_obj_new_float(nearbyintf(f * p) / p);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_round_obj, 1, 2, zy_builtin_round);

static zy_obj_t zy_builtin_sum(size_t n_args, const zy_obj_t *args) {
    // The start value also is the result for an empty iterable.
    zy_obj_t value = n_args == 2 ? args[1] : ZY_OBJ_NEW_SMALL_INT(0);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(args[0], &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        // Plain addition and not the in-place form, so a list given as start value is not changed.
        // The running total is always the left operand.
        value = zy_binary_op(ZY_BINARY_OP_ADD, value, item);
    }
    return value;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_sum_obj, 1, 2, zy_builtin_sum);

// ---- sorted ----

static zy_obj_t zy_builtin_sorted(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    // The registration sets only a minimum of one positional argument, so the upper limit is
    // checked here.
    if (n_args > 1) {
        zy_raise_TypeError(ZY_MSG(sorted_one_positional));
    }
    // The items are collected in a new list, so the argument stays as it was even when it is a
    // list itself.
    zy_obj_t list = zy_obj_new_list(0, nullptr);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(args[0], &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        zy_obj_list_append(list, item);
    }
    // list.sort with the same keywords: (sort, list, key/value pairs...).
    size_t n_kw = kwargs->used;
    // Two slots for the method and its self, then room for two keyword pairs. The check below has
    // to come before the copying loop, since a third pair would run past the end.
    zy_obj_t call[2 + 2 * 2];
    if (n_kw > 2) {
        zy_raise_TypeError(ZY_MSG(extra_keyword_args));
    }
    zy_load_method(list, ZY_QSTR_sort, call);
    size_t k = 2;
    // Keyword names are not examined here; they go to sort as given. For sorted(x, reverse=True)
    // call[2] is the name reverse, call[3] is True and n_kw is 1.
    for (size_t i = 0; i < kwargs->alloc; i++) {
        if (zy_map_slot_is_filled(kwargs, i)) {
            call[k++] = kwargs->table[i].key;
            call[k++] = kwargs->table[i].value;
        }
    }
    // Sorts in place, so the method's own result is dropped and the list is returned.
    zy_call_method_n_kw(0, n_kw, call);
    return list;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(zy_builtin_sorted_obj, 1, zy_builtin_sorted);

// ---- print ----

// Output to an object given as print(file=...): its write method receives each piece as str.
struct file_printer_t {
    // Laid out as a ready call: the method and its self, loaded once by print, then the one
    // argument that changes with each piece.
    zy_obj_t write[3];
};

static void file_print_strn(void *data, const char *str, size_t len) {
    file_printer_t *p = static_cast<file_printer_t *>(data);
    // Only the argument slot is replaced, so the same array serves for repeated calls. What write
    // returns is ignored, and an exception from it passes out through print.
    p->write[2] = zy_obj_new_str(str, len);
    zy_call_method_n_kw(1, 0, p->write);
}

static zy_obj_t zy_builtin_print(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    // These indexes have to stay in the order of the allowed table, since vals is filled by
    // position.
    enum { ARG_sep, ARG_end, ARG_file, ARG_flush };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_sep, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR__space_)}},
        {ZY_QSTR_end, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR__0x0a_)}},
        {ZY_QSTR_file, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_flush, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    // Zero positional arguments are passed on purpose: the objects to print stay in args, and only
    // the keywords are parsed here.
    zy_arg_parse_all(0, nullptr, kwargs, ZY_ARRAY_SIZE(allowed), allowed, vals);
    size_t sep_len, end_len;
    zy_obj_t sep = vals[ARG_sep].u_obj, end = vals[ARG_end].u_obj;
    // Both str and bytes are accepted as separator and as end; for anything else the validator is
    // called to raise the error.
    if (!zy_obj_is_str_or_bytes(sep)) {
        zy_arg_validate_type_string(sep, ZY_QSTR_sep);
    }
    if (!zy_obj_is_str_or_bytes(end)) {
        zy_arg_validate_type_string(end, ZY_QSTR_end);
    }
    const char *sep_data = zy_obj_str_get_data(sep, &sep_len);
    const char *end_data = zy_obj_str_get_data(end, &end_len);

    const zy_print_t *print = &zy_sys_stdout_print;
    file_printer_t fp;
    // Points at fp, which is filled in only when a file was given. Both live in this frame and are
    // used only until print returns.
    zy_print_t file_print = {&fp, file_print_strn};
    zy_obj_t file = vals[ARG_file].u_obj;
    if (file != zy_const_none) {
        // Checked before anything is written.
        zy_load_method_maybe(file, ZY_QSTR_write, fp.write);
        // An object without a write method is refused with an OSError, while nothing has been
        // output yet.
        if (fp.write[0] == ZY_OBJ_NULL) {
            zy_raise_OSError(ZY_EOPNOTSUPP);
        }
        print = &file_print;
    }
    for (size_t i = 0; i < n_args; i++) {
        // The separator goes between items only. With no items at all, just the end string is
        // written.
        if (i > 0) {
            zy_print_strn(print, sep_data, sep_len, 0, 0, 0);
        }
        zy_obj_print_helper(print, args[i], PRINT_STR);
    }
    zy_print_strn(print, end_data, end_len, 0, 0, 0);
    // Flushing concerns only an explicit file; for standard output the flag is accepted without
    // effect. A file that has no flush method is passed over silently.
    if (vals[ARG_flush].u_bool && file != zy_const_none) {
        zy_obj_t flush[2];
        zy_load_method_maybe(file, ZY_QSTR_flush, flush);
        if (flush[0] != ZY_OBJ_NULL) {
            zy_call_method_n_kw(0, 0, flush);
        }
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(zy_builtin_print_obj, 0, zy_builtin_print);

// ---- input ----

// The console's line editor; absent in builds without the console (then input ends at once).
int readline(vstr_t *line, const char *prompt) __attribute__((weak));

static zy_obj_t zy_builtin_input(size_t n_args, const zy_obj_t *args) {
    if (n_args == 1) {
        // The prompt may be any object, so it is printed here in str form and the line editor gets
        // an empty prompt.
        zy_obj_print_helper(&zy_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    // The weak symbol has a null address when nothing defines it; the code 4 then stands for end
    // of input.
    int ret = readline != nullptr ? readline(&line, "") : 4;
    if (ret == 3) {
        nlr_raise(zy_obj_new_exception(&zy_type_KeyboardInterrupt));
    }
    // End of input raises only when nothing was typed. If characters are already in the buffer,
    // they are returned as the line.
    if (ret == 4 && line.len == 0) {
        nlr_raise(zy_obj_new_exception(&zy_type_EOFError));
    }
    // The console delivers raw bytes, while a str has to hold valid UTF-8, so the line is checked
    // before the string is made.
    if (!unicode_encoding_check(ZY_ENCODING_UTF8, reinterpret_cast<const uint8_t *>(line.buf),
                                line.len)) {
        zy_raise_msg(&zy_type_UnicodeError, nullptr);
    }
    zy_obj_t s = zy_obj_new_str(line.buf, line.len);
    vstr_clear(&line);
    return s;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_input_obj, 0, 1, zy_builtin_input);

// ---- help ----

// Names of the built-in modules, for help("modules"); in builtinmodules.cpp.
size_t zy_builtin_module_names(qstr *out, size_t max);

static void help_print_modules() {
    qstr names[64];
    // The array size goes along as the limit. The sorting and printing below index names up to n,
    // so n must not exceed it.
    size_t n = zy_builtin_module_names(names, ZY_ARRAY_SIZE(names));
    // Sort by text (insertion sort: the table is small).
    for (size_t i = 1; i < n; i++) {
        // The part before i is already sorted. Larger names move up by one until the place for q
        // is free; the order is by byte value, so capitals come before small letters.
        qstr q = names[i];
        size_t j = i;
        while (j > 0 && strcmp(qstr_str(names[j - 1]), qstr_str(q)) > 0) {
            names[j] = names[j - 1];
            j--;
        }
        names[j] = q;
    }
    const zy_print_t *print = &zy_sys_stdout_print;
    // Rounded up, as the names run down the columns and not across. Ten names make 3 rows: row 0
    // shows indexes 0, 3, 6 and 9, and row 1 shows 1, 4 and 7. With no names only the footer
    // appears.
    size_t rows = (n + 3) / 4;
    for (size_t r = 0; r < rows; r++) {
        size_t col = 0;
        for (size_t c = 0; c < 4; c++) {
            size_t idx = r + c * rows;
            if (idx >= n) {
                break;
            }
            const char *s = qstr_str(names[idx]);
            zy_print_str(print, s);
            col += strlen(s);
            // True when no further name follows in this row, so that no padding is left at the end
            // of a line.
            bool last = c == 3 || r + (c + 1) * rows >= n;
            if (!last) {
                // Pad to the next 18-character stop, at least one space.
                do {
                    // Runs at least once, so a name that ends exactly on a stop still gets
                    // separated: 18 characters are padded to 36, while 6 are padded to 18.
                    zy_print_str(print, " ");
                    col++;
                } while (col % 18 != 0);
            }
        }
        zy_print_str(print, "\n");
    }
    zy_cprintf(print, ZY_MSG(help_modules_footer));
}

// Lists the filled slots in table order, one per line, with name and value in str form. help uses
// it both for a module's globals and for a type's dictionary.
static void help_print_map(const zy_map_t *map) {
    const zy_print_t *print = &zy_sys_stdout_print;
    for (size_t i = 0; i < map->alloc; i++) {
        if (zy_map_slot_is_filled(map, i)) {
            zy_print_str(print, "  ");
            zy_obj_print_helper(print, map->table[i].key, PRINT_STR);
            zy_print_str(print, " -- ");
            zy_obj_print_helper(print, map->table[i].value, PRINT_STR);
            zy_print_str(print, "\n");
        }
    }
}

static zy_obj_t zy_builtin_help(size_t n_args, const zy_obj_t *args) {
    const zy_print_t *print = &zy_sys_stdout_print;
    if (n_args == 0) {
        zy_cprintf(print, ZY_MSG(help_welcome_s), ZARNIC_VERSION_STRING);
        return zy_const_none;
    }
    zy_obj_t obj = args[0];
    if (zy_obj_is_str(obj)) {
        size_t len;
        const char *s = zy_obj_str_get_data(obj, &len);
        // The length is compared first, which keeps memcmp within the string. Any other string
        // falls through and is described like an ordinary object.
        if (len == 7 && memcmp(s, "modules", 7) == 0) {
            help_print_modules();
            return zy_const_none;
        }
    }
    zy_cprintf(print, ZY_MSG(help_object));
    zy_obj_print_helper(print, obj, PRINT_STR);
    zy_cprintf(print, ZY_MSG(help_is_of_type_q), (qstr)zy_obj_get_type_qstr(obj));
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    // A module is described by its own globals; the names of the module type would be the same for
    // every module.
    if (type == &zy_type_module) {
        help_print_map(&ZY_OBJ_TO_PTR<zy_obj_module_t>(obj)->globals->map);
        return zy_const_none;
    }
    // When the argument is itself a class, its own members are listed and not those of type. For
    // an instance, the members of its type are shown.
    if (type == &zy_type_type) {
        type = ZY_OBJ_TO_PTR<zy_obj_type_t>(obj);
    }
    // Not every type has a dictionary; without one the output ends after the type line. Only this
    // type's own entries are listed, not those of its bases.
    if (ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        help_print_map(&ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_builtin_help_obj, 0, 1, zy_builtin_help);

// ---- the module table ----

// Types that are not in this build yet (enumerate, filter, frozenset, map,
// property, range, reversed, set, slice, super, zip) join the table
// at their place in the order when they are added.
static const zy_rom_map_elem_t zy_module_builtins_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_builtins)},
    {ZY_ROM_QSTR(ZY_QSTR___build_class__), ZY_ROM_PTR(&zy_builtin___build_class___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___import__), ZY_ROM_PTR(&zy_builtin___import___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___repl_print__), ZY_ROM_PTR(&zy_builtin___repl_print___obj)},

    {ZY_ROM_QSTR(ZY_QSTR_bool), ZY_ROM_PTR(&zy_type_bool)},
    {ZY_ROM_QSTR(ZY_QSTR_bytearray), ZY_ROM_PTR(&zy_type_bytearray)},
    {ZY_ROM_QSTR(ZY_QSTR_bytes), ZY_ROM_PTR(&zy_type_bytes)},
    {ZY_ROM_QSTR(ZY_QSTR_complex), ZY_ROM_PTR(&zy_type_complex)},
    {ZY_ROM_QSTR(ZY_QSTR_dict), ZY_ROM_PTR(&zy_type_dict)},
    {ZY_ROM_QSTR(ZY_QSTR_enumerate), ZY_ROM_PTR(&zy_type_enumerate)},
    {ZY_ROM_QSTR(ZY_QSTR_filter), ZY_ROM_PTR(&zy_type_filter)},
    {ZY_ROM_QSTR(ZY_QSTR_float), ZY_ROM_PTR(&zy_type_float)},
    {ZY_ROM_QSTR(ZY_QSTR_frozenset), ZY_ROM_PTR(&zy_type_frozenset)},
    {ZY_ROM_QSTR(ZY_QSTR_int), ZY_ROM_PTR(&zy_type_int)},
    {ZY_ROM_QSTR(ZY_QSTR_list), ZY_ROM_PTR(&zy_type_list)},
    {ZY_ROM_QSTR(ZY_QSTR_map), ZY_ROM_PTR(&zy_type_map)},
    {ZY_ROM_QSTR(ZY_QSTR_memoryview), ZY_ROM_PTR(&zy_type_memoryview)},
    {ZY_ROM_QSTR(ZY_QSTR_object), ZY_ROM_PTR(&zy_type_object)},
    {ZY_ROM_QSTR(ZY_QSTR_range), ZY_ROM_PTR(&zy_type_range)},
    {ZY_ROM_QSTR(ZY_QSTR_reversed), ZY_ROM_PTR(&zy_type_reversed)},
    {ZY_ROM_QSTR(ZY_QSTR_set), ZY_ROM_PTR(&zy_type_set)},
    {ZY_ROM_QSTR(ZY_QSTR_slice), ZY_ROM_PTR(&zy_type_slice)},
    {ZY_ROM_QSTR(ZY_QSTR_str), ZY_ROM_PTR(&zy_type_str)},
    {ZY_ROM_QSTR(ZY_QSTR_tuple), ZY_ROM_PTR(&zy_type_tuple)},
    {ZY_ROM_QSTR(ZY_QSTR_type), ZY_ROM_PTR(&zy_type_type)},
    {ZY_ROM_QSTR(ZY_QSTR_zip), ZY_ROM_PTR(&zy_type_zip)},
    {ZY_ROM_QSTR(ZY_QSTR_classmethod), ZY_ROM_PTR(&zy_type_classmethod)},
    {ZY_ROM_QSTR(ZY_QSTR_staticmethod), ZY_ROM_PTR(&zy_type_staticmethod)},
    {ZY_ROM_QSTR(ZY_QSTR_property), ZY_ROM_PTR(&zy_type_property)},
    {ZY_ROM_QSTR(ZY_QSTR_super), ZY_ROM_PTR(&zy_type_super)},

    {ZY_ROM_QSTR(ZY_QSTR_Ellipsis), ZY_ROM_PTR(&zy_const_ellipsis_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_NotImplemented), ZY_ROM_PTR(&zy_const_notimplemented_obj)},

    {ZY_ROM_QSTR(ZY_QSTR_abs), ZY_ROM_PTR(&zy_builtin_abs_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_all), ZY_ROM_PTR(&zy_builtin_all_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_any), ZY_ROM_PTR(&zy_builtin_any_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_bin), ZY_ROM_PTR(&zy_builtin_bin_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_callable), ZY_ROM_PTR(&zy_builtin_callable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_compile), ZY_ROM_PTR(&zy_builtin_compile_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_chr), ZY_ROM_PTR(&zy_builtin_chr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_delattr), ZY_ROM_PTR(&zy_builtin_delattr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_dir), ZY_ROM_PTR(&zy_builtin_dir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_divmod), ZY_ROM_PTR(&zy_builtin_divmod_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_eval), ZY_ROM_PTR(&zy_builtin_eval_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_exec), ZY_ROM_PTR(&zy_builtin_exec_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getattr), ZY_ROM_PTR(&zy_builtin_getattr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_setattr), ZY_ROM_PTR(&zy_builtin_setattr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_globals), ZY_ROM_PTR(&zy_builtin_globals_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_hasattr), ZY_ROM_PTR(&zy_builtin_hasattr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_hash), ZY_ROM_PTR(&zy_builtin_hash_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_help), ZY_ROM_PTR(&zy_builtin_help_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_hex), ZY_ROM_PTR(&zy_builtin_hex_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_id), ZY_ROM_PTR(&zy_builtin_id_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_input), ZY_ROM_PTR(&zy_builtin_input_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isinstance), ZY_ROM_PTR(&zy_builtin_isinstance_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_issubclass), ZY_ROM_PTR(&zy_builtin_issubclass_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_iter), ZY_ROM_PTR(&zy_builtin_iter_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_len), ZY_ROM_PTR(&zy_builtin_len_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_locals), ZY_ROM_PTR(&zy_builtin_locals_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_max), ZY_ROM_PTR(&zy_builtin_max_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_min), ZY_ROM_PTR(&zy_builtin_min_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_next), ZY_ROM_PTR(&zy_builtin_next_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_oct), ZY_ROM_PTR(&zy_builtin_oct_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_open), ZY_ROM_PTR(&zy_vfs_open_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ord), ZY_ROM_PTR(&zy_builtin_ord_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pow), ZY_ROM_PTR(&zy_builtin_pow_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_print), ZY_ROM_PTR(&zy_builtin_print_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_repr), ZY_ROM_PTR(&zy_builtin_repr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_round), ZY_ROM_PTR(&zy_builtin_round_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sorted), ZY_ROM_PTR(&zy_builtin_sorted_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sum), ZY_ROM_PTR(&zy_builtin_sum_obj)},

#define ZY_BUILTIN_EXC_ENTRY(name) {ZY_ROM_QSTR(ZY_QSTR_##name), ZY_ROM_PTR(&zy_type_##name)},
    ZY_BUILTIN_EXC_ENTRY(BaseException) ZY_BUILTIN_EXC_ENTRY(ArithmeticError) ZY_BUILTIN_EXC_ENTRY(
        AssertionError) ZY_BUILTIN_EXC_ENTRY(AttributeError) ZY_BUILTIN_EXC_ENTRY(EOFError)
        ZY_BUILTIN_EXC_ENTRY(Exception) ZY_BUILTIN_EXC_ENTRY(GeneratorExit) ZY_BUILTIN_EXC_ENTRY(
            ImportError) ZY_BUILTIN_EXC_ENTRY(IndentationError) ZY_BUILTIN_EXC_ENTRY(IndexError)
            ZY_BUILTIN_EXC_ENTRY(KeyboardInterrupt) ZY_BUILTIN_EXC_ENTRY(ReloadException)
                ZY_BUILTIN_EXC_ENTRY(KeyError) ZY_BUILTIN_EXC_ENTRY(LookupError)
                    ZY_BUILTIN_EXC_ENTRY(MemoryError) ZY_BUILTIN_EXC_ENTRY(NameError)
                        ZY_BUILTIN_EXC_ENTRY(NotImplementedError) ZY_BUILTIN_EXC_ENTRY(OSError)
                            ZY_BUILTIN_EXC_ENTRY(TimeoutError) ZY_BUILTIN_EXC_ENTRY(ConnectionError)
                                ZY_BUILTIN_EXC_ENTRY(BrokenPipeError) ZY_BUILTIN_EXC_ENTRY(
                                    OverflowError) ZY_BUILTIN_EXC_ENTRY(RuntimeError)
                                    ZY_BUILTIN_EXC_ENTRY(StopAsyncIteration) ZY_BUILTIN_EXC_ENTRY(
                                        StopIteration) ZY_BUILTIN_EXC_ENTRY(SyntaxError)
                                        ZY_BUILTIN_EXC_ENTRY(SystemExit)
                                            ZY_BUILTIN_EXC_ENTRY(TypeError)
                                                ZY_BUILTIN_EXC_ENTRY(UnicodeError)
                                                    ZY_BUILTIN_EXC_ENTRY(ValueError)
                                                        ZY_BUILTIN_EXC_ENTRY(ZeroDivisionError)
                                                            ZY_BUILTIN_EXC_ENTRY(Warning)
                                                                ZY_BUILTIN_EXC_ENTRY(FutureWarning)
#undef ZY_BUILTIN_EXC_ENTRY
};

// Wraps the table as a constant dictionary. It takes no new entries at run time, which is why the
// store of `_` in __repl_print__ ends up elsewhere.
ZY_DEFINE_CONST_DICT(zy_module_builtins_globals, zy_module_builtins_globals_table);
