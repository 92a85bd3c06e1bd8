// aesio.AES(key, mode=MODE_ECB, IV=None, counter=None, segment_size=8): argument checks, the
// encrypt_into and decrypt_into methods, rekey and the mode property.

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/__init__.h"
#include "supervisor/shared/translate/translate.h"

// The key's bytes; its length must be 16, 24 or 32.
static const uint8_t *aes_validate_key(zy_obj_t key, uint32_t *key_length) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(key, &bufinfo, ZY_BUFFER_READ);
    if (bufinfo.len != 16 && bufinfo.len != 24 && bufinfo.len != 32) {
        zy_raise_ValueError(ZY_MSG(aesio_key_length));
    }
    *key_length = (uint32_t)bufinfo.len;
    return static_cast<const uint8_t *>(bufinfo.buf);
}

// The IV's 16 bytes, or null for None.
static const uint8_t *aes_validate_iv(zy_obj_t iv) {
    if (iv == zy_const_none) {
        return nullptr;
    }
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(iv, &bufinfo, ZY_BUFFER_READ);
    zy_arg_validate_length(bufinfo.len, AES_BLOCKLEN, ZY_QSTR_IV);
    return static_cast<const uint8_t *>(bufinfo.buf);
}

static AES_MODE aes_validate_mode(zy_int_t mode) {
    switch (mode) {
    case AES_MODE_ECB:
    case AES_MODE_CBC:
    case AES_MODE_CTR:
        return (AES_MODE)mode;
    default:
        zy_raise_NotImplementedError(ZY_MSG(aesio_mode_unsupported));
    }
}

static zy_obj_t aes_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *all_args) {
    (void)type;
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_key, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_mode, ZY_ARG_INT, {.u_int = AES_MODE_ECB}},
        {ZY_QSTR_IV, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_counter, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_segment_size, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_INT(8)}}, // accepted, unused
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    uint32_t key_length;
    const uint8_t *key = aes_validate_key(args[ARG_key].u_obj, &key_length);
    AES_MODE mode = aes_validate_mode(args[ARG_mode].u_int);
    const uint8_t *iv = aes_validate_iv(args[ARG_IV].u_obj);
    uint32_t counter = 0;
    if (args[ARG_counter].u_obj != zy_const_none) {
        counter = (uint32_t)zy_obj_get_int_truncated(args[ARG_counter].u_obj);
    }
    aesio_aes_obj_t *self = zy_obj_malloc<aesio_aes_obj_t>(&aesio_aes_type);
    shared_module_aesio_aes_construct(self, key, key_length, iv, mode, counter);
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t aes_rekey(size_t n_args, const zy_obj_t *args) {
    aesio_aes_obj_t *self = ZY_OBJ_TO_PTR<aesio_aes_obj_t>(args[0]);
    uint32_t key_length;
    const uint8_t *key = aes_validate_key(args[1], &key_length);
    const uint8_t *iv = aes_validate_iv(n_args > 2 ? args[2] : zy_const_none);
    shared_module_aesio_aes_rekey(self, key, key_length, iv);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aes_rekey_obj, 2, 3, aes_rekey);

// Copies src into dest, whose bytes the caller then transforms in place; checks the lengths
// the mode needs. Returns dest's bytes.
static uint8_t *aes_prepare_into(aesio_aes_obj_t *self, zy_obj_t src, zy_obj_t dest, size_t *len) {
    zy_buffer_info_t src_info, dest_info;
    zy_get_buffer_raise(src, &src_info, ZY_BUFFER_READ);
    zy_get_buffer_raise(dest, &dest_info, ZY_BUFFER_WRITE);
    if (src_info.len != dest_info.len) {
        zy_raise_ValueError(ZY_MSG(aesio_lengths_differ));
    }
    switch (self->mode) {
    case AES_MODE_ECB:
        if (src_info.len != AES_BLOCKLEN) {
            zy_raise_ValueError(ZY_MSG(aesio_ecb_length));
        }
        break;
    case AES_MODE_CBC:
        if (src_info.len % AES_BLOCKLEN != 0) {
            zy_raise_ValueError(ZY_MSG(aesio_cbc_length));
        }
        break;
    case AES_MODE_CTR:
        break;
    }
    // src and dest may be the same buffer, or overlap.
    memmove(dest_info.buf, src_info.buf, src_info.len);
    *len = src_info.len;
    return static_cast<uint8_t *>(dest_info.buf);
}

static zy_obj_t aes_encrypt_into(zy_obj_t self_in, zy_obj_t src, zy_obj_t dest) {
    aesio_aes_obj_t *self = ZY_OBJ_TO_PTR<aesio_aes_obj_t>(self_in);
    size_t len;
    uint8_t *buf = aes_prepare_into(self, src, dest, &len);
    shared_module_aesio_aes_encrypt(self, buf, len);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

static zy_obj_t aes_decrypt_into(zy_obj_t self_in, zy_obj_t src, zy_obj_t dest) {
    aesio_aes_obj_t *self = ZY_OBJ_TO_PTR<aesio_aes_obj_t>(self_in);
    size_t len;
    uint8_t *buf = aes_prepare_into(self, src, dest, &len);
    shared_module_aesio_aes_decrypt(self, buf, len);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

static zy_obj_t aes_get_mode(zy_obj_t self_in) {
    return ZY_OBJ_NEW_SMALL_INT(ZY_OBJ_TO_PTR<aesio_aes_obj_t>(self_in)->mode);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(aes_get_mode_obj, aes_get_mode);

static zy_obj_t aes_set_mode(zy_obj_t self_in, zy_obj_t value) {
    AES_MODE mode = aes_validate_mode(zy_obj_get_int(value));
    shared_module_aesio_aes_set_mode(ZY_OBJ_TO_PTR<aesio_aes_obj_t>(self_in), mode);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(aes_set_mode_obj, aes_set_mode);
ZY_DEFINE_CONST_PROPERTY_GETSET(aes_mode_obj, &aes_get_mode_obj, &aes_set_mode_obj);

static const zy_rom_map_elem_t aes_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_AES)},
    {ZY_ROM_QSTR(ZY_QSTR_encrypt_into), ZY_ROM_PTR(&aes_encrypt_into_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_decrypt_into), ZY_ROM_PTR(&aes_decrypt_into_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rekey), ZY_ROM_PTR(&aes_rekey_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mode), ZY_ROM_PTR(&aes_mode_obj)},
};
static ZY_DEFINE_CONST_DICT(aes_locals_dict, aes_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, ZY_QSTR_AES, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         aes_make_new, locals_dict, &aes_locals_dict);
