// Fuzz target for the MessagePack decoder: the input is read by msgpack.unpack from an
// in-memory stream until it fails (end of stream or bad data), as lists and as tuples; every
// value decoded is packed again, so the packer sees what the decoder makes.

#include "tests/fuzz/fuzz_dataformats.h"

extern const zy_obj_module_t msgpack_module;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_dataformats::boot_once()) {
        return 0;
    }
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        zy_obj_t unpack = fuzz_dataformats::module_fun(&msgpack_module, ZY_QSTR_unpack);
        zy_obj_t pack = fuzz_dataformats::module_fun(&msgpack_module, ZY_QSTR_pack);
        zy_obj_t sink = zy_call_function_0(ZY_OBJ_FROM_PTR(&zy_type_bytesio));
        for (int use_list = 0; use_list < 2; ++use_list) {
            zy_obj_t stream =
                zy_call_function_1(ZY_OBJ_FROM_PTR(&zy_type_bytesio), zy_obj_new_bytes(data, size));
            zy_obj_t args[3] = {stream, ZY_OBJ_NEW_QSTR(ZY_QSTR_use_list),
                                zy_obj_new_bool(use_list != 0)};
            for (int i = 0; i < 64; ++i) {
                nlr_buf_t nlr;
                if (nlr_push(&nlr) != 0) {
                    break; // the end of the values, or bad data
                }
                zy_obj_t value = zy_call_function_n_kw(unpack, 1, 1, args);
                zy_obj_t pack_args[2] = {value, sink};
                fuzz_dataformats::call_caught(pack, 2, 0, pack_args);
                nlr_pop();
            }
        }
        nlr_pop();
    }
    gc_collect();
    return 0;
}

extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    // A map holding one value of most families, then a few values in a row.
    static const uint8_t seed[] = {
        0x8F, 0xA1, 'a',  0x7F, 0xA1, 'b',  0xE0, 0xA1, 'c',  0xCC, 0xFF, 0xA1, 'd',  0xCD, 0x12,
        0x34, 0xA1, 'e',  0xCE, 0x80, 0x00, 0x00, 0x00, 0xA1, 'f',  0xCF, 0x01, 0,    0,    0,
        0,    0,    0,    0,    0xA1, 'g',  0xD3, 0x80, 0,    0,    0,    0,    0,    0,    0,
        0xA1, 'h',  0xCA, 0x3F, 0xC0, 0,    0,    0xA1, 'i',  0xCB, 0x3F, 0xF8, 0,    0,    0,
        0,    0,    0,    0xA1, 'j',  0xC4, 0x02, 0x00, 0xFF, 0xA1, 'k',  0xD9, 0x02, 'h',  'i',
        0xA1, 'l',  0x92, 0x90, 0x80, 0xA1, 'm',  0xD6, 0x05, 1,    2,    3,    4,    0xA1, 'n',
        0xC7, 0x01, 0x7F, 0x00, 0xA1, 'o',  0xDC, 0x00, 0x01, 0xC0, 0xC2, 0xC3, 0xDE, 0x00, 0x01,
        0x01, 0x02, 0xD0, 0x80, 0xD1, 0x80, 0x00, 0xD2, 0x80, 0,    0,    0};
    size_t n = sizeof(seed) < max ? sizeof(seed) : max;
    memcpy(buf, seed, n);
    return n;
}
