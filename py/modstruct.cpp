// The struct module: records described by a format (an optional byte-order character, then
// items of an optional count and a typecode) packed into and unpacked from bytes.
//
// Every function first walks the whole format to learn the record's size (and, for unpacking,
// its number of values), and checks it against the buffer before any byte is touched; the
// walk that then packs or unpacks uses the same parser, so it cannot leave the checked range.

#include "py/binary.h"
#include "py/compile.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Records are limited to the signed 32-bit range so that sizes and offsets stay machine ints.
#define STRUCT_MAX_SIZE ((size_t)INT32_MAX)

struct struct_fmt_t {
    const char *p;
    const char *end;
    char mode; // '@', '<', '>' or '='
};

// One item of the format: `count` repetitions of `code` (for 's' one value of count bytes,
// for 'x' count pad bytes).
struct struct_item_t {
    size_t count;
    char code;
};

static inline bool struct_is_digit(char c) {
    return c >= '0' && c <= '9';
}

static void struct_fmt_init(struct_fmt_t *f, zy_obj_t fmt_in) {
    size_t len;
    f->p = zy_obj_str_get_data(fmt_in, &len);
    f->end = f->p + len;
    f->mode = '@';
    if (f->p < f->end) {
        switch (*f->p) {
        case '!':
            f->mode = '>';
            f->p++;
            break;
        case '@':
        case '=':
        case '<':
        case '>':
            f->mode = *f->p++;
            break;
        default:
            break;
        }
    }
}

// The next item, or false at the end of the format.
static bool struct_fmt_next(struct_fmt_t *f, struct_item_t *item) {
    if (f->p >= f->end) {
        return false;
    }
    item->count = 1;
    if (struct_is_digit(*f->p)) {
        const char *num = f->p;
        while (f->p < f->end && struct_is_digit(*f->p)) {
            f->p++;
        }
        zy_obj_t n = zy_parse_num_integer(num, (size_t)(f->p - num), 10, nullptr);
        item->count = (size_t)zy_obj_get_int(n); // OverflowError past the machine range
    }
    if (f->p >= f->end || (uint8_t)*f->p < 0x20) {
        zy_raise_ValueError(ZY_MSG(bad_typecode)); // a count without a typecode
    }
    item->code = *f->p++;
    return true;
}

ZY_NORETURN static void struct_raise_too_large() {
    zy_raise_msg(&zy_type_OverflowError, ZY_MSG(struct_format_too_large));
}

// Size of the record in bytes; *num_values receives the number of values it holds.
static size_t struct_calc_size(zy_obj_t fmt_in, size_t *num_values) {
    struct_fmt_t f;
    struct_fmt_init(&f, fmt_in);
    struct_item_t item;
    size_t total = 0;
    size_t values = 0;
    while (struct_fmt_next(&f, &item)) {
        size_t add;
        if (item.code == 's') {
            add = item.count;
            values += 1;
        } else {
            size_t align;
            size_t sz = zy_binary_get_size(f.mode, item.code, &align);
            if (__builtin_mul_overflow(item.count, sz, &add)) {
                struct_raise_too_large();
            }
            if (item.code != 'x') {
                values += item.count;
            }
            if (f.mode == '@' && align > 1) {
                total = (total + align - 1) & ~(align - 1);
            }
        }
        if (add > STRUCT_MAX_SIZE - total) {
            struct_raise_too_large();
        }
        total += add;
    }
    if (num_values != nullptr) {
        *num_values = values;
    }
    return total;
}

static zy_obj_t struct_calcsize(zy_obj_t fmt_in) {
    return zy_obj_new_int_from_uint(struct_calc_size(fmt_in, nullptr));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// In native mode an item starts at a multiple of its alignment from the record's start, even
// when its count is 0, so that the walk agrees with struct_calc_size.
static size_t struct_align_offset(char mode, char code, size_t off) {
    size_t align;
    zy_binary_get_size(mode, code, &align);
    if (mode == '@' && align > 1) {
        off = (off + align - 1) & ~(align - 1);
    }
    return off;
}

// ---- unpacking ----

// p holds at least the record's size (checked by the callers).
static zy_obj_t struct_unpack_internal(zy_obj_t fmt_in, const uint8_t *p, size_t num_values) {
    zy_obj_t tuple = zy_obj_new_tuple(num_values, nullptr);
    zy_obj_t *items = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(tuple)->items;
    struct_fmt_t f;
    struct_fmt_init(&f, fmt_in);
    struct_item_t item;
    const uint8_t *p_base = p;
    size_t i = 0;
    while (struct_fmt_next(&f, &item)) {
        if (item.code == 's') {
            items[i++] = zy_obj_new_bytes(p, item.count);
            p += item.count;
        } else if (item.code == 'x') {
            p += item.count;
        } else {
            p = p_base + struct_align_offset(f.mode, item.code, (size_t)(p - p_base));
            for (size_t k = 0; k < item.count; k++) {
                items[i++] = zy_binary_get_val(f.mode, item.code, p_base, &p);
            }
        }
    }
    return tuple;
}

ZY_NORETURN static void struct_raise_buffer_too_small() {
    zy_raise_RuntimeError(ZY_MSG(struct_buffer_too_small));
}

static zy_obj_t struct_unpack(size_t n_args, const zy_obj_t *args) {
    (void)n_args; // a third argument is accepted and ignored
    size_t num_values;
    size_t size = struct_calc_size(args[0], &num_values);
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[1], &bufinfo, ZY_BUFFER_READ);
    if (bufinfo.len != size) {
        zy_raise_RuntimeError(ZY_MSG(struct_data_size_mismatch));
    }
    return struct_unpack_internal(args[0], static_cast<const uint8_t *>(bufinfo.buf), num_values);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

// The start of the record in a buffer of len bytes: a negative offset counts from the end; the
// record must fit between the start and the end.
static size_t struct_record_start(zy_int_t offset, size_t len, size_t size) {
    if (offset < 0) {
        offset += (zy_int_t)len;
        if (offset < 0) {
            zy_raise_RuntimeError(ZY_MSG(struct_offset_before_start));
        }
    }
    if ((size_t)offset > len || size > len - (size_t)offset) {
        struct_raise_buffer_too_small();
    }
    return (size_t)offset;
}

static zy_obj_t struct_unpack_from(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_format, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_buffer, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_offset, ZY_ARG_INT, {.u_int = 0}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args, args);
    size_t num_values;
    size_t size = struct_calc_size(args[ARG_format].u_obj, &num_values);
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[ARG_buffer].u_obj, &bufinfo, ZY_BUFFER_READ);
    size_t start = struct_record_start(args[ARG_offset].u_int, bufinfo.len, size);
    return struct_unpack_internal(args[ARG_format].u_obj,
                                  static_cast<const uint8_t *>(bufinfo.buf) + start, num_values);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

// ---- packing ----

// p holds at least the record's size (checked by the callers).
static void struct_pack_internal(zy_obj_t fmt_in, uint8_t *p, size_t n_args, const zy_obj_t *args) {
    struct_fmt_t f;
    struct_fmt_init(&f, fmt_in);
    struct_item_t item;
    uint8_t *p_base = p;
    size_t i = 0;
    bool short_of_values = false;
    while (struct_fmt_next(&f, &item)) {
        if (item.code == 's') {
            if (i >= n_args) {
                short_of_values = true;
                break;
            }
            zy_buffer_info_t bufinfo;
            zy_get_buffer_raise(args[i++], &bufinfo, ZY_BUFFER_READ);
            size_t n = bufinfo.len < item.count ? bufinfo.len : item.count;
            memmove(p, bufinfo.buf, n);
            memset(p + n, 0, item.count - n);
            p += item.count;
        } else if (item.code == 'x') {
            memset(p, 0, item.count);
            p += item.count;
        } else {
            // Alignment gaps are zeroed, as in a record made by pack.
            uint8_t *aligned =
                p_base + struct_align_offset(f.mode, item.code, (size_t)(p - p_base));
            memset(p, 0, (size_t)(aligned - p));
            p = aligned;
            size_t k = 0;
            for (; k < item.count && i < n_args; k++) {
                zy_binary_set_val(f.mode, item.code, args[i++], p_base, &p);
            }
            if (k < item.count) {
                short_of_values = true;
                break;
            }
        }
    }
    if (short_of_values || i != n_args) {
        zy_raise_ValueError(ZY_MSG(struct_wrong_number_of_values));
    }
}

static zy_obj_t struct_pack(size_t n_args, const zy_obj_t *args) {
    size_t size = struct_calc_size(args[0], nullptr);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    memset(vstr.buf, 0, size);
    struct_pack_internal(args[0], reinterpret_cast<uint8_t *>(vstr.buf), n_args - 1, args + 1);
    return zy_obj_new_bytes_from_vstr(&vstr);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

static zy_obj_t struct_pack_into(size_t n_args, const zy_obj_t *args) {
    size_t size = struct_calc_size(args[0], nullptr);
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[1], &bufinfo, ZY_BUFFER_WRITE);
    size_t start = struct_record_start(zy_obj_get_int(args[2]), bufinfo.len, size);
    struct_pack_internal(args[0], static_cast<uint8_t *>(bufinfo.buf) + start, n_args - 3,
                         args + 3);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// ---- the module ----

static const zy_rom_map_elem_t struct_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_struct)},
    {ZY_ROM_QSTR(ZY_QSTR_calcsize), ZY_ROM_PTR(&struct_calcsize_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pack), ZY_ROM_PTR(&struct_pack_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pack_into), ZY_ROM_PTR(&struct_pack_into_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unpack), ZY_ROM_PTR(&struct_unpack_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unpack_from), ZY_ROM_PTR(&struct_unpack_from_obj)},
};
static ZY_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

const zy_obj_module_t zy_module_struct = {{&zy_type_module},
                                          const_cast<zy_obj_dict_t *>(&struct_module_globals)};
