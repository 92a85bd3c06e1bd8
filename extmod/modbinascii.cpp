// The binascii module: hexadecimal text (the conversions of bytes.hex and bytes.fromhex, as
// bytes), Base64 text in the standard alphabet, and the CRC-32 checksum (zlib's).

#include <zlib.h>

#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Text is refused where only binary data makes sense.
static void binascii_check_not_str(zy_obj_t data) {
    if (zy_obj_is_str(data)) {
        zy_raise_TypeError(ZY_MSG(binascii_str_not_allowed));
    }
}

// ---- hexadecimal ----

static zy_obj_t binascii_hexlify(size_t n_args, const zy_obj_t *args) {
    zy_obj_t text = bytes_hex_as_str_obj.fun.var(n_args, args);
    size_t len;
    const char *data = zy_obj_str_get_data(text, &len);
    return zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(data), len);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_hexlify_obj, 1, 2, binascii_hexlify);

static zy_obj_t binascii_unhexlify(zy_obj_t data) {
    return zy_call_function_2(bytes_fromhex_classmethod_obj.fun, ZY_OBJ_FROM_PTR(&zy_type_bytes),
                              data);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(binascii_unhexlify_obj, binascii_unhexlify);

// ---- Base64 ----

static const char binascii_base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet byte, or -1 for any other byte.
static int binascii_base64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

static zy_obj_t binascii_a2b_base64(zy_obj_t data) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(data, &bufinfo, ZY_BUFFER_READ);
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf);
    vstr_t vstr;
    vstr_init(&vstr, (bufinfo.len / 4) * 3 + 1);
    uint32_t acc = 0;
    unsigned nbits = 0;  // bits in acc not yet emitted: 0, 2, 4 or 6
    bool hadpad = false; // the last alphabet-or-pad byte was '='
    for (size_t i = 0; i < bufinfo.len; ++i) {
        uint8_t c = in[i];
        if (c == '=') {
            // Padding that completes the last group ends the text.
            if (nbits == 2 || (nbits == 4 && hadpad)) {
                return zy_obj_new_bytes_from_vstr(&vstr);
            }
            hadpad = true;
            continue;
        }
        int v = binascii_base64_value(c);
        if (v < 0) {
            continue; // line breaks and other bytes outside the alphabet are skipped
        }
        acc = (acc << 6) | (uint32_t)v;
        if (nbits >= 2) {
            nbits -= 2;
            vstr_add_byte(&vstr, (uint8_t)(acc >> nbits));
        } else {
            nbits += 6;
        }
        hadpad = false;
    }
    if (nbits != 0) {
        vstr_clear(&vstr);
        zy_raise_ValueError(ZY_MSG(binascii_incorrect_padding));
    }
    return zy_obj_new_bytes_from_vstr(&vstr);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(binascii_a2b_base64_obj, binascii_a2b_base64);

static zy_obj_t binascii_b2a_base64(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_data, ARG_newline };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_data, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_newline, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = true}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args, args);
    binascii_check_not_str(args[ARG_data].u_obj);
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[ARG_data].u_obj, &bufinfo, ZY_BUFFER_READ);
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf);
    size_t groups = bufinfo.len / 3 + (bufinfo.len % 3 != 0);
    if (groups > (SIZE_MAX - 1) / 4) {
        m_malloc_fail(SIZE_MAX);
    }
    bool newline = args[ARG_newline].u_bool;
    vstr_t vstr;
    vstr_init_len(&vstr, groups * 4 + (newline ? 1 : 0));
    char *out = vstr.buf;
    size_t i = 0;
    for (; i + 3 <= bufinfo.len; i += 3) {
        uint32_t v = ((uint32_t)in[i] << 16) | ((uint32_t)in[i + 1] << 8) | in[i + 2];
        *out++ = binascii_base64_alphabet[v >> 18];
        *out++ = binascii_base64_alphabet[(v >> 12) & 63];
        *out++ = binascii_base64_alphabet[(v >> 6) & 63];
        *out++ = binascii_base64_alphabet[v & 63];
    }
    size_t rest = bufinfo.len - i;
    if (rest != 0) {
        uint32_t v = (uint32_t)in[i] << 16;
        if (rest == 2) {
            v |= (uint32_t)in[i + 1] << 8;
        }
        *out++ = binascii_base64_alphabet[v >> 18];
        *out++ = binascii_base64_alphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? binascii_base64_alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    if (newline) {
        *out++ = '\n';
    }
    return zy_obj_new_bytes_from_vstr(&vstr);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(binascii_b2a_base64_obj, 1, binascii_b2a_base64);

// ---- CRC-32 ----

static zy_obj_t binascii_crc32(size_t n_args, const zy_obj_t *args) {
    binascii_check_not_str(args[0]);
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[0], &bufinfo, ZY_BUFFER_READ);
    uint32_t crc = n_args > 1 ? (uint32_t)zy_obj_get_int_truncated(args[1]) : 0;
    crc = (uint32_t)crc32(crc, static_cast<const Bytef *>(bufinfo.buf), (uInt)bufinfo.len);
    return zy_obj_new_int_from_uint(crc);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_crc32_obj, 1, 2, binascii_crc32);

static const zy_rom_map_elem_t binascii_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_binascii)},
    {ZY_ROM_QSTR(ZY_QSTR_hexlify), ZY_ROM_PTR(&binascii_hexlify_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unhexlify), ZY_ROM_PTR(&binascii_unhexlify_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_a2b_base64), ZY_ROM_PTR(&binascii_a2b_base64_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_b2a_base64), ZY_ROM_PTR(&binascii_b2a_base64_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_crc32), ZY_ROM_PTR(&binascii_crc32_obj)},
};
static ZY_DEFINE_CONST_DICT(binascii_module_globals, binascii_module_globals_table);

extern const zy_obj_module_t zy_module_binascii;
const zy_obj_module_t zy_module_binascii = {{&zy_type_module},
                                            const_cast<zy_obj_dict_t *>(&binascii_module_globals)};
