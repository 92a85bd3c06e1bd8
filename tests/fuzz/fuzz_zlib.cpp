// Fuzz target for zlib.decompress: the first byte picks the framing (zlib, gzip or raw DEFLATE
// through wbits), the rest is the compressed data.

#include "tests/fuzz/fuzz_dataformats.h"

extern const zy_obj_module_t zy_module_zlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_dataformats::boot_once() || size == 0) {
        return 0;
    }
    static const zy_int_t wbits[] = {0, 15, 31, -15, 9, -9};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t args[2] = {zy_obj_new_bytes(data + 1, size - 1),
                            ZY_OBJ_NEW_SMALL_INT(wbits[data[0] % 6])};
        zy_obj_t decompress = fuzz_dataformats::module_fun(&zy_module_zlib, ZY_QSTR_decompress);
        fuzz_dataformats::call_caught(decompress, 2, 0, args);
        nlr_pop();
    }
    gc_collect();
    return 0;
}

extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    // wbits 0 and a zlib stream of a repeated text (fixed and back-references).
    static const uint8_t seed[] = {0x00, 0x78, 0x9C, 0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x57, 0xC8,
                                   0x40, 0x22, 0xAB, 0x12, 0x8B, 0xF2, 0x32, 0x93, 0x51, 0x84,
                                   0x28, 0x94, 0x00, 0x00, 0x58, 0xBF, 0x25, 0x0D};
    size_t n = sizeof(seed) < max ? sizeof(seed) : max;
    memcpy(buf, seed, n);
    return n;
}
