// str and bytes: one record layout, two types. A str value is either an interned qstr word or
// a heap record; every operation accepts both. Hashes are the qstr hash of the bytes, computed
// lazily. This file holds construction, access, printing, operators, indexing, iteration and
// the type records; the methods are in objstr_methods.cpp and formatting in objstr_format.cpp.

#include "py/objstr.h"

#include <algorithm>

#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

// The bytearray record keeps len and data where zy_obj_str_t has them; the _no_check accessors
// rely on it.
static_assert(offsetof(zy_obj_str_t, len) == 2 * sizeof(void *));
static_assert(offsetof(zy_obj_str_t, data) == 3 * sizeof(void *));

// The hash field of a record holds the one-byte hash in its low byte (STR_HASH_MASK; 0: not
// computed yet). The bits above it are free; for str records two of them remember what a scan
// has found out about the text, so that lengths and character positions of ASCII text (one
// byte per character) need no walk. Neither is ever set for bytes, and every reader of the
// hash masks.
constexpr size_t STR_KNOWN_ASCII = 0x100;
constexpr size_t STR_KNOWN_NOT_ASCII = 0x200;

// The record is constant data, so it carries its hash (that of no bytes) from the start.
constinit const zy_obj_str_t zy_const_empty_bytes_obj = {
    {&zy_type_bytes}, str_hash_field_of_full(5381, 0), 0, reinterpret_cast<const uint8_t *>("")};

#define ZY_OBJ_EMPTY_STR (ZY_OBJ_NEW_QSTR(ZY_QSTR_))

bool zy_obj_is_str_or_bytes(zy_obj_t o) {
    if (zy_obj_is_qstr(o)) {
        return true;
    }
    if (!zy_obj_is_obj(o)) {
        return false;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type;
    return ZY_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
           ZY_OBJ_TYPE_GET_SLOT(type, binary_op) == zy_obj_str_binary_op;
}

// ---- access ----

void bad_implicit_conversion(zy_obj_t self_in) {
    qstr target = zy_obj_is_str(self_in) ? ZY_QSTR_bytes : ZY_QSTR_str;
    zy_raise_TypeError_varg(ZY_MSG(cant_convert_q_to_q_implicitly),
                            (qstr)zy_obj_get_type_qstr(self_in), target);
}

const char *zy_obj_str_get_data(zy_obj_t self_in, size_t *len) {
    if (!zy_obj_is_str_or_bytes(self_in)) {
        bad_implicit_conversion(self_in);
    }
    return zy_obj_str_get_data_no_check(self_in, len);
}

const char *zy_obj_str_get_str(zy_obj_t self_in) {
    size_t len;
    return zy_obj_str_get_data(self_in, &len);
}

size_t zy_obj_str_get_hash(zy_obj_t self_in) {
    if (zy_obj_is_qstr(self_in)) {
        return qstr_hash(ZY_OBJ_QSTR_VALUE(self_in));
    }
    zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
    size_t hash = s->hash & STR_HASH_MASK;
    if (hash == 0) {
        // Constant records (the empty bytes) already carry their hash, so only heap records
        // are written here.
        size_t full = qstr_compute_hash_full(s->data, s->len);
        s->hash = (s->hash & ~(STR_WIDE_BITS << STR_WIDE_SHIFT)) | str_hash_field_of_full(full, 0);
        hash = s->hash & STR_HASH_MASK;
    }
    return hash;
}

size_t zy_obj_str_get_wide_hash(zy_obj_t self_in) {
    size_t len;
    if (zy_obj_is_qstr(self_in)) {
        const uint8_t *data = qstr_data(ZY_OBJ_QSTR_VALUE(self_in), &len);
        return str_wide_hash_of_full(qstr_compute_hash_full(data, len));
    }
    zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
    if ((s->hash & STR_KNOWN_WIDE) == 0) {
        // Constant records carry every bit from the start, so only heap records are written.
        size_t full = qstr_compute_hash_full(s->data, s->len);
        s->hash = (s->hash & (STR_KNOWN_ASCII | STR_KNOWN_NOT_ASCII)) | str_hash_field_of_full(full, 0);
    }
    return ((s->hash >> STR_WIDE_SHIFT) << 8) | (s->hash & STR_HASH_MASK);
}

// ---- what is known about the text ----

static bool bytes_are_ascii(const uint8_t *p, size_t len) {
    const uint8_t *top = p + len;
    while (top - p >= 16) {
        uint32_t a, b, c, d;
        memcpy(&a, p, 4);
        memcpy(&b, p + 4, 4);
        memcpy(&c, p + 8, 4);
        memcpy(&d, p + 12, 4);
        if (((a | b | c | d) & 0x80808080u) != 0) {
            return false;
        }
        p += 16;
    }
    uint8_t any = 0;
    for (; p < top; ++p) {
        any |= *p;
    }
    return (any & 0x80) == 0;
}

ZY_NOINLINE static bool str_find_if_ascii(zy_obj_t self_in) {
    if (zy_obj_is_qstr(self_in)) {
        size_t len;
        const uint8_t *data = qstr_data(ZY_OBJ_QSTR_VALUE(self_in), &len);
        return bytes_are_ascii(data, len);
    }
    zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
    if (s->base.type != &zy_type_str) {
        return false;
    }
    size_t known = s->hash & (STR_KNOWN_ASCII | STR_KNOWN_NOT_ASCII);
    if (known == 0) {
        known = bytes_are_ascii(s->data, s->len) ? STR_KNOWN_ASCII : STR_KNOWN_NOT_ASCII;
        s->hash |= known;
    }
    return known == STR_KNOWN_ASCII;
}

// A str record whose text was already scanned answers from its flags without a call.
static inline bool str_ascii(zy_obj_t self_in) {
    if (!zy_obj_is_qstr(self_in)) {
        const zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
        size_t known = s->hash & (STR_KNOWN_ASCII | STR_KNOWN_NOT_ASCII);
        if (known != 0 && s->base.type == &zy_type_str) {
            return known == STR_KNOWN_ASCII;
        }
    }
    return str_find_if_ascii(self_in);
}

bool str_is_ascii(zy_obj_t self_in) {
    return str_ascii(self_in);
}

// The flags a piece of text inherits from the str it was cut from: a piece of ASCII text is
// ASCII (nothing is known otherwise).
static size_t str_piece_flags(bool ascii) {
    return ascii ? STR_KNOWN_ASCII : 0;
}

qstr zy_obj_str_get_qstr(zy_obj_t self_in) {
    if (zy_obj_is_qstr(self_in)) {
        return ZY_OBJ_QSTR_VALUE(self_in);
    }
    if (zy_obj_is_exact_type(self_in, &zy_type_str)) {
        const zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
        return qstr_from_strn(reinterpret_cast<const char *>(s->data), s->len);
    }
    bad_implicit_conversion(self_in);
}

zy_obj_t zy_obj_str_intern_checked(zy_obj_t self_in) {
    size_t len;
    const char *data = zy_obj_str_get_data(self_in, &len);
    return ZY_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// The stored hash of a string, 0 when a heap record has not computed it yet.
static size_t str_stored_hash(zy_obj_t o) {
    if (zy_obj_is_qstr(o)) {
        return qstr_hash(ZY_OBJ_QSTR_VALUE(o));
    }
    return ZY_OBJ_TO_PTR<zy_obj_str_t>(o)->hash & STR_HASH_MASK;
}

bool zy_obj_str_equal(zy_obj_t s1, zy_obj_t s2) {
    if (zy_obj_is_qstr(s1) && zy_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t h1 = str_stored_hash(s1);
    size_t h2 = str_stored_hash(s2);
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = zy_obj_str_get_data_no_check(s1, &l1);
    const char *d2 = zy_obj_str_get_data_no_check(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

int zy_obj_str_get_buffer(zy_obj_t self_in, zy_buffer_info_t *bufinfo, zy_uint_t flags) {
    if (flags & ZY_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    bufinfo->buf = const_cast<char *>(zy_obj_str_get_data_no_check(self_in, &len));
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

void str_check_arg_type_other(const zy_obj_type_t *self_type, zy_obj_t arg) {
    const zy_obj_type_t *arg_type = zy_obj_get_type(arg);
    if (self_type == &zy_type_bytearray) {
        self_type = &zy_type_bytes;
    }
    if (arg_type == &zy_type_bytearray) {
        arg_type = &zy_type_bytes;
    }
    if (arg_type != self_type) {
        bad_implicit_conversion(arg);
    }
}

// ---- construction ----

// A heap record of type over an existing NUL-terminated buffer.
static zy_obj_t str_adopt(const zy_obj_type_t *type, const uint8_t *data, size_t len, size_t hash) {
    zy_obj_str_t *o = zy_obj_malloc<zy_obj_str_t>(type);
    o->hash = hash;
    o->len = len;
    o->data = data;
    return ZY_OBJ_FROM_PTR(o);
}

// A heap copy of len bytes at data (non-null) with the given hash field (0: not computed).
static zy_obj_t str_copy_hashed(const zy_obj_type_t *type, const uint8_t *data, size_t len,
                                size_t hash) {
    if (len == SIZE_MAX) {
        m_malloc_fail(len); // no room for the NUL
    }
    zy_obj_str_t *o = zy_obj_malloc<zy_obj_str_t>(type);
    uint8_t *p = static_cast<uint8_t *>(m_malloc_helper(len + 1, M_MALLOC_RAISE_ERROR));
    zy_move_bytes(p, data, len);
    p[len] = 0;
    o->hash = hash;
    o->len = len;
    o->data = p;
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_str_copy(const zy_obj_type_t *type, const uint8_t *data, size_t len) {
    if (data != nullptr) {
        return str_copy_hashed(type, data, len,
                               str_hash_field_of_full(qstr_compute_hash_full(data, len), 0));
    }
    if (len == SIZE_MAX) {
        m_malloc_fail(len); // no room for the NUL
    }
    zy_obj_str_t *o = zy_obj_malloc<zy_obj_str_t>(type);
    uint8_t *p = static_cast<uint8_t *>(m_malloc_helper(len + 1, M_MALLOC_RAISE_ERROR));
    p[len] = 0;
    o->len = len;
    o->data = p;
    return ZY_OBJ_FROM_PTR(o);
}

// Valid text: the interned string when one exists, else a heap copy (with the given flags).
// The copy takes the hash the lookup computed, if it did (else the hash is computed on first
// use), so the text is hashed at most once.
static zy_obj_t str_new_interned_or_copy(const uint8_t *data, size_t len, size_t flags = 0) {
    size_t hash, full;
    qstr q = qstr_find_strn_maybe_hash(reinterpret_cast<const char *>(data), len, &hash, &full);
    if (q != ZY_QSTRnull) {
        return ZY_OBJ_NEW_QSTR(q);
    }
    return str_copy_hashed(&zy_type_str, data, len,
                           hash == 0 ? flags : str_hash_field_of_full(full, flags));
}

zy_obj_t str_new_piece(const zy_obj_type_t *type, const uint8_t *data, size_t len, bool ascii) {
    if (type == &zy_type_str) {
        return str_new_interned_or_copy(data, len, str_piece_flags(ascii));
    }
    return zy_obj_new_str_of_type(type, data, len);
}

zy_obj_t str_new_sharing(zy_obj_t self_in) {
    const zy_obj_str_t *s = ZY_OBJ_TO_PTR<const zy_obj_str_t>(self_in);
    if (s->base.type == &zy_type_str) {
        size_t hash;
        qstr q = qstr_find_strn_maybe_hash(reinterpret_cast<const char *>(s->data), s->len, &hash);
        if (q != ZY_QSTRnull) {
            return ZY_OBJ_NEW_QSTR(q);
        }
    }
    // The text's hash and what is known about it hold for the new record too.
    return str_adopt(s->base.type, s->data, s->len, s->hash);
}

zy_obj_t zy_obj_new_str(const char *data, size_t len) {
    const uint8_t *d = reinterpret_cast<const uint8_t *>(data);
    if (!unicode_encoding_check(ZY_ENCODING_UTF8, d, len)) {
        zy_raise_msg(&zy_type_UnicodeError, nullptr);
    }
    return str_new_interned_or_copy(d, len);
}

zy_obj_t zy_obj_new_str_from_cstr(const char *text) {
    return zy_obj_new_str(text, strlen(text));
}

zy_obj_t zy_obj_new_str_via_qstr(const char *data, size_t len) {
    return ZY_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

zy_obj_t zy_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return zy_const_empty_bytes;
    }
    return zy_obj_new_str_copy(&zy_type_bytes, data, len);
}

zy_obj_t zy_obj_new_bytes_of_zeros(size_t len) {
    zy_obj_t o = zy_obj_new_str_copy(&zy_type_bytes, nullptr, len);
    zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(o);
    memset(const_cast<uint8_t *>(s->data), 0, len);
    s->hash = str_hash_field_of_full(qstr_compute_hash_full(s->data, len), 0);
    return o;
}

zy_obj_t zy_obj_new_str_of_type(const zy_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &zy_type_str) {
        return zy_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    if (type == &zy_type_bytearray) {
        return zy_obj_new_bytearray(len, data);
    }
    return zy_obj_new_bytes(data, len);
}

// zy_obj_new_str_type_from_vstr, with flags (what is known about the text) for a str record.
static zy_obj_t str_from_vstr(const zy_obj_type_t *type, vstr_t *vstr, size_t flags) {
    size_t len = vstr->len;
    size_t hash = 0; // for bytes computed below; a str takes what the lookup computed, if any
    if (type == &zy_type_str) {
        size_t full;
        qstr q = qstr_find_strn_maybe_hash(vstr->buf, len, &hash, &full);
        hash = hash == 0 ? flags : str_hash_field_of_full(full, flags);
        if (q != ZY_QSTRnull) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            vstr->len = 0;
            return ZY_OBJ_NEW_QSTR(q);
        }
    }
    if (vstr->fixed_buf) {
        // A caller's buffer cannot be adopted.
        const uint8_t *buf = reinterpret_cast<uint8_t *>(vstr->buf);
        zy_obj_t o =
            type == &zy_type_bytearray
                ? zy_obj_new_bytearray(len, vstr->buf)
                : str_copy_hashed(type, buf, len,
                                  type == &zy_type_str ? hash : qstr_compute_hash(buf, len));
        vstr->len = 0;
        return o;
    }
    uint8_t *data;
    if (vstr->alloc == len + 1) {
        data = reinterpret_cast<uint8_t *>(vstr->buf);
    } else {
        data = static_cast<uint8_t *>(m_realloc(vstr->buf, len + 1));
    }
    data[len] = 0;
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    if (type == &zy_type_bytearray) {
        return zy_obj_new_bytearray_by_ref(len, data);
    }
    return str_adopt(type, data, len, type == &zy_type_str ? hash : qstr_compute_hash(data, len));
}

zy_obj_t zy_obj_new_str_type_from_vstr(const zy_obj_type_t *type, vstr_t *vstr) {
    return str_from_vstr(type, vstr, 0);
}

zy_obj_t zy_obj_new_str_from_vstr(vstr_t *vstr) {
    const uint8_t *buf = reinterpret_cast<const uint8_t *>(vstr->buf);
    // ASCII text, the usual case, is valid and known to be ASCII after a quick scan.
    if (bytes_are_ascii(buf, vstr->len)) {
        return str_from_vstr(&zy_type_str, vstr, STR_KNOWN_ASCII);
    }
    if (!unicode_encoding_check(ZY_ENCODING_UTF8, buf, vstr->len)) {
        zy_raise_msg(&zy_type_UnicodeError, nullptr);
    }
    return str_from_vstr(&zy_type_str, vstr, 0);
}

zy_obj_t zy_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return zy_obj_new_str_type_from_vstr(&zy_type_str, vstr);
}

zy_obj_t zy_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return zy_obj_new_str_type_from_vstr(&zy_type_bytes, vstr);
}

// ---- constructors callable from Python ----

static zy_encoding_t parse_encoding_arg(zy_obj_t arg) {
    if (!zy_obj_is_str(arg)) {
        bad_implicit_conversion(arg);
    }
    size_t len;
    const char *s = zy_obj_str_get_data_no_check(arg, &len);
    auto is = [&](const char *name) { return strlen(name) == len && memcmp(s, name, len) == 0; };
    if (is("utf-8") || is("UTF-8") || is("utf8")) {
        return ZY_ENCODING_UTF8;
    }
    if (is("ascii")) {
        return ZY_ENCODING_ASCII;
    }
    zy_raise_msg_varg(&zy_type_LookupError, ZY_MSG(unknown_encoding_s), s);
}

zy_obj_t zy_obj_str_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return ZY_OBJ_EMPTY_STR;
    }
    if (n_args == 1) {
        vstr_t vstr;
        zy_print_t print;
        vstr_init_print(&vstr, 16, &print);
        zy_obj_print_helper(&print, args[0], PRINT_STR);
        return zy_obj_new_str_from_utf8_vstr(&vstr);
    }
    // Decoding: the bytes of a bytes object or of any readable buffer.
    const uint8_t *data;
    size_t len;
    bool is_bytes = zy_obj_is_exact_type(args[0], &zy_type_bytes);
    if (is_bytes) {
        data = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(args[0], &len));
    } else {
        zy_buffer_info_t bufinfo;
        zy_get_buffer_raise(args[0], &bufinfo, ZY_BUFFER_READ);
        data = static_cast<const uint8_t *>(bufinfo.buf);
        len = bufinfo.len;
    }
    zy_encoding_t encoding = parse_encoding_arg(args[1]);
    if (!unicode_encoding_check(encoding, data, len)) {
        zy_raise_msg(&zy_type_UnicodeError, nullptr);
    }
    qstr q = qstr_find_strn(reinterpret_cast<const char *>(data), len);
    if (q != ZY_QSTRnull) {
        return ZY_OBJ_NEW_QSTR(q);
    }
    if (is_bytes) {
        // The data never changes, so the text can share it (and its hash).
        return str_adopt(&zy_type_str, data, len, zy_obj_str_get_hash(args[0]));
    }
    return zy_obj_new_str_copy(&zy_type_str, data, len);
}

static zy_obj_t bytes_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return zy_const_empty_bytes;
    }
    zy_obj_t arg = args[0];
    if (zy_obj_is_str(arg)) {
        if (n_args < 2) {
            zy_raise_TypeError(ZY_MSG(string_without_encoding));
        }
        zy_encoding_t encoding = parse_encoding_arg(args[1]);
        size_t len;
        const uint8_t *data =
            reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(arg, &len));
        if (encoding == ZY_ENCODING_ASCII && !unicode_encoding_check(encoding, data, len)) {
            zy_raise_msg(&zy_type_UnicodeError, nullptr);
        }
        // Shares the text's data; interned text lives in the pools for the whole run.
        return str_adopt(&zy_type_bytes, data, len, zy_obj_str_get_hash(arg));
    }
    if (n_args != 1) {
        zy_raise_TypeError(ZY_MSG(wrong_number_of_arguments));
    }
    if (zy_obj_is_exact_type(arg, &zy_type_bytes)) {
        return arg;
    }
    if (zy_obj_is_small_int(arg)) {
        zy_int_t n = ZY_OBJ_SMALL_INT_VALUE(arg);
        if (n < 0) {
            zy_raise_ValueError(nullptr);
        }
        return n == 0 ? zy_const_empty_bytes : zy_obj_new_bytes_of_zeros((size_t)n);
    }
    zy_obj_t dest[2];
    zy_load_method_maybe(arg, ZY_QSTR___bytes__, dest);
    if (dest[0] != ZY_OBJ_NULL) {
        return zy_call_method_n_kw(0, 0, dest);
    }
    zy_buffer_info_t bufinfo;
    if (zy_get_buffer(arg, &bufinfo, ZY_BUFFER_READ)) {
        return zy_obj_new_bytes(static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    }
    vstr_t vstr;
    zy_obj_t len_in = zy_obj_len_maybe(arg);
    if (len_in == ZY_OBJ_NULL) {
        vstr_init(&vstr, 16);
    } else {
        vstr_init(&vstr, (size_t)ZY_OBJ_SMALL_INT_VALUE(len_in) / 2);
    }
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iterable = zy_getiter(arg, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iterable)) != ZY_OBJ_STOP_ITERATION) {
        zy_int_t val;
        if (!zy_obj_get_int_maybe(item, &val) || val < 0 || val > 255) {
            zy_raise_ValueError(ZY_MSG(bytes_must_be_in_range));
        }
        vstr_add_byte(&vstr, (uint8_t)val);
    }
    return zy_obj_new_bytes_from_vstr(&vstr);
}

// ---- searching and indexing ----

const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle,
                             size_t nlen, int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    size_t last = hlen - nlen;
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + last;
    }
    if (direction > 0) {
        // Candidates are the places where the first byte occurs; memchr finds them a word (or
        // more) at a time, and only those are compared in full.
        const uint8_t *p = haystack;
        const uint8_t *end = haystack + last + 1; // one past the last possible start
        uint8_t first = needle[0];
        if (nlen == 1) {
            return static_cast<const uint8_t *>(memchr(p, first, end - p));
        }
        // The needle's last byte is checked before the comparison of the bytes between.
        uint8_t last_byte = needle[nlen - 1];
        while (p < end) {
            p = static_cast<const uint8_t *>(memchr(p, first, end - p));
            if (p == nullptr) {
                break;
            }
            if (p[nlen - 1] == last_byte && memcmp(p + 1, needle + 1, nlen - 2) == 0) {
                return p;
            }
            ++p;
        }
    } else {
        for (size_t i = last + 1; i-- > 0;) {
            if (memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

// Lead (non-continuation) bytes among the sixteen at p, counted a word at a time. ASCII text,
// the usual case, is recognised by its clear top bits; otherwise a byte is a continuation byte
// (10xxxxxx) when bit 7 is set and bit 6 clear, which one shift lines up within each byte, and
// one multiply adds the four lane sums into the top byte.
static inline uint32_t utf8_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

static inline uint32_t utf8_cont_lanes(uint32_t w) {
    return ((w & ~(w << 1)) & 0x80808080u) >> 7;
}

static inline bool utf8_ascii32(const uint8_t *p) {
    uint32_t any = 0;
    for (size_t k = 0; k < 32; k += 4) {
        any |= utf8_word(p + k);
    }
    return (any & 0x80808080u) == 0;
}

static inline size_t utf8_leads16(const uint8_t *p) {
    uint32_t a = utf8_word(p), b = utf8_word(p + 4), c = utf8_word(p + 8), d = utf8_word(p + 12);
    if (((a | b | c | d) & 0x80808080u) == 0) {
        return 16;
    }
    uint32_t lanes =
        utf8_cont_lanes(a) + utf8_cont_lanes(b) + utf8_cont_lanes(c) + utf8_cont_lanes(d);
    return 16 - ((lanes * 0x01010101u) >> 24);
}

// A str index must be an int.
static inline zy_int_t str_index_value(zy_obj_t index) {
    if (zy_obj_is_small_int(index)) {
        return ZY_OBJ_SMALL_INT_VALUE(index);
    }
    if (zy_obj_is_int(index) || zy_obj_is_bool(index)) {
        return zy_obj_get_int(index);
    }
    zy_raise_TypeError_varg(ZY_MSG(string_indices_must_be_integers_s), zy_obj_get_type_str(index));
}

// Character i of UTF-8 text, walked from the nearer end (see str_index_to_ptr).
static const uint8_t *str_walk_to(const uint8_t *self_data, size_t self_len, zy_int_t i,
                                  bool is_slice) {
    const uint8_t *top = self_data + self_len;
    if (i == 0) {
        if (!is_slice && self_len == 0) {
            zy_raise_IndexError(ZY_MSG(string_index_out_of_range));
        }
        return self_data;
    }
    if (self_len == 0) {
        if (is_slice) {
            return self_data;
        }
        zy_raise_IndexError(ZY_MSG(string_index_out_of_range));
    }
    // Stepping one character at a time from the start lands, after k steps, on the k-th lead
    // (non-continuation) byte after the first byte, or on the end once they run out; stepping
    // back from the end lands on the k-th lead byte before it, or on the first byte. So the
    // walk counts lead bytes, sixteen at a time while a whole block can be skipped.
    const uint8_t *lo = self_data + 1;
    if (i > 0) {
        size_t k = static_cast<size_t>(i);
        const uint8_t *p = lo;
        // An all-ASCII block of 32 bytes holds 32 lead bytes: skip such blocks with the fewest
        // operations while the target lies beyond them.
        const uint8_t *stop = p + 32 * std::min<size_t>((top - p) / 32, (k - 1) / 32);
        while (p < stop && utf8_ascii32(p)) {
            p += 32;
        }
        k -= p - lo;
        while (top - p >= 16) {
            size_t leads = utf8_leads16(p);
            if (leads >= k) {
                break;
            }
            k -= leads;
            p += 16;
        }
        for (; p < top; ++p) {
            if (!UTF8_IS_CONT(*p) && --k == 0) {
                return p;
            }
        }
        // One step more than there are lead bytes reaches the end: a valid slice bound only.
        if (is_slice) {
            return top;
        }
        zy_raise_IndexError(ZY_MSG(string_index_out_of_range));
    }
    size_t k = 0 - static_cast<size_t>(i);
    const uint8_t *p = top;
    const uint8_t *stop = p - 32 * std::min<size_t>((p - lo) / 32, (k - 1) / 32);
    while (p > stop && utf8_ascii32(p - 32)) {
        p -= 32;
    }
    k -= top - p;
    while (p - lo >= 16) {
        size_t leads = utf8_leads16(p - 16);
        if (leads >= k) {
            break;
        }
        k -= leads;
        p -= 16;
    }
    while (p > lo) {
        --p;
        if (!UTF8_IS_CONT(*p) && --k == 0) {
            return p;
        }
    }
    // One step more than there are lead bytes reaches the first character.
    if (k == 1 || is_slice) {
        return self_data;
    }
    zy_raise_IndexError(ZY_MSG(string_index_out_of_range));
}

const uint8_t *str_index_to_ptr_ascii(const uint8_t *self_data, size_t self_len, zy_obj_t index,
                                      bool is_slice, bool ascii) {
    zy_int_t i = str_index_value(index);
    if (!ascii) {
        return str_walk_to(self_data, self_len, i, is_slice);
    }
    // One byte per character: the walk's results, computed.
    if (i >= 0) {
        if (static_cast<size_t>(i) < self_len) {
            return self_data + i;
        }
        if (is_slice) {
            return self_data + self_len;
        }
    } else {
        size_t k = 0 - static_cast<size_t>(i);
        if (k <= self_len) {
            return self_data + (self_len - k);
        }
        if (is_slice) {
            return self_data;
        }
    }
    zy_raise_IndexError(ZY_MSG(string_index_out_of_range));
}

const uint8_t *str_index_to_ptr(const zy_obj_type_t *type, const uint8_t *self_data,
                                size_t self_len, zy_obj_t index, bool is_slice) {
    if (type != &zy_type_str) {
        return self_data + zy_get_index(type, self_len, index, is_slice);
    }
    return str_walk_to(self_data, self_len, str_index_value(index), is_slice);
}

// Bytes in the UTF-8 sequence that starts with lead: 1 plus the 1 bits after the first.
static size_t utf8_seq_len(uint8_t lead) {
    if (!UTF8_IS_NONASCII(lead)) {
        return 1;
    }
    size_t n = 1;
    for (uint8_t mask = 0x40; (lead & mask) && n < 4; mask >>= 1) {
        ++n;
    }
    return n;
}

static zy_obj_t str_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value != ZY_OBJ_SENTINEL) {
        return ZY_OBJ_NULL; // strings are immutable
    }
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    const uint8_t *top = data + len;
    // Short texts are walked as quickly as they are scanned.
    bool ascii = len > 16 && str_ascii(self_in);
    if (ascii && zy_obj_is_small_int(index)) {
        // One character of ASCII text, the usual subscript: taken directly. An index out of
        // range (a negative one wraps to a large offset) goes the long way, which raises.
        zy_int_t i = ZY_OBJ_SMALL_INT_VALUE(index);
        size_t at = i < 0 ? len + static_cast<size_t>(i) : static_cast<size_t>(i);
        if (at < len) {
            return ZY_OBJ_NEW_QSTR(qstr_from_char(data[at]));
        }
    }
    if (zy_obj_is_exact_type(index, &zy_type_slice)) {
        const zy_obj_slice_t *slice = ZY_OBJ_TO_PTR<zy_obj_slice_t>(index);
        if (slice->step != zy_const_none) {
            zy_int_t step;
            if (!zy_obj_get_int_maybe(slice->step, &step) || step != 1) {
                zy_raise_NotImplementedError(ZY_MSG(only_slices_with_step_1));
            }
        }
        const uint8_t *start = data;
        const uint8_t *stop = top;
        if (slice->start != zy_const_none) {
            start = str_index_to_ptr_ascii(data, len, slice->start, true, ascii);
        }
        if (slice->stop != zy_const_none) {
            stop = str_index_to_ptr_ascii(data, len, slice->stop, true, ascii);
        }
        if (stop <= start) {
            return ZY_OBJ_EMPTY_STR;
        }
        if (start == data && stop == top) {
            return self_in;
        }
        return str_new_interned_or_copy(start, (size_t)(stop - start), str_piece_flags(ascii));
    }
    const uint8_t *s = str_index_to_ptr_ascii(data, len, index, false, ascii);
    if (ascii) {
        return ZY_OBJ_NEW_QSTR(qstr_from_char(*s));
    }
    size_t n = utf8_seq_len(*s);
    if (n > (size_t)(top - s)) {
        n = (size_t)(top - s);
    }
    return zy_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), n);
}

static zy_obj_t bytes_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value != ZY_OBJ_SENTINEL) {
        return ZY_OBJ_NULL;
    }
    const zy_obj_type_t *type = zy_obj_get_type(self_in);
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    if (zy_obj_is_exact_type(index, &zy_type_slice)) {
        zy_bound_slice_t bound;
        if (!zy_seq_get_fast_slice_indexes(len, index, &bound)) {
            zy_raise_NotImplementedError(ZY_MSG(only_slices_with_step_1));
        }
        return zy_obj_new_str_of_type(type, data + bound.start, (size_t)(bound.stop - bound.start));
    }
    size_t i = zy_get_index(type, len, index, false);
    return ZY_OBJ_NEW_SMALL_INT(data[i]);
}

// ---- iteration ----

// A polymorphic iterator: (next function, string, byte position).
struct str_it_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
    zy_obj_t str;
    size_t cur;
};
static_assert(sizeof(str_it_t) <= sizeof(zy_obj_iter_buf_t));

static zy_obj_t str_it_iternext(zy_obj_t self_in) {
    str_it_t *self = ZY_OBJ_TO_PTR<str_it_t>(self_in);
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self->str, &len));
    if (self->cur >= len) {
        return ZY_OBJ_STOP_ITERATION;
    }
    const uint8_t *s = data + self->cur;
    if (*s < 0x80) {
        // ASCII, the usual case: one byte, whose qstr the one-character cache usually knows.
        self->cur += 1;
        return ZY_OBJ_NEW_QSTR(qstr_from_char(*s));
    }
    size_t n = utf8_seq_len(*s);
    if (n > len - self->cur) {
        n = len - self->cur;
    }
    self->cur += n;
    return zy_obj_new_str_via_qstr(reinterpret_cast<const char *>(s), n);
}

static zy_obj_t bytes_it_iternext(zy_obj_t self_in) {
    str_it_t *self = ZY_OBJ_TO_PTR<str_it_t>(self_in);
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self->str, &len));
    if (self->cur >= len) {
        return ZY_OBJ_STOP_ITERATION;
    }
    return ZY_OBJ_NEW_SMALL_INT(data[self->cur++]);
}

static zy_obj_t str_it_init(zy_obj_t str, zy_obj_iter_buf_t *iter_buf, zy_fun_1_t next) {
    str_it_t *o = reinterpret_cast<str_it_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = next;
    o->str = str;
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_str_iterator(zy_obj_t str, zy_obj_iter_buf_t *iter_buf) {
    return str_it_init(str, iter_buf, str_it_iternext);
}

zy_obj_t zy_obj_new_bytes_iterator(zy_obj_t str, zy_obj_iter_buf_t *iter_buf) {
    return str_it_init(str, iter_buf, bytes_it_iternext);
}

// ---- printing ----

void zy_str_print_quoted(const zy_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    zy_print_strn(print, &quote, 1, 0, ' ', 0);
    const uint8_t *run = data; // start of the bytes that print as themselves
    const uint8_t *top = data + len;
    for (const uint8_t *s = data; s < top; ++s) {
        uint8_t c = *s;
        bool plain =
            (c >= 0x20 && c < 0x7F && c != (uint8_t)quote && c != '\\') || (!is_bytes && c >= 0x80);
        if (plain) {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(s - run));
        }
        run = s + 1;
        if (c == (uint8_t)quote || c == '\\') {
            zy_printf(print, "\\%c", c);
        } else if (c == '\n') {
            zy_print_str(print, "\\n");
        } else if (c == '\r') {
            zy_print_str(print, "\\r");
        } else if (c == '\t') {
            zy_print_str(print, "\\t");
        } else {
            zy_printf(print, "\\x%02x", c);
        }
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(top - run));
    }
    zy_print_strn(print, &quote, 1, 0, ' ', 0);
}

void zy_str_print_json(const zy_print_t *print, const uint8_t *data, size_t len) {
    zy_print_str(print, "\"");
    const uint8_t *run = data;
    const uint8_t *top = data + len;
    for (const uint8_t *s = data; s < top; ++s) {
        uint8_t c = *s;
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(s - run));
        }
        run = s + 1;
        if (c == '"' || c == '\\') {
            zy_printf(print, "\\%c", c);
        } else if (c == '\n') {
            zy_print_str(print, "\\n");
        } else if (c == '\r') {
            zy_print_str(print, "\\r");
        } else if (c == '\t') {
            zy_print_str(print, "\\t");
        } else {
            zy_printf(print, "\\u%04x", c);
        }
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(top - run));
    }
    zy_print_str(print, "\"");
}

// Whether a code point from 0x80 up is written escaped in the repr of text.
static bool uni_escaped_above_ascii(unichar ch) {
    return ch <= 0xA0 || ch == 0xAD || (ch >= 0x2000 && ch <= 0x200F) || ch == 0x2028 ||
           ch == 0x2029 || ch == 0xFFFF || (ch >= 0xD800 && ch <= 0xDFFF) || ch == 0x1FFFF ||
           ch >= 0x110000;
}

// The repr of text, walked by code point: invisible and ambiguous characters are escaped, and
// the runs of characters between them are written as they are, each in one piece.
static void uni_print_quoted(const zy_print_t *print, const uint8_t *data, size_t len) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const uint8_t *top = data + len;
    const uint8_t *run = data; // start of the characters that print as themselves
    const uint8_t *s = data;
    while (s < top) {
        uint8_t c = *s;
        if (c >= 0x20 && c < 0x7F && c != (uint8_t)quote && c != '\\') {
            ++s;
            continue;
        }
        const uint8_t *next = s + 1;
        while (next < top && UTF8_IS_CONT(*next)) {
            ++next;
        }
        unichar ch = c < 0x80 ? c : utf8_get_char(s);
        if (ch >= 0x80 && !uni_escaped_above_ascii(ch)) {
            s = next;
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(s - run));
        }
        if (ch == (unichar)quote) {
            zy_printf(print, "\\%c", quote);
        } else if (ch == '\\') {
            zy_print_str(print, "\\\\");
        } else if (ch == '\t') {
            zy_print_str(print, "\\t");
        } else if (ch == '\n') {
            zy_print_str(print, "\\n");
        } else if (ch == '\r') {
            zy_print_str(print, "\\r");
        } else if (ch <= 0xAD) {
            // Other controls, 0x7F-0xA0 and the soft hyphen.
            zy_printf(print, "\\x%02x", ch);
        } else if (ch < 0x10000) {
            zy_printf(print, "\\u%04x", ch);
        } else {
            zy_printf(print, "\\U%08x", ch);
        }
        s = next;
        run = s;
    }
    if (top > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), (size_t)(top - run));
    }
    print->print_strn(print->data, &quote, 1);
}

static void uni_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    if (kind == PRINT_STR) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    } else if (kind == PRINT_JSON) {
        zy_str_print_json(print, data, len);
    } else {
        uni_print_quoted(print, data, len);
    }
}

static void str_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    if (kind == PRINT_JSON) {
        zy_str_print_json(print, data, len);
    } else if (kind == PRINT_RAW) {
        print->print_strn(print->data, reinterpret_cast<const char *>(data), len);
    } else {
        zy_print_str(print, "b");
        zy_str_print_quoted(print, data, len, true);
    }
}

// ---- operators ----

static zy_obj_t uni_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    size_t len;
    const uint8_t *data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(self_in, &len));
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(len != 0);
    case ZY_UNARY_OP_LEN:
        if (!zy_obj_is_qstr(self_in) && str_ascii(self_in)) {
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)len);
        }
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)utf8_charlen(data, len));
    default:
        return ZY_OBJ_NULL;
    }
}

// Lexicographic comparison of unsigned bytes; the shorter of two equal prefixes is smaller.
static bool str_cmp_bytes(zy_binary_op_t op, const uint8_t *d1, size_t l1, const uint8_t *d2,
                          size_t l2) {
    if (op == ZY_BINARY_OP_EQUAL) {
        return l1 == l2 && memcmp(d1, d2, l1) == 0;
    }
    int cmp = memcmp(d1, d2, l1 < l2 ? l1 : l2);
    if (cmp == 0) {
        cmp = l1 < l2 ? -1 : (l1 > l2 ? 1 : 0);
    }
    switch (op) {
    case ZY_BINARY_OP_LESS:
        return cmp < 0;
    case ZY_BINARY_OP_LESS_EQUAL:
        return cmp <= 0;
    case ZY_BINARY_OP_MORE:
        return cmp > 0;
    default: // ZY_BINARY_OP_MORE_EQUAL
        return cmp >= 0;
    }
}

zy_obj_t zy_obj_str_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    const zy_obj_type_t *lhs_type = zy_obj_get_type(lhs);
    size_t lhs_len;
    const uint8_t *lhs_data =
        reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(lhs, &lhs_len));

    if (op == ZY_BINARY_OP_MODULO || op == ZY_BINARY_OP_INPLACE_MODULO) {
        const zy_obj_t *args = &rhs;
        size_t n_args = 1;
        zy_obj_t dict = ZY_OBJ_NULL;
        const zy_obj_type_t *rhs_type = zy_obj_get_type(rhs);
        if ((rhs_type->flags & ZY_TYPE_FLAG_ITER_MASK) == ZY_TYPE_FLAG_ITER_IS_GETITER &&
            ZY_OBJ_TYPE_HAS_SLOT(rhs_type, iter) &&
            ZY_OBJ_TYPE_SLOT_ENTRY(rhs_type, iter).getiter == zy_obj_tuple_getiter) {
            const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(rhs);
            args = t->items;
            n_args = t->len;
        } else if (zy_obj_is_exact_type(rhs, &zy_type_dict)) {
            dict = rhs;
        }
        return str_modulo_format(lhs, n_args, args, dict);
    }

    if (op == ZY_BINARY_OP_MULTIPLY || op == ZY_BINARY_OP_INPLACE_MULTIPLY) {
        zy_int_t n;
        if (!zy_obj_get_int_maybe(rhs, &n)) {
            return ZY_OBJ_NULL;
        }
        if (n <= 0 || lhs_len == 0) {
            return lhs_type == &zy_type_str ? ZY_OBJ_EMPTY_STR : zy_const_empty_bytes;
        }
        size_t total;
        if (__builtin_mul_overflow(lhs_len, (size_t)n, &total) || total > (size_t)INT32_MAX) {
            zy_raise_msg(&zy_type_OverflowError, ZY_MSG(small_int_overflow));
        }
        vstr_t vstr;
        vstr_init_len(&vstr, total);
        for (zy_int_t i = 0; i < n; ++i) {
            memcpy(vstr.buf + (size_t)i * lhs_len, lhs_data, lhs_len);
        }
        return zy_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    // The right operand's bytes: same type, or (for bytes) any readable buffer except text.
    const uint8_t *rhs_data;
    size_t rhs_len;
    if (zy_obj_get_type(rhs) == lhs_type) {
        rhs_data = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(rhs, &rhs_len));
    } else {
        zy_buffer_info_t bufinfo;
        if (lhs_type == &zy_type_bytes && !zy_obj_is_str(rhs) &&
            zy_get_buffer(rhs, &bufinfo, ZY_BUFFER_READ)) {
            rhs_data = static_cast<const uint8_t *>(bufinfo.buf);
            rhs_len = bufinfo.len;
        } else {
            if (op == ZY_BINARY_OP_CONTAINS && (lhs_type == &zy_type_str || zy_obj_is_str(rhs))) {
                bad_implicit_conversion(rhs);
            }
            return ZY_OBJ_NULL;
        }
    }

    switch (op) {
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_INPLACE_ADD: {
        if (lhs_len == 0 && zy_obj_get_type(rhs) == lhs_type) {
            return rhs;
        }
        if (rhs_len == 0) {
            return lhs;
        }
        size_t total;
        if (__builtin_add_overflow(lhs_len, rhs_len, &total)) {
            m_malloc_fail(SIZE_MAX);
        }
        vstr_t vstr;
        vstr_init_len(&vstr, total);
        memcpy(vstr.buf, lhs_data, lhs_len);
        memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
        return zy_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }
    case ZY_BINARY_OP_CONTAINS:
        if (rhs_len == 1 && lhs_len <= 16) {
            // One character in a short set of them (`ch in "0123456789"`): a scan costs less
            // than the call.
            for (size_t i = 0; i < lhs_len; ++i) {
                if (lhs_data[i] == rhs_data[0]) {
                    return zy_const_true;
                }
            }
            return zy_const_false;
        }
        return zy_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
    case ZY_BINARY_OP_EQUAL:
        if (zy_obj_get_type(rhs) == lhs_type) {
            return zy_obj_new_bool(zy_obj_str_equal(lhs, rhs));
        }
        [[fallthrough]];
    case ZY_BINARY_OP_LESS:
    case ZY_BINARY_OP_LESS_EQUAL:
    case ZY_BINARY_OP_MORE:
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(str_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
    default:
        return ZY_OBJ_NULL;
    }
}

// ---- the shared method table ----

// A fixed, ordered dict over entries [first, first + n) of the shared table.
#define STR_DEFINE_LOCALS_VIEW(_name, _first, _n)                                                  \
    const zy_obj_dict_t _name = {                                                                  \
        {&zy_type_dict},                                                                           \
        {1, 1, 1, (_n), (_n),                                                                      \
         const_cast<zy_map_elem_t *>(&array_bytearray_str_bytes_locals_table[(_first)])}}

const zy_rom_map_elem_t array_bytearray_str_bytes_locals_table[32] = {
    {ZY_ROM_QSTR(ZY_QSTR_append), ZY_ROM_PTR(&array_append_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_extend), ZY_ROM_PTR(&array_extend_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_hex), ZY_ROM_PTR(&bytes_hex_as_str_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_fromhex), ZY_ROM_PTR(&bytes_fromhex_classmethod_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_decode), ZY_ROM_PTR(&bytes_decode_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_find), ZY_ROM_PTR(&str_find_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rfind), ZY_ROM_PTR(&str_rfind_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_index), ZY_ROM_PTR(&str_index_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rindex), ZY_ROM_PTR(&str_rindex_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_join), ZY_ROM_PTR(&str_join_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_split), ZY_ROM_PTR(&str_split_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_splitlines), ZY_ROM_PTR(&str_splitlines_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rsplit), ZY_ROM_PTR(&str_rsplit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_startswith), ZY_ROM_PTR(&str_startswith_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_endswith), ZY_ROM_PTR(&str_endswith_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_strip), ZY_ROM_PTR(&str_strip_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_lstrip), ZY_ROM_PTR(&str_lstrip_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rstrip), ZY_ROM_PTR(&str_rstrip_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_format), ZY_ROM_PTR(&str_format_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_replace), ZY_ROM_PTR(&str_replace_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_count), ZY_ROM_PTR(&str_count_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_partition), ZY_ROM_PTR(&str_partition_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rpartition), ZY_ROM_PTR(&str_rpartition_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_center), ZY_ROM_PTR(&str_center_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_lower), ZY_ROM_PTR(&str_lower_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_upper), ZY_ROM_PTR(&str_upper_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isspace), ZY_ROM_PTR(&str_isspace_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isalpha), ZY_ROM_PTR(&str_isalpha_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isdigit), ZY_ROM_PTR(&str_isdigit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isupper), ZY_ROM_PTR(&str_isupper_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_islower), ZY_ROM_PTR(&str_islower_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_encode), ZY_ROM_PTR(&str_encode_obj)},
};

// The views, as 1-based entry ranges: array 1-2, bytearray 1-31, bytes 3-31, str 6-32.
STR_DEFINE_LOCALS_VIEW(zy_obj_array_locals_dict, 0, 2);
STR_DEFINE_LOCALS_VIEW(zy_obj_bytearray_locals_dict, 0, 31);
static STR_DEFINE_LOCALS_VIEW(bytes_locals_dict, 2, 29);
static STR_DEFINE_LOCALS_VIEW(str_locals_dict, 5, 27);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_str, ZY_QSTR_str, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         zy_obj_str_make_new, print, uni_print, unary_op, uni_unary_op, binary_op,
                         zy_obj_str_binary_op, subscr, str_subscr, getiter, zy_obj_new_str_iterator,
                         buffer, zy_obj_str_get_buffer, locals_dict, &str_locals_dict);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bytes, ZY_QSTR_bytes, ZY_TYPE_FLAG_NONE, make_new, bytes_make_new,
                         print, str_print, binary_op, zy_obj_str_binary_op, subscr, bytes_subscr,
                         getiter, zy_obj_new_bytes_iterator, buffer, zy_obj_str_get_buffer,
                         locals_dict, &bytes_locals_dict);
