// The re module: compiled patterns (type `re`) and match objects (type `match`) over the byte
// program engine of extmod/re_prog.
//
// A pattern is compiled twice: once to learn the size of its program, then into an object
// allocated with exactly that room. A match object keeps the subject alive and holds pointers
// into its data, two per group (null for a group that did not take part). Offsets reported to
// Python are byte offsets for a bytes subject and character indexes for a str subject.

#include "extmod/re_prog.h"
#include "py/mpprint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

namespace {

struct zy_obj_re_t {
    zy_obj_base_t base;
    re_prog_t prog;
};

struct zy_obj_match_t {
    zy_obj_base_t base;
    int num_matches; // groups + 1 (group 0 is the whole match)
    zy_obj_t str;    // the subject
    const uint8_t *caps[];
};

extern const zy_obj_type_t re_type;
extern const zy_obj_type_t match_type;

// ---- subjects ----

struct subject_t {
    re_subject_t s;
    const uint8_t *data; // start of the subject's data
    const zy_obj_type_t *type;
};

void subject_init(subject_t *subj, zy_obj_t str) {
    size_t len;
    subj->data = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(str, &len));
    subj->type = zy_obj_get_type(str);
    subj->s.begin_line = subj->data;
    subj->s.begin = subj->data;
    subj->s.end = subj->data + len;
    subj->s.text = subj->type == &zy_type_str;
}

// The position of character (or byte) index i of the subject, i already clamped to 0..length.
const uint8_t *subject_ptr(const subject_t *subj, zy_int_t i) {
    const uint8_t *p = subj->data;
    if (!subj->s.text) {
        return p + i;
    }
    for (; i > 0 && p < subj->s.end; i--) {
        p = utf8_next_char(p);
    }
    return p;
}

// Length of the subject in its own units (characters for str).
zy_int_t subject_length(const subject_t *subj) {
    size_t bytes = (size_t)(subj->s.end - subj->data);
    return (zy_int_t)(subj->s.text ? utf8_charlen(subj->data, bytes) : bytes);
}

zy_obj_t subject_piece(const subject_t *subj, const uint8_t *from, const uint8_t *to) {
    return zy_obj_new_str_copy(subj->type, from, (size_t)(to - from));
}

// ---- compiling ----

zy_obj_t re_compile_pattern(zy_obj_t pattern) {
    size_t len;
    const uint8_t *text = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(pattern, &len));
    int size;
    re_compile_result_t r = re_prog_size(text, len, &size);
    if (r == re_compile_result_t::OK) {
        zy_obj_re_t *o = zy_obj_malloc_var<zy_obj_re_t, uint8_t>((size_t)size, &re_type);
        r = re_prog_compile(text, len, &o->prog);
        if (r == re_compile_result_t::OK) {
            return ZY_OBJ_FROM_PTR(o);
        }
    }
    if (r == re_compile_result_t::UNMATCHED_END) {
        zy_raise_ValueError(ZY_MSG(re_unmatched_paren));
    }
    zy_raise_ValueError(ZY_MSG(re_bad_pattern));
}

zy_obj_re_t *re_self(zy_obj_t obj) {
    if (zy_obj_is_type(obj, &re_type)) {
        return ZY_OBJ_TO_PTR<zy_obj_re_t>(obj);
    }
    return ZY_OBJ_TO_PTR<zy_obj_re_t>(re_compile_pattern(obj));
}

zy_obj_t re_compile(size_t n_args, const zy_obj_t *args) {
    (void)n_args; // flags are accepted and ignored
    return re_compile_pattern(args[0]);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_compile_obj, 1, 2, re_compile);

// ---- match objects ----

zy_obj_match_t *match_new(int num_matches, zy_obj_t str) {
    zy_obj_match_t *m =
        zy_obj_malloc_var<zy_obj_match_t, const uint8_t *>(2 * (size_t)num_matches, &match_type);
    m->num_matches = num_matches;
    m->str = str;
    for (int i = 0; i < 2 * num_matches; i++) {
        m->caps[i] = nullptr;
    }
    return m;
}

// The search or anchored match of re.match/re.search and the methods of the same names:
// args are (pattern or regex, string[, pos[, endpos]]), where pos and endpos count only for a
// compiled regex (the module-level functions take flags there, which are ignored).
zy_obj_t re_exec(bool anchored, size_t n_args, const zy_obj_t *args) {
    bool is_regex = zy_obj_is_type(args[0], &re_type);
    zy_obj_re_t *self = re_self(args[0]);
    subject_t subj;
    subject_init(&subj, args[1]);
    if (is_regex && n_args > 2) {
        zy_int_t length = subject_length(&subj);
        zy_int_t pos = zy_obj_get_int(args[2]);
        pos = pos < 0 ? 0 : pos > length ? length : pos;
        zy_int_t endpos = length;
        if (n_args > 3) {
            endpos = zy_obj_get_int(args[3]);
            endpos = endpos < pos ? pos : endpos > length ? length : endpos;
        }
        subj.s.begin = subject_ptr(&subj, pos);
        subj.s.end = subject_ptr(&subj, endpos);
    }
    // A pattern given as a string was compiled just now, and the program is used through a
    // pointer into the object, which the collector does not take for a reference to it.
    volatile zy_obj_t keep = ZY_OBJ_FROM_PTR(self);
    (void)keep;
    zy_obj_match_t *m = match_new(self->prog.sub + 1, args[1]);
    bool ok = re_prog_exec(&self->prog, anchored ? RE_PROG_MATCH_START : 0, &subj.s, m->caps,
                           2 * m->num_matches);
    if (!ok) {
        m_free(m);
        return zy_const_none;
    }
    return ZY_OBJ_FROM_PTR(m);
}

zy_obj_t re_match(size_t n_args, const zy_obj_t *args) {
    return re_exec(true, n_args, args);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_obj, 2, 4, re_match);

zy_obj_t re_search(size_t n_args, const zy_obj_t *args) {
    return re_exec(false, n_args, args);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_search_obj, 2, 4, re_search);

zy_obj_match_t *match_self(zy_obj_t obj) {
    return ZY_OBJ_TO_PTR<zy_obj_match_t>(obj);
}

int match_group_index(const zy_obj_match_t *m, zy_obj_t n_in) {
    zy_int_t n = zy_obj_get_int(n_in);
    if (n < 0 || n >= m->num_matches) {
        zy_raise_IndexError(ZY_MSG(re_no_such_group));
    }
    return (int)n;
}

zy_obj_t match_group_text(const zy_obj_match_t *m, int n) {
    const uint8_t *from = m->caps[2 * n];
    const uint8_t *to = m->caps[2 * n + 1];
    if (from == nullptr || to == nullptr) {
        return zy_const_none; // the group did not take part
    }
    return zy_obj_new_str_copy(zy_obj_get_type(m->str), from, (size_t)(to - from));
}

zy_obj_t match_group(size_t n_args, const zy_obj_t *args) {
    const zy_obj_match_t *m = match_self(args[0]);
    int n = n_args > 1 ? match_group_index(m, args[1]) : 0;
    return match_group_text(m, n);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_group_obj, 1, 2, match_group);

zy_obj_t match_groups(zy_obj_t self_in) {
    const zy_obj_match_t *m = match_self(self_in);
    if (m->num_matches <= 1) {
        return zy_const_empty_tuple;
    }
    zy_obj_t tuple = zy_obj_new_tuple((size_t)m->num_matches - 1, nullptr);
    zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(tuple);
    for (int i = 1; i < m->num_matches; i++) {
        t->items[i - 1] = zy_const_none; // every slot holds an object before the next allocation
    }
    for (int i = 1; i < m->num_matches; i++) {
        t->items[i - 1] = match_group_text(m, i);
    }
    return tuple;
}
ZY_DEFINE_CONST_FUN_OBJ_1(match_groups_obj, match_groups);

// Start and end offsets of group n in the subject's units, or -1 for both when it did not
// take part.
void match_span_of(const zy_obj_match_t *m, size_t n_args, const zy_obj_t *args, zy_obj_t out[2]) {
    int n = n_args > 1 ? match_group_index(m, args[1]) : 0;
    const uint8_t *from = m->caps[2 * n];
    const uint8_t *to = m->caps[2 * n + 1];
    if (from == nullptr || to == nullptr) {
        out[0] = out[1] = ZY_OBJ_NEW_SMALL_INT(-1);
        return;
    }
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(m->str, &len));
    if (zy_obj_is_str(m->str)) {
        out[0] = ZY_OBJ_NEW_SMALL_INT((zy_int_t)utf8_ptr_to_index(data, from));
        out[1] = ZY_OBJ_NEW_SMALL_INT((zy_int_t)utf8_ptr_to_index(data, to));
    } else {
        out[0] = ZY_OBJ_NEW_SMALL_INT(from - data);
        out[1] = ZY_OBJ_NEW_SMALL_INT(to - data);
    }
}

zy_obj_t match_span(size_t n_args, const zy_obj_t *args) {
    zy_obj_t span[2];
    match_span_of(match_self(args[0]), n_args, args, span);
    return zy_obj_new_tuple(2, span);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_span_obj, 1, 2, match_span);

zy_obj_t match_start(size_t n_args, const zy_obj_t *args) {
    zy_obj_t span[2];
    match_span_of(match_self(args[0]), n_args, args, span);
    return span[0];
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_start_obj, 1, 2, match_start);

zy_obj_t match_end(size_t n_args, const zy_obj_t *args) {
    zy_obj_t span[2];
    match_span_of(match_self(args[0]), n_args, args, span);
    return span[1];
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_end_obj, 1, 2, match_end);

void match_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<match num=%d>", match_self(self_in)->num_matches);
}

const zy_rom_map_elem_t match_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_group), ZY_ROM_PTR(&match_group_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_groups), ZY_ROM_PTR(&match_groups_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_span), ZY_ROM_PTR(&match_span_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_start), ZY_ROM_PTR(&match_start_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_end), ZY_ROM_PTR(&match_end_obj)},
};
ZY_DEFINE_CONST_DICT(match_locals_dict, match_locals_table);

// ---- split and sub ----

zy_obj_t re_split(size_t n_args, const zy_obj_t *args) {
    zy_obj_re_t *self = ZY_OBJ_TO_PTR<zy_obj_re_t>(args[0]);
    subject_t subj;
    subject_init(&subj, args[1]);
    zy_int_t maxsplit = n_args > 2 ? zy_obj_get_int(args[2]) : 0;
    int n_caps = 2 * (self->prog.sub + 1);
    const uint8_t **caps =
        static_cast<const uint8_t **>(zy_pystack_alloc(sizeof(const uint8_t *) * (size_t)n_caps));
    zy_obj_t result = zy_obj_new_list(0, nullptr);
    for (;;) {
        for (int i = 0; i < n_caps; i++) {
            caps[i] = nullptr;
        }
        if (!re_prog_exec(&self->prog, 0, &subj.s, caps, n_caps) || caps[0] == caps[1]) {
            break;
        }
        zy_obj_list_append(result, subject_piece(&subj, subj.s.begin, caps[0]));
        if (self->prog.sub > 0) {
            zy_raise_NotImplementedError(ZY_MSG(re_split_with_groups));
        }
        subj.s.begin = caps[1];
        if (maxsplit > 0 && --maxsplit == 0) {
            break;
        }
    }
    zy_obj_list_append(result, subject_piece(&subj, subj.s.begin, subj.s.end));
    zy_pystack_free(caps);
    return result;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_split_obj, 2, 3, re_split);

// Appends the replacement text repl for the match m: \N and \g<N> insert group N (nothing when
// it did not take part), \\ a backslash, and a backslash before anything else is dropped.
void sub_expand(vstr_t *out, const char *repl, size_t repl_len, const zy_obj_match_t *m) {
    const char *p = repl;
    const char *end = repl + repl_len;
    while (p < end) {
        char c = *p++;
        if (c != '\\') {
            vstr_add_byte(out, (uint8_t)c);
            continue;
        }
        if (p == end) {
            break;
        }
        const char *digits = p;
        bool bracketed = false;
        if (*p == 'g' && end - p >= 2 && p[1] == '<') {
            digits = p + 2;
            bracketed = true;
        }
        const char *q = digits;
        zy_uint_t n = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            n = n * 10 + (zy_uint_t)(*q - '0');
            if (n > 0xFFFF) {
                n = 0xFFFF; // far beyond any group number; still an IndexError below
            }
            q++;
        }
        bool is_ref = q > digits && (!bracketed || (q < end && *q == '>'));
        if (!is_ref) {
            vstr_add_byte(out, (uint8_t)*p++); // "\\" gives one backslash, "\x" gives "x"
            continue;
        }
        p = bracketed ? q + 1 : q;
        if (n >= (zy_uint_t)m->num_matches) {
            zy_raise_IndexError(ZY_MSG(re_no_such_group));
        }
        const uint8_t *from = m->caps[2 * n];
        const uint8_t *to = m->caps[2 * n + 1];
        if (from != nullptr && to != nullptr) {
            vstr_add_strn(out, reinterpret_cast<const char *>(from), (size_t)(to - from));
        }
    }
}

zy_obj_t re_sub_helper(zy_obj_re_t *self, zy_obj_t repl, zy_obj_t string, zy_int_t count) {
    subject_t subj;
    subject_init(&subj, string);
    bool callable = zy_obj_is_callable(repl);
    if (!callable && zy_obj_is_str(repl) != subj.s.text) {
        bad_implicit_conversion(repl);
    }
    int num_matches = self->prog.sub + 1;
    // The match handed to a callable replacement is a fresh object each time, so the callable
    // may keep it; otherwise one object serves every round.
    zy_obj_match_t *m = match_new(num_matches, string);
    // The compiled pattern (made just now when given as a string), the current match and the
    // text a callable returned are used through pointers into them across allocations, and
    // the collector takes only a pointer to the start of an object for a reference to it: they
    // stay in this frame while in use.
    volatile zy_obj_t keep[3] = {ZY_OBJ_FROM_PTR(self), ZY_OBJ_FROM_PTR(m), ZY_OBJ_NULL};
    (void)keep;
    vstr_t out;
    bool replaced = false;
    for (;;) {
        for (int i = 0; i < 2 * num_matches; i++) {
            m->caps[i] = nullptr;
        }
        if (!re_prog_exec(&self->prog, 0, &subj.s, m->caps, 2 * num_matches) ||
            m->caps[0] == m->caps[1]) {
            break;
        }
        if (!replaced) {
            vstr_init(&out, (size_t)(subj.s.end - subj.data) + 16);
            replaced = true;
        }
        vstr_add_strn(&out, reinterpret_cast<const char *>(subj.s.begin),
                      (size_t)(m->caps[0] - subj.s.begin));
        zy_obj_t text = repl;
        if (callable) {
            text = zy_call_function_1(repl, ZY_OBJ_FROM_PTR(m));
            keep[2] = text;
            if (!zy_obj_is_str_or_bytes(text) || zy_obj_is_str(text) != subj.s.text) {
                bad_implicit_conversion(text);
            }
        }
        size_t text_len;
        const char *text_data = zy_obj_str_get_data(text, &text_len);
        sub_expand(&out, text_data, text_len, m);
        subj.s.begin = m->caps[1];
        if (callable) {
            m = match_new(num_matches, string);
            keep[1] = ZY_OBJ_FROM_PTR(m);
        }
        if (count > 0 && --count == 0) {
            break;
        }
    }
    if (!replaced) {
        return string;
    }
    vstr_add_strn(&out, reinterpret_cast<const char *>(subj.s.begin),
                  (size_t)(subj.s.end - subj.s.begin));
    if (subj.s.text) {
        return zy_obj_new_str_from_vstr(&out);
    }
    return zy_obj_new_bytes_from_vstr(&out);
}

// Method: sub(repl, string[, count[, flags]]).
zy_obj_t re_sub_method(size_t n_args, const zy_obj_t *args) {
    zy_int_t count = n_args > 3 ? zy_obj_get_int(args[3]) : 0;
    return re_sub_helper(ZY_OBJ_TO_PTR<zy_obj_re_t>(args[0]), args[1], args[2], count);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_sub_method_obj, 3, 5, re_sub_method);

// Module: sub(pattern, repl, string[, count[, flags]]).
zy_obj_t re_sub(size_t n_args, const zy_obj_t *args) {
    zy_int_t count = n_args > 3 ? zy_obj_get_int(args[3]) : 0;
    return re_sub_helper(re_self(args[0]), args[1], args[2], count);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_sub_obj, 3, 5, re_sub);

void re_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<re %p>", ZY_OBJ_TO_PTR<void>(self_in));
}

const zy_rom_map_elem_t re_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_match), ZY_ROM_PTR(&re_match_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_search), ZY_ROM_PTR(&re_search_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_split), ZY_ROM_PTR(&re_split_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sub), ZY_ROM_PTR(&re_sub_method_obj)},
};
ZY_DEFINE_CONST_DICT(re_locals_dict, re_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(re_type, ZY_QSTR_re, ZY_TYPE_FLAG_NONE, print, re_print, locals_dict,
                         &re_locals_dict);
ZY_DEFINE_CONST_OBJ_TYPE(match_type, ZY_QSTR_match, ZY_TYPE_FLAG_NONE, print, match_print,
                         locals_dict, &match_locals_dict);

} // namespace

static const zy_rom_map_elem_t re_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_re)},
    {ZY_ROM_QSTR(ZY_QSTR_compile), ZY_ROM_PTR(&re_compile_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_match), ZY_ROM_PTR(&re_match_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_search), ZY_ROM_PTR(&re_search_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sub), ZY_ROM_PTR(&re_sub_obj)},
};
ZY_DEFINE_CONST_DICT(re_module_globals, re_module_globals_table);
extern const zy_obj_module_t zy_module_re;
const zy_obj_module_t zy_module_re = {{&zy_type_module},
                                      const_cast<zy_obj_dict_t *>(&re_module_globals)};
