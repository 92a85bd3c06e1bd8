// str and bytes: one layout, two types. A str value is either an interned qstr word or a heap
// record; every operation accepts both. Hashes are the qstr hash of the bytes, computed lazily.

#include "py/runtime.h"
#include "py/mpprint.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

const zy_obj_str_t zy_const_empty_bytes_obj = {{&zy_type_bytes}, 0, 0,
                                               reinterpret_cast<const uint8_t *>("")};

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

const char *zy_obj_str_get_data(zy_obj_t self_in, size_t *len) {
    if (zy_obj_is_qstr(self_in)) {
        return reinterpret_cast<const char *>(qstr_data(ZY_OBJ_QSTR_VALUE(self_in), len));
    }
    zy_obj_str_t *s = ZY_OBJ_TO_PTR<zy_obj_str_t>(self_in);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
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
    if (s->hash == 0) {
        s->hash = qstr_compute_hash(s->data, s->len);
    }
    return s->hash;
}

bool zy_obj_str_equal(zy_obj_t s1, zy_obj_t s2) {
    if (zy_obj_is_qstr(s1) && zy_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    if (zy_obj_str_get_hash(s1) != zy_obj_str_get_hash(s2)) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = zy_obj_str_get_data(s1, &l1);
    const char *d2 = zy_obj_str_get_data(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

zy_obj_t zy_obj_new_str_copy(const zy_obj_type_t *type, const uint8_t *data, size_t len) {
    zy_obj_str_t *o = zy_obj_malloc<zy_obj_str_t>(type);
    uint8_t *p = static_cast<uint8_t *>(m_malloc_helper(len + 1, M_MALLOC_RAISE_ERROR));
    if (data != nullptr) {
        memcpy(p, data, len);
        o->hash = qstr_compute_hash(p, len);
    }
    p[len] = 0;
    o->len = len;
    o->data = p;
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_str(const char *data, size_t len) {
    if (!unicode_encoding_check(ZY_ENCODING_UTF8, reinterpret_cast<const uint8_t *>(data), len)) {
        zy_raise_msg(&zy_type_UnicodeError, nullptr);
    }
    qstr q = qstr_find_strn(data, len);
    if (q != ZY_QSTRnull) {
        return ZY_OBJ_NEW_QSTR(q);
    }
    return zy_obj_new_str_copy(&zy_type_str, reinterpret_cast<const uint8_t *>(data), len);
}

zy_obj_t zy_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return zy_const_empty_bytes;
    }
    return zy_obj_new_str_copy(&zy_type_bytes, data, len);
}

// repr form: quotes chosen to avoid escaping, control characters escaped.
static void str_print_quoted(const zy_print_t *print, const uint8_t *data, size_t len,
                             bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    if (is_bytes) {
        zy_print_str(print, "b");
    }
    zy_printf(print, "%c", quote);
    for (size_t i = 0; i < len; i++) {
        uint8_t c = data[i];
        if (c == quote || c == '\\') {
            zy_printf(print, "\\%c", c);
        } else if (c == '\n') {
            zy_print_str(print, "\\n");
        } else if (c == '\r') {
            zy_print_str(print, "\\r");
        } else if (c == '\t') {
            zy_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7F || (is_bytes && c >= 0x80)) {
            zy_printf(print, "\\x%02x", c);
        } else {
            zy_print_strn(print, reinterpret_cast<const char *>(&data[i]), 1, 0, ' ', 0);
        }
    }
    zy_printf(print, "%c", quote);
}

static void uni_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    size_t len;
    const char *data = zy_obj_str_get_data(self_in, &len);
    if (kind == PRINT_STR || kind == PRINT_RAW) {
        zy_print_strn(print, data, len, 0, ' ', 0);
    } else if (kind == PRINT_JSON) {
        zy_print_str(print, "\"");
        zy_print_strn(print, data, len, 0, ' ', 0);
        zy_print_str(print, "\"");
    } else {
        str_print_quoted(print, reinterpret_cast<const uint8_t *>(data), len, false);
    }
}

static void str_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    size_t len;
    const char *data = zy_obj_str_get_data(self_in, &len);
    if (kind == PRINT_RAW) {
        zy_print_strn(print, data, len, 0, ' ', 0);
    } else {
        str_print_quoted(print, reinterpret_cast<const uint8_t *>(data), len, true);
    }
}

static zy_obj_t uni_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    size_t len;
    const char *data = zy_obj_str_get_data(self_in, &len);
    switch (op) {
        case ZY_UNARY_OP_BOOL:
            return zy_obj_new_bool(len != 0);
        case ZY_UNARY_OP_LEN:
            return ZY_OBJ_NEW_SMALL_INT(
                (zy_int_t)utf8_charlen(reinterpret_cast<const uint8_t *>(data), len));
        default:
            return ZY_OBJ_NULL;
    }
}

zy_obj_t zy_obj_str_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    if (!zy_obj_is_str_or_bytes(rhs) || zy_obj_get_type(lhs) != zy_obj_get_type(rhs)) {
        return ZY_OBJ_NULL;
    }
    size_t l1, l2;
    const char *d1 = zy_obj_str_get_data(lhs, &l1);
    const char *d2 = zy_obj_str_get_data(rhs, &l2);
    if (op == ZY_BINARY_OP_EQUAL) {
        return zy_obj_new_bool(zy_obj_str_equal(lhs, rhs));
    }
    int cmp = memcmp(d1, d2, l1 < l2 ? l1 : l2);
    if (cmp == 0) {
        cmp = l1 < l2 ? -1 : (l1 > l2 ? 1 : 0);
    }
    switch (op) {
        case ZY_BINARY_OP_LESS:
            return zy_obj_new_bool(cmp < 0);
        case ZY_BINARY_OP_LESS_EQUAL:
            return zy_obj_new_bool(cmp <= 0);
        case ZY_BINARY_OP_MORE:
            return zy_obj_new_bool(cmp > 0);
        case ZY_BINARY_OP_MORE_EQUAL:
            return zy_obj_new_bool(cmp >= 0);
        default:
            return ZY_OBJ_NULL;
    }
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_str, ZY_QSTR_str, ZY_TYPE_FLAG_PRINT_JSON, print, uni_print,
                         unary_op, uni_unary_op, binary_op, zy_obj_str_binary_op);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bytes, ZY_QSTR_bytes, ZY_TYPE_FLAG_NONE, print, str_print,
                         binary_op, zy_obj_str_binary_op);
