// Fuzz target for the JSON reader: the input is JSON text for json.loads (from a buffer) and,
// read byte by byte, for json.load from an in-memory stream.

#include "tests/fuzz/fuzz_dataformats.h"

extern const zy_obj_module_t zy_module_json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_dataformats::boot_once()) {
        return 0;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t text = zy_obj_new_bytes(data, size);
        zy_obj_t loads = fuzz_dataformats::module_fun(&zy_module_json, ZY_QSTR_loads);
        fuzz_dataformats::call_caught(loads, 1, 0, &text);
        zy_obj_t stream = zy_call_function_1(ZY_OBJ_FROM_PTR(&zy_type_bytesio), text);
        zy_obj_t load = fuzz_dataformats::module_fun(&zy_module_json, ZY_QSTR_load);
        fuzz_dataformats::call_caught(load, 1, 0, &stream);
        nlr_pop();
    }
    gc_collect();
    return 0;
}

extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    static const char seed[] =
        "{\"a\": [1, -2.5e3, 12345678901234567890, true, false, null], \"b\": {\"c\": \"x\\\"\\\\"
        "\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\"}, \"\xc3\xa9\": [[], {}, [[[\"deep\"]]]]}";
    size_t n = sizeof(seed) - 1 < max ? sizeof(seed) - 1 : max;
    memcpy(buf, seed, n);
    return n;
}
