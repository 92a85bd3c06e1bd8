// The aesio module: the AES class, the mode numbers, the block size and the key sizes.

#include "shared-bindings/aesio/__init__.h"

#include "py/runtime.h"

// The key_size tuple (16, 24, 32): a constant record laid out as a tuple of three items.
static const struct {
    zy_obj_base_t base;
    size_t len;
    zy_obj_t items[3];
} aesio_key_size_obj = {{&zy_type_tuple}, 3, {ZY_ROM_INT(16), ZY_ROM_INT(24), ZY_ROM_INT(32)}};

static const zy_rom_map_elem_t aesio_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_aesio)},
    {ZY_ROM_QSTR(ZY_QSTR_AES), ZY_ROM_PTR(&aesio_aes_type)},
    {ZY_ROM_QSTR(ZY_QSTR_MODE_ECB), ZY_ROM_INT(AES_MODE_ECB)},
    {ZY_ROM_QSTR(ZY_QSTR_MODE_CBC), ZY_ROM_INT(AES_MODE_CBC)},
    {ZY_ROM_QSTR(ZY_QSTR_MODE_CTR), ZY_ROM_INT(AES_MODE_CTR)},
    {ZY_ROM_QSTR(ZY_QSTR_block_size), ZY_ROM_INT(AES_BLOCKLEN)},
    {ZY_ROM_QSTR(ZY_QSTR_key_size), ZY_ROM_PTR(&aesio_key_size_obj)},
};
static ZY_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

const zy_obj_module_t aesio_module = {{&zy_type_module},
                                      const_cast<zy_obj_dict_t *>(&aesio_module_globals)};
