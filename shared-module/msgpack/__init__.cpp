// MessagePack: the packer and the unpacker.

#include "shared-module/msgpack/__init__.h"

#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared-bindings/msgpack/ExtType.h"
#include "supervisor/shared/translate/translate.h"

// Largest counts a container header may give: the element arrays must stay addressable.
#define MSGPACK_ARRAY_MAX (0x3FFFFFFFu)
#define MSGPACK_MAP_MAX   (0x1FFFFFFFu)
// A map's dictionary is sized for its count up front, up to this many entries; larger maps
// grow as their entries arrive, so a count the data does not back costs no memory.
#define MSGPACK_MAP_PRESIZE_MAX (256u)
// Byte strings are read in pieces of at most this size, so that memory follows the data.
#define MSGPACK_READ_PIECE (256u)

struct msgpack_stream_t {
    zy_obj_t stream_obj;
    zy_uint_t (*read)(zy_obj_t obj, void *buf, zy_uint_t size, int *errcode);
    zy_uint_t (*write)(zy_obj_t obj, const void *buf, zy_uint_t size, int *errcode);
    int errcode;
};

static msgpack_stream_t msgpack_stream_for(zy_obj_t stream, int op) {
    const zy_stream_p_t *p = zy_get_stream_raise(stream, op);
    return {stream, p->read, p->write, 0};
}

ZY_NORETURN static void msgpack_raise_eof() {
    nlr_raise(zy_obj_new_exception(&zy_type_EOFError));
}

// ---- writing ----

static void msgpack_write(msgpack_stream_t *s, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        zy_uint_t out = s->write(s->stream_obj, p, len, &s->errcode);
        if (out == ZY_STREAM_ERROR) {
            zy_raise_OSError(s->errcode);
        }
        if (out == 0) {
            msgpack_raise_eof();
        }
        p += out;
        len -= out;
    }
}

// A code byte followed by n_bytes (0, 1, 2 or 4) of value, big-endian.
static void msgpack_write_code(msgpack_stream_t *s, uint8_t code, uint32_t value, size_t n_bytes) {
    uint8_t buf[5] = {code};
    for (size_t i = 0; i < n_bytes; ++i) {
        buf[1 + i] = (uint8_t)(value >> (8 * (n_bytes - 1 - i)));
    }
    msgpack_write(s, buf, 1 + n_bytes);
}

// The header of a str, bin or ext value: code8, code8 + 1 or code8 + 2 with a 1-, 2- or 4-byte
// length.
static void msgpack_write_sized(msgpack_stream_t *s, uint8_t code8, size_t len) {
    if (len < 256) {
        msgpack_write_code(s, code8, (uint32_t)len, 1);
    } else if (len < 65536) {
        msgpack_write_code(s, (uint8_t)(code8 + 1), (uint32_t)len, 2);
    } else {
        msgpack_write_code(s, (uint8_t)(code8 + 2), (uint32_t)len, 4);
    }
}

// An array or map header: the fix form below 16, else the 16- or 32-bit count.
static void msgpack_write_count(msgpack_stream_t *s, uint8_t fix, uint8_t code16, size_t n) {
    if (n <= 15) {
        msgpack_write_code(s, (uint8_t)(fix | n), 0, 0);
    } else if (n <= 65535) {
        msgpack_write_code(s, code16, (uint32_t)n, 2);
    } else {
        msgpack_write_code(s, (uint8_t)(code16 + 1), (uint32_t)n, 4);
    }
}

static void msgpack_pack_int(msgpack_stream_t *s, zy_int_t v) {
    if (-32 < v && v < 128) {
        msgpack_write_code(s, (uint8_t)v, 0, 0); // positive or negative fixint
    } else if (v >= -128 && v <= 127) {
        msgpack_write_code(s, 0xD0, (uint32_t)v, 1);
    } else if (v >= -32768 && v <= 32767) {
        msgpack_write_code(s, 0xD1, (uint32_t)v, 2);
    } else {
        msgpack_write_code(s, 0xD2, (uint32_t)v, 4);
    }
}

static void msgpack_pack_obj(msgpack_stream_t *s, zy_obj_t obj, zy_obj_t default_handler) {
    zy_cstack_check();
    // A dict's entries, a buffer's bytes and an ExtType's data are read through pointers into
    // the object, which the collector does not take for references to it, while the stream's
    // writes allocate; the object may be a default handler's result that nothing else holds.
    volatile zy_obj_t keep = obj;
    (void)keep;
    zy_buffer_info_t bufinfo;
    if (zy_obj_is_small_int(obj)) {
        msgpack_pack_int(s, ZY_OBJ_SMALL_INT_VALUE(obj));
    } else if (zy_obj_is_str(obj)) {
        size_t len;
        const char *data = zy_obj_str_get_data(obj, &len);
        if (len <= 31) {
            msgpack_write_code(s, (uint8_t)(0xA0 | len), 0, 0);
        } else {
            msgpack_write_sized(s, 0xD9, len);
        }
        msgpack_write(s, data, len);
    } else if (zy_obj_is_exact_type(obj, &mod_msgpack_exttype_type)) {
        mod_msgpack_extype_obj_t *ext = ZY_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(obj);
        zy_get_buffer_raise(ext->data, &bufinfo, ZY_BUFFER_READ);
        size_t n = bufinfo.len;
        if (n == 1 || n == 2 || n == 4 || n == 8 || n == 16) {
            // fixext 1, 2, 4, 8, 16: 0xD4 to 0xD8.
            msgpack_write_code(s, (uint8_t)(0xD4 + __builtin_ctz((unsigned)n)), 0, 0);
        } else {
            msgpack_write_sized(s, 0xC7, n);
        }
        msgpack_write_code(s, (uint8_t)ext->code, 0, 0);
        msgpack_write(s, bufinfo.buf, n);
    } else if (zy_obj_is_exact_type(obj, &zy_type_tuple) ||
               zy_obj_is_exact_type(obj, &zy_type_list)) {
        size_t len;
        zy_obj_t *items;
        zy_obj_get_array(obj, &len, &items);
        msgpack_write_count(s, 0x90, 0xDC, len);
        // A list may change while its items are packed (a default handler may run): index it
        // afresh each time and stop at its current end.
        for (size_t i = 0; i < len; ++i) {
            zy_obj_get_array(obj, &len, &items);
            if (i >= len) {
                break;
            }
            msgpack_pack_obj(s, items[i], default_handler);
        }
    } else if (zy_obj_is_float(obj)) {
        zy_float_t f = zy_obj_float_get(obj);
        uint32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        msgpack_write_code(s, 0xCA, bits, 4);
    } else if (zy_obj_is_exact_type(obj, &zy_type_dict)) {
        zy_map_t *map = zy_obj_dict_get_map(obj);
        msgpack_write_count(s, 0x80, 0xDE, map->used);
        for (size_t i = 0; i < map->alloc; ++i) {
            if (zy_map_slot_is_filled(map, i)) {
                zy_obj_t key = map->table[i].key;
                zy_obj_t value = map->table[i].value;
                msgpack_pack_obj(s, key, default_handler);
                msgpack_pack_obj(s, value, default_handler);
            }
        }
    } else if (obj == zy_const_none) {
        msgpack_write_code(s, 0xC0, 0, 0);
    } else if (obj == zy_const_false) {
        msgpack_write_code(s, 0xC2, 0, 0);
    } else if (obj == zy_const_true) {
        msgpack_write_code(s, 0xC3, 0, 0);
    } else if (zy_get_buffer(obj, &bufinfo, ZY_BUFFER_READ)) {
        msgpack_write_sized(s, 0xC4, bufinfo.len);
        msgpack_write(s, bufinfo.buf, bufinfo.len);
    } else if (default_handler != zy_const_none) {
        msgpack_pack_obj(s, zy_call_function_1(default_handler, obj), zy_const_none);
    } else {
        zy_raise_ValueError_varg(ZY_MSG(msgpack_cannot_pack_q), (qstr)zy_obj_get_type_qstr(obj));
    }
}

void shared_module_msgpack_pack(zy_obj_t obj, zy_obj_t stream, zy_obj_t default_handler) {
    msgpack_stream_t s = msgpack_stream_for(stream, ZY_STREAM_OP_WRITE);
    msgpack_pack_obj(&s, obj, default_handler);
}

// ---- reading ----

static void msgpack_read(msgpack_stream_t *s, void *buf, size_t len) {
    zy_uint_t got = s->read(s->stream_obj, buf, len, &s->errcode);
    if (got == ZY_STREAM_ERROR) {
        zy_raise_OSError(s->errcode);
    }
    if (got == 0) {
        msgpack_raise_eof();
    }
    if (got < len) {
        zy_raise_ValueError(ZY_MSG(msgpack_short_read));
    }
}

// An unsigned big-endian number of n_bytes (1 to 8).
static uint64_t msgpack_read_uint(msgpack_stream_t *s, size_t n_bytes) {
    uint8_t buf[8];
    msgpack_read(s, buf, n_bytes);
    uint64_t v = 0;
    for (size_t i = 0; i < n_bytes; ++i) {
        v = (v << 8) | buf[i];
    }
    return v;
}

// len bytes into a builder, read in pieces.
static void msgpack_read_bytes(msgpack_stream_t *s, vstr_t *vstr, size_t len) {
    vstr_init(vstr, len < MSGPACK_READ_PIECE ? len : MSGPACK_READ_PIECE);
    while (len > 0) {
        size_t n = len < MSGPACK_READ_PIECE ? len : MSGPACK_READ_PIECE;
        char *p = vstr_add_len(vstr, n);
        msgpack_read(s, p, n);
        len -= n;
    }
}

static zy_obj_t msgpack_unpack_obj(msgpack_stream_t *s, zy_obj_t ext_hook, bool use_list);

static zy_obj_t msgpack_unpack_str(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    msgpack_read_bytes(s, &vstr, len);
    return zy_obj_new_str_from_vstr(&vstr); // UnicodeError for bad UTF-8
}

static zy_obj_t msgpack_unpack_bin(msgpack_stream_t *s, size_t len) {
    vstr_t vstr;
    msgpack_read_bytes(s, &vstr, len);
    return zy_obj_new_bytes_from_vstr(&vstr);
}

static zy_obj_t msgpack_unpack_ext(msgpack_stream_t *s, size_t len, zy_obj_t ext_hook) {
    int8_t code = (int8_t)msgpack_read_uint(s, 1);
    zy_obj_t data = msgpack_unpack_bin(s, len);
    if (ext_hook != zy_const_none) {
        return zy_call_function_2(ext_hook, ZY_OBJ_NEW_SMALL_INT(code), data);
    }
    mod_msgpack_extype_obj_t *ext =
        zy_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    ext->code = code;
    ext->data = data;
    return ZY_OBJ_FROM_PTR(ext);
}

static zy_obj_t msgpack_unpack_array(msgpack_stream_t *s, uint64_t n, zy_obj_t ext_hook,
                                     bool use_list) {
    if (n > MSGPACK_ARRAY_MAX) {
        zy_raise_ValueError_varg(ZY_MSG(msgpack_q_too_long), (qstr)ZY_QSTR_array);
    }
    // The items are gathered in a list that grows as they arrive.
    zy_obj_t list = zy_obj_new_list(0, nullptr);
    for (uint64_t i = 0; i < n; ++i) {
        zy_obj_list_append(list, msgpack_unpack_obj(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    zy_obj_list_t *l = ZY_OBJ_TO_PTR<zy_obj_list_t>(list);
    return zy_obj_new_tuple(l->len, l->items);
}

static zy_obj_t msgpack_unpack_map(msgpack_stream_t *s, uint64_t n, zy_obj_t ext_hook,
                                   bool use_list) {
    if (n > MSGPACK_MAP_MAX) {
        zy_raise_ValueError_varg(ZY_MSG(msgpack_q_too_long), (qstr)ZY_QSTR_map);
    }
    zy_obj_t dict =
        zy_obj_new_dict(n < MSGPACK_MAP_PRESIZE_MAX ? (size_t)n : MSGPACK_MAP_PRESIZE_MAX);
    for (uint64_t i = 0; i < n; ++i) {
        zy_obj_t key = msgpack_unpack_obj(s, ext_hook, use_list);
        zy_obj_t value = msgpack_unpack_obj(s, ext_hook, use_list);
        zy_obj_dict_store(dict, key, value); // a later duplicate overwrites
    }
    return dict;
}

static zy_obj_t msgpack_unpack_obj(msgpack_stream_t *s, zy_obj_t ext_hook, bool use_list) {
    zy_cstack_check();
    uint8_t b = (uint8_t)msgpack_read_uint(s, 1);
    if (b <= 0x7F) {
        return ZY_OBJ_NEW_SMALL_INT(b); // positive fixint
    }
    if (b >= 0xE0) {
        return ZY_OBJ_NEW_SMALL_INT((int8_t)b); // negative fixint
    }
    if ((b & 0xE0) == 0xA0) {
        return msgpack_unpack_str(s, b & 0x1F);
    }
    if ((b & 0xF0) == 0x90) {
        return msgpack_unpack_array(s, b & 0x0F, ext_hook, use_list);
    }
    if ((b & 0xF0) == 0x80) {
        return msgpack_unpack_map(s, b & 0x0F, ext_hook, use_list);
    }
    switch (b) {
    case 0xC0:
        return zy_const_none;
    case 0xC2:
        return zy_const_false;
    case 0xC3:
        return zy_const_true;
    case 0xC4:
    case 0xC5:
    case 0xC6:
        return msgpack_unpack_bin(s, (size_t)msgpack_read_uint(s, (size_t)1 << (b - 0xC4)));
    case 0xC7:
    case 0xC8:
    case 0xC9:
        return msgpack_unpack_ext(s, (size_t)msgpack_read_uint(s, (size_t)1 << (b - 0xC7)),
                                  ext_hook);
    case 0xCA: {
        uint32_t bits = (uint32_t)msgpack_read_uint(s, 4);
        zy_float_t f;
        memcpy(&f, &bits, sizeof(f));
        return zy_obj_new_float(f);
    }
    case 0xCB: {
        uint64_t bits = msgpack_read_uint(s, 8);
        double d;
        memcpy(&d, &bits, sizeof(d));
        return zy_obj_new_float((zy_float_t)d); // narrowed to single precision
    }
    case 0xCC:
    case 0xCD:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)msgpack_read_uint(s, (size_t)1 << (b - 0xCC)));
    case 0xCE:
        return zy_obj_new_int_from_uint((zy_uint_t)msgpack_read_uint(s, 4));
    case 0xCF:
        return zy_obj_new_int_from_ull(msgpack_read_uint(s, 8));
    case 0xD0:
        return ZY_OBJ_NEW_SMALL_INT((int8_t)msgpack_read_uint(s, 1));
    case 0xD1:
        return ZY_OBJ_NEW_SMALL_INT((int16_t)msgpack_read_uint(s, 2));
    case 0xD2:
        return zy_obj_new_int((int32_t)msgpack_read_uint(s, 4));
    case 0xD3:
        return zy_obj_new_int_from_ll((int64_t)msgpack_read_uint(s, 8));
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
    case 0xD8:
        return msgpack_unpack_ext(s, (size_t)1 << (b - 0xD4), ext_hook);
    case 0xD9:
    case 0xDA:
    case 0xDB:
        return msgpack_unpack_str(s, (size_t)msgpack_read_uint(s, (size_t)1 << (b - 0xD9)));
    case 0xDC:
    case 0xDD:
        return msgpack_unpack_array(s, msgpack_read_uint(s, (size_t)2 << (b - 0xDC)), ext_hook,
                                    use_list);
    case 0xDE:
    case 0xDF:
        return msgpack_unpack_map(s, msgpack_read_uint(s, (size_t)2 << (b - 0xDE)), ext_hook,
                                  use_list);
    default: // 0xC1, which MessagePack never uses
        zy_raise_ValueError(ZY_MSG(msgpack_invalid_code));
    }
}

zy_obj_t shared_module_msgpack_unpack(zy_obj_t stream, zy_obj_t ext_hook, bool use_list) {
    msgpack_stream_t s = msgpack_stream_for(stream, ZY_STREAM_OP_READ);
    return msgpack_unpack_obj(&s, ext_hook, use_list);
}
