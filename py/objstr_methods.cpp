// The methods of str, bytes and bytearray. Every body works on the receiver's bytes through
// the _no_check accessor (so bytearray receivers work unchanged), checks its string arguments
// against the receiver's type, and makes results of the receiver's type. Methods return the
// receiver itself whenever the result would be the same text.

#include "py/mpprint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The receiver: its type and bytes, and whether it is a str known to be ASCII (asked for
// only when needed).
struct str_self_t {
    zy_obj_t obj;
    const zy_obj_type_t *type;
    const uint8_t *data;
    size_t len;
    int8_t ascii_state; // -1 not asked yet, else 0 or 1
    const uint8_t *top() const { return data + len; }
    bool is_str() const { return type == &zy_type_str; }
    bool ascii() {
        if (ascii_state < 0) {
            ascii_state = is_str() && str_is_ascii(obj);
        }
        return ascii_state != 0;
    }
    // Characters in [p, q): bytes for ASCII text and for bytes receivers.
    size_t chars(const uint8_t *p, const uint8_t *q) {
        return is_str() && !ascii() ? utf8_charlen(p, (size_t)(q - p)) : (size_t)(q - p);
    }
};

inline __attribute__((always_inline)) str_self_t str_self(zy_obj_t self_in) {
    str_self_t s;
    s.obj = self_in;
    s.type = zy_obj_get_type(self_in);
    s.data = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &s.len));
    s.ascii_state = -1;
    return s;
}

// A string argument that must have the receiver's type (bytes and bytearray as one).
const uint8_t *str_arg(const zy_obj_type_t *self_type, zy_obj_t arg, size_t *len) {
    str_check_arg_type(self_type, arg);
    return reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(arg, len));
}

zy_obj_t str_new(const str_self_t &self, const uint8_t *data, size_t len) {
    return zy_obj_new_str_of_type(self.type, data, len);
}

// A piece of the receiver cut on character boundaries: no UTF-8 check needed.
zy_obj_t str_piece(str_self_t &self, const uint8_t *data, size_t len) {
    return str_new_piece(self.type, data, len, self.ascii());
}

// The empty value of the receiver's type (a fresh one for the mutable bytearray).
zy_obj_t str_empty(const zy_obj_type_t *type) {
    return zy_obj_new_str_of_type(type, reinterpret_cast<const uint8_t *>(""), 0);
}

// One character forward (whole UTF-8 sequences for str) or one byte.
const uint8_t *str_step(bool is_str, const uint8_t *s, const uint8_t *top) {
    ++s;
    if (is_str) {
        while (s < top && UTF8_IS_CONT(*s)) {
            ++s;
        }
    }
    return s;
}

// The start of the character before s.
const uint8_t *str_step_back(bool is_str, const uint8_t *data, const uint8_t *s) {
    --s;
    if (is_str) {
        while (s > data && UTF8_IS_CONT(*s)) {
            --s;
        }
    }
    return s;
}

// The [start, end) range given by optional start/end arguments (None means absent).
const uint8_t *str_range_bound(str_self_t &self, zy_obj_t index) {
    if (!self.is_str()) {
        return str_index_to_ptr(self.type, self.data, self.len, index, true);
    }
    return str_index_to_ptr_ascii(self.data, self.len, index, true, self.ascii());
}

void str_range(str_self_t &self, size_t n_args, const zy_obj_t *args, size_t first,
               const uint8_t **start, const uint8_t **end) {
    *start = self.data;
    *end = self.top();
    if (n_args > first && args[first] != zy_const_none) {
        *start = str_range_bound(self, args[first]);
    }
    if (n_args > first + 1 && args[first + 1] != zy_const_none) {
        *end = str_range_bound(self, args[first + 1]);
    }
}

size_t checked_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

size_t checked_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

} // namespace

// ---- searching ----

static zy_obj_t str_finder(size_t n_args, const zy_obj_t *args, int direction, bool is_index) {
    str_self_t self = str_self(args[0]);
    const uint8_t *needle;
    size_t nlen;
    uint8_t byte;
    if (!self.is_str() &&
        (zy_obj_is_small_int(args[1]) || zy_obj_is_int(args[1]) || zy_obj_is_bool(args[1]))) {
        // A bytes receiver also searches for a single byte given as an int.
        zy_int_t v;
        if (!zy_obj_is_small_int(args[1]) && zy_obj_is_int(args[1])) {
            zy_raise_ValueError(ZY_MSG(byte_must_be_in_range));
        }
        v = zy_obj_get_int(args[1]);
        if (v < 0 || v > 255) {
            zy_raise_ValueError(ZY_MSG(byte_must_be_in_range));
        }
        byte = (uint8_t)v;
        needle = &byte;
        nlen = 1;
    } else {
        needle = str_arg(self.type, args[1], &nlen);
    }
    const uint8_t *start, *end;
    str_range(self, n_args, args, 2, &start, &end);
    const uint8_t *p = nullptr;
    if (end >= start) {
        p = find_subbytes(start, (size_t)(end - start), needle, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            zy_raise_ValueError(ZY_MSG(substring_not_found));
        }
        return ZY_OBJ_NEW_SMALL_INT(-1);
    }
    return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self.chars(self.data, p));
}

static zy_obj_t str_find(size_t n_args, const zy_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
static zy_obj_t str_rfind(size_t n_args, const zy_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
static zy_obj_t str_index(size_t n_args, const zy_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
static zy_obj_t str_rindex(size_t n_args, const zy_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static zy_obj_t str_count(size_t n_args, const zy_obj_t *args) {
    str_self_t self = str_self(args[0]);
    size_t nlen;
    const uint8_t *needle = str_arg(self.type, args[1], &nlen);
    const uint8_t *start, *end;
    str_range(self, n_args, args, 2, &start, &end);
    if (end < start) {
        return ZY_OBJ_NEW_SMALL_INT(0);
    }
    if (nlen == 0) {
        // Every position between characters, both ends included.
        size_t positions = self.chars(start, end);
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)(positions + 1));
    }
    zy_int_t n = 0;
    for (const uint8_t *p = start; (size_t)(end - p) >= nlen;) {
        if (memcmp(p, needle, nlen) == 0) {
            ++n;
            p += nlen;
        } else {
            p = str_step(self.is_str(), p, end);
        }
    }
    return ZY_OBJ_NEW_SMALL_INT(n);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

static zy_obj_t str_starts_ends_with(size_t n_args, const zy_obj_t *args, bool at_end) {
    if (n_args == 2 && zy_obj_is_str(args[0]) && zy_obj_is_str(args[1])) {
        // A str prefix of a whole str, the usual call: the range is the text and the argument
        // has the receiver's type.
        size_t len, plen;
        const char *data = zy_obj_str_get_data_no_check(args[0], &len);
        const char *p = zy_obj_str_get_data_no_check(args[1], &plen);
        if (plen > len) {
            return zy_const_false;
        }
        const char *at = at_end ? data + len - plen : data;
        return zy_obj_new_bool(plen == 0 ||
                               (at[0] == p[0] && memcmp(at + 1, p + 1, plen - 1) == 0));
    }
    str_self_t self = str_self(args[0]);
    const uint8_t *start, *end;
    str_range(self, n_args, args, 2, &start, &end);
    size_t rlen = end > start ? (size_t)(end - start) : 0;
    auto matches = [&](const uint8_t *p, size_t plen) {
        if (plen > rlen) {
            return false;
        }
        return memcmp(at_end ? start + rlen - plen : start, p, plen) == 0;
    };
    if (zy_obj_is_exact_type(args[1], &zy_type_tuple)) {
        const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(args[1]);
        for (size_t i = 0; i < t->len; ++i) {
            size_t plen;
            const uint8_t *p =
                reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(t->items[i], &plen));
            if (matches(p, plen)) {
                return zy_const_true;
            }
        }
        return zy_const_false;
    }
    size_t plen;
    const uint8_t *p = str_arg(self.type, args[1], &plen);
    return zy_obj_new_bool(matches(p, plen));
}

static zy_obj_t str_startswith(size_t n_args, const zy_obj_t *args) {
    return str_starts_ends_with(n_args, args, false);
}
static zy_obj_t str_endswith(size_t n_args, const zy_obj_t *args) {
    return str_starts_ends_with(n_args, args, true);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---- splitting and joining ----

// The fields of a split, one at a time; sepdata null means runs of whitespace. A copy of the
// walk carries on from where the original stands.
struct str_split_walk {
    const uint8_t *p;
    const uint8_t *top;
    const uint8_t *sepdata;
    size_t seplen;
    zy_int_t maxsplit;
    zy_int_t splits;
    bool done;

    str_split_walk(const uint8_t *start, const uint8_t *top_, const uint8_t *sepdata_,
                   size_t seplen_, zy_int_t maxsplit_)
        : p(start), top(top_), sepdata(sepdata_), seplen(seplen_), maxsplit(maxsplit_), splits(0),
          done(false) {
        if (sepdata == nullptr) {
            // Runs of whitespace separate fields; no empty fields at either end.
            skip_space();
        }
    }

    void skip_space() {
        while (p < top && unichar_isspace(*p)) {
            ++p;
        }
    }

    // The next field's start and length; false when there are no more.
    bool next(const uint8_t **start, size_t *len) {
        if (sepdata == nullptr) {
            if (p >= top) {
                return false;
            }
            *start = p;
            if (maxsplit >= 0 && splits == maxsplit) {
                *len = (size_t)(top - p);
                p = top;
                return true;
            }
            const uint8_t *q = p;
            while (q < top && !unichar_isspace(*q)) {
                ++q;
            }
            *len = (size_t)(q - p);
            ++splits;
            p = q;
            skip_space();
            return true;
        }
        if (done) {
            return false;
        }
        *start = p;
        if (maxsplit < 0 || splits < maxsplit) {
            const uint8_t *q = find_subbytes(p, (size_t)(top - p), sepdata, seplen, 1);
            if (q != nullptr) {
                *len = (size_t)(q - p);
                p = q + seplen;
                ++splits;
                return true;
            }
        }
        *len = (size_t)(top - p);
        done = true;
        return true;
    }
};

// Fields the split keeps as offsets while it counts them, so that a text of no more fields is
// walked once.
constexpr size_t SPLIT_HELD_FIELDS = 48;

zy_obj_t zy_obj_str_split(size_t n_args, const zy_obj_t *args) {
    str_self_t self = str_self(args[0]);
    zy_obj_t sep = n_args > 1 ? args[1] : zy_const_none;
    zy_int_t maxsplit = n_args > 2 ? zy_obj_get_int(args[2]) : -1;
    const uint8_t *sepdata = nullptr;
    size_t seplen = 0;
    if (sep != zy_const_none) {
        str_check_arg_type(self.type, sep);
        sepdata = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(sep, &seplen));
        if (seplen == 0) {
            zy_raise_ValueError(ZY_MSG(empty_separator));
        }
    }
    // The fields are counted first so that the list is made at its final size; it shows only
    // the fields made so far while the others are being made. The first fields are held as
    // offsets from the text's start (small numbers, never taken for heap pointers) while they
    // are counted; any beyond them are found again after the count.
    const uint8_t *data = self.data;
    str_split_walk walk(data, self.top(), sepdata, seplen, maxsplit);
    uint32_t held[2 * SPLIT_HELD_FIELDS];
    size_t n_held = 0;
    const uint8_t *start;
    size_t len;
    while (n_held < SPLIT_HELD_FIELDS && walk.next(&start, &len)) {
        held[2 * n_held] = (uint32_t)(start - data);
        held[2 * n_held + 1] = (uint32_t)len;
        ++n_held;
    }
    size_t n = n_held;
    if (n_held == SPLIT_HELD_FIELDS) {
        str_split_walk rest = walk;
        while (rest.next(&start, &len)) {
            ++n;
        }
    }
    zy_obj_t res = zy_obj_new_list(n, nullptr);
    zy_obj_list_t *list = ZY_OBJ_TO_PTR<zy_obj_list_t>(res);
    for (size_t i = 0; i < n; ++i) {
        list->items[i] = ZY_OBJ_NULL;
    }
    list->len = 0;
    for (size_t i = 0; i < n_held; ++i) {
        zy_obj_t piece = str_piece(self, data + held[2 * i], held[2 * i + 1]);
        list->items[list->len++] = piece;
    }
    while (list->len < n && walk.next(&start, &len)) {
        zy_obj_t piece = str_piece(self, start, len);
        list->items[list->len++] = piece;
    }
    return res;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, zy_obj_str_split);

static zy_obj_t str_rsplit(size_t n_args, const zy_obj_t *args) {
    if (n_args < 3) {
        return zy_obj_str_split(n_args, args);
    }
    zy_int_t maxsplit = zy_obj_get_int(args[2]);
    if (maxsplit < 0) {
        return zy_obj_str_split(n_args, args);
    }
    str_self_t self = str_self(args[0]);
    // The result has room for every split that may happen, filled from the right.
    size_t slots = checked_add((size_t)maxsplit, 1);
    checked_mul(slots, sizeof(zy_obj_t));
    zy_obj_t res = zy_obj_new_list(slots, nullptr);
    zy_obj_list_t *list = ZY_OBJ_TO_PTR<zy_obj_list_t>(res);
    for (size_t i = 0; i < slots; ++i) {
        list->items[i] = ZY_OBJ_NULL;
    }
    list->len = 0; // nothing visible until filled
    zy_obj_t sep = args[1];
    if (sep == zy_const_none) {
        zy_raise_NotImplementedError(ZY_MSG(rsplit_none_n));
    }
    size_t seplen;
    const uint8_t *sepdata = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data(sep, &seplen));
    if (seplen == 0) {
        zy_raise_ValueError(ZY_MSG(empty_separator));
    }
    const uint8_t *end = self.top();
    size_t splits = 0;
    while (splits < (size_t)maxsplit) {
        const uint8_t *q = find_subbytes(self.data, (size_t)(end - self.data), sepdata, seplen, -1);
        if (q == nullptr) {
            break;
        }
        list->items[slots - 1 - splits] = str_new(self, q + seplen, (size_t)(end - q - seplen));
        end = q;
        ++splits;
    }
    list->items[slots - 1 - splits] = str_new(self, self.data, (size_t)(end - self.data));
    size_t used = splits + 1;
    if (used < slots) {
        memmove(list->items, list->items + (slots - used), used * sizeof(zy_obj_t));
        for (size_t i = used; i < slots; ++i) {
            list->items[i] = ZY_OBJ_NULL;
        }
    }
    list->len = used;
    return res;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

static zy_obj_t str_splitlines(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_keepends, ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                     vals);
    bool keepends = vals[0].u_bool;
    str_self_t self = str_self(pos_args[0]);
    const uint8_t *top = self.top();
    zy_obj_t res = zy_obj_new_list(0, nullptr);
    for (const uint8_t *p = self.data; p < top;) {
        const uint8_t *q = p;
        while (q < top && *q != '\n' && *q != '\r') {
            ++q;
        }
        size_t eol = 0;
        if (q < top) {
            eol = (*q == '\r' && q + 1 < top && q[1] == '\n') ? 2 : 1;
        }
        zy_obj_list_append(res, str_piece(self, p, (size_t)(q - p) + (keepends ? eol : 0)));
        p = q + eol;
    }
    return res;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

static zy_obj_t str_join(zy_obj_t self_in, zy_obj_t arg) {
    str_self_t self = str_self(self_in);
    size_t n;
    zy_obj_t *items;
    if (zy_obj_is_exact_type(arg, &zy_type_list) || zy_obj_is_exact_type(arg, &zy_type_tuple)) {
        zy_obj_get_array(arg, &n, &items);
    } else {
        zy_obj_t list = zy_obj_new_list(0, nullptr);
        zy_obj_iter_buf_t iter_buf;
        zy_obj_t iter = zy_getiter(arg, &iter_buf);
        zy_obj_t item;
        while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
            zy_obj_list_append(list, item);
        }
        zy_obj_get_array(list, &n, &items);
    }
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        str_check_arg_type(self.type, items[i]);
        size_t len;
        zy_obj_str_get_data_no_check(items[i], &len);
        total = checked_add(total, len);
    }
    if (n > 1) {
        total = checked_add(total, checked_mul(self.len, n - 1));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            zy_move_bytes(out, self.data, self.len);
            out += self.len;
        }
        size_t len;
        const char *d = zy_obj_str_get_data_no_check(items[i], &len);
        zy_move_bytes(out, d, len);
        out += len;
    }
    return zy_obj_new_str_type_from_vstr(self.type, &vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

static zy_obj_t str_partitioner(zy_obj_t self_in, zy_obj_t sep, int direction) {
    str_self_t self = str_self(self_in);
    size_t seplen;
    const uint8_t *sepdata = str_arg(self.type, sep, &seplen);
    if (seplen == 0) {
        zy_raise_ValueError(ZY_MSG(empty_separator));
    }
    zy_obj_t items[3];
    const uint8_t *p = find_subbytes(self.data, self.len, sepdata, seplen, direction);
    if (p == nullptr) {
        if (direction > 0) {
            items[0] = self_in;
            items[1] = str_empty(self.type);
            items[2] = str_empty(self.type);
        } else {
            items[0] = str_empty(self.type);
            items[1] = str_empty(self.type);
            items[2] = self_in;
        }
    } else {
        items[0] = str_piece(self, self.data, (size_t)(p - self.data));
        items[1] = zy_obj_get_type(sep) == self.type ? sep : str_new(self, sepdata, seplen);
        items[2] = str_piece(self, p + seplen, (size_t)(self.top() - p - seplen));
    }
    return zy_obj_new_tuple(3, items);
}

static zy_obj_t str_partition(zy_obj_t self_in, zy_obj_t sep) {
    return str_partitioner(self_in, sep, 1);
}
static zy_obj_t str_rpartition(zy_obj_t self_in, zy_obj_t sep) {
    return str_partitioner(self_in, sep, -1);
}
ZY_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
ZY_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---- stripping, replacing, padding ----

enum strip_kind_t : uint8_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Whether the character [c, c + clen) is one of the characters of set.
static bool str_char_in_set(bool is_str, const uint8_t *c, size_t clen, const uint8_t *set,
                            size_t set_len) {
    if (clen == 1) {
        // A single byte: in text it is ASCII, and ASCII bytes only ever stand for themselves.
        return memchr(set, *c, set_len) != nullptr;
    }
    const uint8_t *top = set + set_len;
    for (const uint8_t *s = set; s < top;) {
        const uint8_t *next = str_step(is_str, s, top);
        if ((size_t)(next - s) == clen && memcmp(s, c, clen) == 0) {
            return true;
        }
        s = next;
    }
    return false;
}

static zy_obj_t str_uni_strip(strip_kind_t kind, size_t n_args, const zy_obj_t *args) {
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    str_self_t self = str_self(args[0]);
    const uint8_t *set = whitespace;
    size_t set_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != zy_const_none) {
        set = str_arg(self.type, args[1], &set_len);
    }
    bool is_str = self.is_str();
    const uint8_t *p = self.data;
    const uint8_t *q = self.top();
    // An ASCII byte is a whole character (also in text) and stands only for itself, so it is
    // in the set exactly when the set holds that byte; sets are short, so a plain scan.
    auto ascii_in_set = [&](uint8_t c) {
        for (size_t k = 0; k < set_len; ++k) {
            if (set[k] == c) {
                return true;
            }
        }
        return false;
    };
    if (kind & STRIP_LEFT) {
        while (p < q) {
            if (*p < 0x80) {
                if (!ascii_in_set(*p)) {
                    break;
                }
                ++p;
                continue;
            }
            const uint8_t *next = str_step(is_str, p, q);
            if (!str_char_in_set(is_str, p, (size_t)(next - p), set, set_len)) {
                break;
            }
            p = next;
        }
    }
    if (kind & STRIP_RIGHT) {
        while (q > p) {
            if (q[-1] < 0x80) {
                if (!ascii_in_set(q[-1])) {
                    break;
                }
                --q;
                continue;
            }
            const uint8_t *prev = str_step_back(is_str, p, q);
            if (!str_char_in_set(is_str, prev, (size_t)(q - prev), set, set_len)) {
                break;
            }
            q = prev;
        }
    }
    if (p == self.data && q == self.top()) {
        return args[0];
    }
    if (p == q) {
        return str_empty(self.type);
    }
    return str_piece(self, p, (size_t)(q - p));
}

static zy_obj_t str_strip(size_t n_args, const zy_obj_t *args) {
    return str_uni_strip(STRIP_BOTH, n_args, args);
}
static zy_obj_t str_lstrip(size_t n_args, const zy_obj_t *args) {
    return str_uni_strip(STRIP_LEFT, n_args, args);
}
static zy_obj_t str_rstrip(size_t n_args, const zy_obj_t *args) {
    return str_uni_strip(STRIP_RIGHT, n_args, args);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// Matches whose places replace keeps from its counting pass.
constexpr size_t REPLACE_HELD_MATCHES = 32;

static zy_obj_t str_replace(size_t n_args, const zy_obj_t *args) {
    zy_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = zy_obj_get_int(args[3]);
        if (max_rep == 0) {
            return args[0];
        }
    }
    str_self_t self = str_self(args[0]);
    size_t old_len, new_len;
    const uint8_t *old = str_arg(self.type, args[1], &old_len);
    const uint8_t *repl = str_arg(self.type, args[2], &new_len);
    if (self.len < old_len) {
        return args[0];
    }
    bool is_str = self.is_str();
    const uint8_t *top = self.top();

    // First pass: how many replacements, hence the result's length. The places of the first
    // matches are kept (offsets from the text's start, small numbers never taken for heap
    // pointers), so that the second pass searches again only beyond them.
    uint32_t held[REPLACE_HELD_MATCHES];
    size_t n = 0;
    if (old_len == 0) {
        // An insertion before every character and one at the end.
        n = self.chars(self.data, top) + 1;
        if (max_rep >= 0 && (size_t)max_rep < n) {
            n = (size_t)max_rep;
        }
    } else {
        for (const uint8_t *p = self.data; max_rep < 0 || n < (size_t)max_rep; ++n) {
            const uint8_t *q = find_subbytes(p, (size_t)(top - p), old, old_len, 1);
            if (q == nullptr) {
                break;
            }
            if (n < REPLACE_HELD_MATCHES) {
                held[n] = (uint32_t)(q - self.data);
            }
            p = q + old_len;
        }
    }
    if (n == 0) {
        return args[0];
    }
    size_t total = checked_add(self.len - n * old_len, checked_mul(n, new_len));

    // Second pass: build it.
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    const uint8_t *p = self.data;
    for (size_t i = 0; i < n; ++i) {
        if (old_len == 0) {
            memcpy(out, repl, new_len);
            out += new_len;
            if (p < top) {
                const uint8_t *next = str_step(is_str, p, top);
                memcpy(out, p, (size_t)(next - p));
                out += next - p;
                p = next;
            }
        } else {
            const uint8_t *q = i < REPLACE_HELD_MATCHES
                                   ? self.data + held[i]
                                   : find_subbytes(p, (size_t)(top - p), old, old_len, 1);
            memcpy(out, p, (size_t)(q - p));
            out += q - p;
            memcpy(out, repl, new_len);
            out += new_len;
            p = q + old_len;
        }
    }
    memcpy(out, p, (size_t)(top - p));
    return zy_obj_new_str_type_from_vstr(self.type, &vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static zy_obj_t str_center(zy_obj_t self_in, zy_obj_t width_in) {
    str_self_t self = str_self(self_in);
    zy_int_t width = zy_obj_get_int(width_in);
    // Every receiver is measured in UTF-8 characters (continuation bytes do not count).
    size_t count = utf8_charlen(self.data, self.len);
    if (width < 0 || count >= (size_t)width) {
        return self_in;
    }
    size_t pad = (size_t)width - count;
    size_t left = pad / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, checked_add(self.len, pad));
    memset(vstr.buf, ' ', vstr.len);
    memcpy(vstr.buf + left, self.data, self.len);
    return zy_obj_new_str_type_from_vstr(self.type, &vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);

// ---- case and character classes (ASCII only) ----

template <unichar (*op)(unichar)> static zy_obj_t str_caseconv(zy_obj_t self_in) {
    str_self_t self = str_self(self_in);
    size_t same = 0; // bytes the conversion leaves as they are, from the start
    while (same < self.len && (uint8_t)op(self.data[same]) == self.data[same]) {
        ++same;
    }
    if (same == self.len && self.type != &zy_type_bytearray) {
        // The same text: an interned receiver is the interned result, and a new record of
        // another receiver shares its data.
        return zy_obj_is_qstr(self_in) ? self_in : str_new_sharing(self_in);
    }
    // A short result is built on the stack: when it is interned nothing is allocated, and
    // otherwise the copy is the one allocation the builder would have made.
    char local[64];
    vstr_t vstr;
    if (self.len <= sizeof(local)) {
        vstr_init_fixed_buf(&vstr, sizeof(local), local);
        vstr.len = self.len;
    } else {
        vstr_init_len(&vstr, self.len);
    }
    memcpy(vstr.buf, self.data, same);
    for (size_t i = same; i < self.len; ++i) {
        vstr.buf[i] = (char)op(self.data[i]);
    }
    return zy_obj_new_str_type_from_vstr(self.type, &vstr);
}

static zy_obj_t str_lower(zy_obj_t self_in) {
    return str_caseconv<unichar_tolower>(self_in);
}
static zy_obj_t str_upper(zy_obj_t self_in) {
    return str_caseconv<unichar_toupper>(self_in);
}
ZY_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
ZY_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// The answers are bools whatever the receiver's type, so only its bytes are needed.
template <bool (*f)(unichar)> static zy_obj_t str_every_byte(zy_obj_t self_in) {
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    if (len == 0) {
        return zy_const_false;
    }
    for (size_t i = 0; i < len; ++i) {
        if (!f(data[i])) {
            return zy_const_false;
        }
    }
    return zy_const_true;
}

// Letters all of one case, with at least one letter; other bytes are ignored.
template <bool (*f)(unichar)> static zy_obj_t str_letters_are(zy_obj_t self_in) {
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    bool any = false;
    for (size_t i = 0; i < len; ++i) {
        if (unichar_isalpha(data[i])) {
            if (!f(data[i])) {
                return zy_const_false;
            }
            any = true;
        }
    }
    return zy_obj_new_bool(any);
}

static zy_obj_t str_isspace(zy_obj_t self_in) {
    return str_every_byte<unichar_isspace>(self_in);
}
static zy_obj_t str_isalpha(zy_obj_t self_in) {
    return str_every_byte<unichar_isalpha>(self_in);
}
static zy_obj_t str_isdigit(zy_obj_t self_in) {
    return str_every_byte<unichar_isdigit>(self_in);
}
static zy_obj_t str_isupper(zy_obj_t self_in) {
    return str_letters_are<unichar_isupper>(self_in);
}
static zy_obj_t str_islower(zy_obj_t self_in) {
    return str_letters_are<unichar_islower>(self_in);
}
ZY_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
ZY_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
ZY_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
ZY_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
ZY_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- hexadecimal text and encodings ----

static zy_obj_t bytes_hex_as_str(size_t n_args, const zy_obj_t *args) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[0], &bufinfo, ZY_BUFFER_READ);
    const uint8_t *data = static_cast<const uint8_t *>(bufinfo.buf);
    char sep = 0;
    if (n_args > 1) {
        size_t sep_len;
        const char *s = zy_obj_str_get_data(args[1], &sep_len);
        if (sep_len > 0) {
            sep = s[0];
        }
    }
    if (bufinfo.len == 0) {
        return ZY_OBJ_NEW_QSTR(ZY_QSTR_);
    }
    size_t out_len = checked_mul(bufinfo.len, sep ? 3 : 2) - (sep ? 1 : 0);
    vstr_t vstr;
    vstr_init_len(&vstr, out_len);
    static const char digits[] = "0123456789abcdef";
    char *out = vstr.buf;
    for (size_t i = 0; i < bufinfo.len; ++i) {
        if (i > 0 && sep) {
            *out++ = sep;
        }
        *out++ = digits[data[i] >> 4];
        *out++ = digits[data[i] & 0xF];
    }
    // A separator byte outside ASCII would make invalid text.
    return zy_obj_new_str_from_vstr(&vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_as_str_obj, 1, 2, bytes_hex_as_str);

static zy_obj_t bytes_fromhex(zy_obj_t type_in, zy_obj_t arg) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(arg, &bufinfo, ZY_BUFFER_READ);
    const uint8_t *p = static_cast<const uint8_t *>(bufinfo.buf);
    const uint8_t *top = p + bufinfo.len;
    vstr_t vstr;
    vstr_init(&vstr, bufinfo.len / 2);
    for (;;) {
        while (p < top && unichar_isspace(*p)) {
            ++p;
        }
        if (p == top) {
            break;
        }
        if (top - p < 2 || !unichar_isxdigit(p[0]) || !unichar_isxdigit(p[1])) {
            zy_raise_ValueError(ZY_MSG(non_hex_digit_found));
        }
        vstr_add_byte(&vstr,
                      (uint8_t)((unichar_xdigit_value(p[0]) << 4) | unichar_xdigit_value(p[1])));
        p += 2;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_type_t>(type_in);
    if (type != &zy_type_bytearray) {
        type = &zy_type_bytes;
    }
    return zy_obj_new_str_type_from_vstr(type, &vstr);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_obj, bytes_fromhex);
ZY_DEFINE_CONST_CLASSMETHOD_OBJ(bytes_fromhex_classmethod_obj, &bytes_fromhex_obj);

// The encoding defaults to UTF-8; the conversions are the constructors'.
static zy_obj_t str_convert(const zy_obj_type_t *type, size_t n_args, const zy_obj_t *args) {
    zy_obj_t full_args[3] = {args[0], ZY_OBJ_NEW_QSTR(ZY_QSTR_utf_hyphen_8), zy_const_none};
    for (size_t i = 1; i < n_args; ++i) {
        full_args[i] = args[i];
    }
    size_t n = n_args < 2 ? 2 : n_args;
    return ZY_OBJ_TYPE_GET_SLOT(type, make_new)(type, n, 0, full_args);
}

static zy_obj_t str_encode(size_t n_args, const zy_obj_t *args) {
    return str_convert(&zy_type_bytes, n_args, args);
}
static zy_obj_t bytes_decode(size_t n_args, const zy_obj_t *args) {
    return str_convert(&zy_type_str, n_args, args);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);
