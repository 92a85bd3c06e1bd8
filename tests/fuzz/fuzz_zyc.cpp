// Fuzz target for the precompiled-module loader: the input is a .zyc file, loaded from memory
// with every check an import makes (the tables, the raw codes, the bytecode verifier). The
// incompatible-file ValueError and MemoryError are expected results; any other exception, a
// crash, a hang or a sanitizer report is a fault. Seeds: the golden tests compiled by
// zarnic-cross (the build puts them beside this program), else one module compiled here.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/host/host_port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mpprint.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "supervisor/port_heap.h"

namespace {

bool booted = false;

void boot_once() {
    if (!booted) {
        port_heap_init();
        booted = zarnic_host_vm_start(256 * 1024, 8 * 1024);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    boot_once();
    if (!booted) {
        return 0;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_compiled_module_t cm = {};
        cm.context = static_cast<zy_module_context_t *>(m_malloc0(sizeof(zy_module_context_t)));
        zy_raw_code_load_mem(data, size, &cm);
        nlr_pop();
    } else {
        zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
        if (!zy_obj_exception_match(exc, &zy_type_ValueError) &&
            !zy_obj_exception_match(exc, &zy_type_MemoryError)) {
            zy_obj_print_exception(&zy_plat_print, exc);
            abort();
        }
    }
    gc_collect();
    return 0;
}

// A module touching most statement forms, compiled and written as a .zyc file.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    boot_once();
    static const char src[] =
        "import a.b as c\n"
        "class C(B):\n    def m(self, a, b=2, *args, k=3, **kw):\n"
        "        return super().m(a, *args, **kw)\n"
        "async def co(x):\n    async for i in x:\n        await i\n"
        "    async with x as y:\n        pass\n"
        "def g(n):\n    t = 0\n    def inner():\n        nonlocal t\n        t += 1\n"
        "    for i in range(n):\n        try:\n            if i:\n                continue\n"
        "            yield i\n        finally:\n            t += 1\n"
        "    with open(n) as f:\n        return [j * j for j in f if j], {t: n}, (1, 'x', b'y')\n"
        "try:\n    x, *y = 1, 2.5, 3j\nexcept E as e:\n    raise\n";
    size_t n = 0;
    nlr_buf_t nlr;
    if (booted && nlr_push(&nlr) == 0) {
        zy_compiled_module_t cm = {};
        cm.context = static_cast<zy_module_context_t *>(m_malloc0(sizeof(zy_module_context_t)));
        zy_lexer_t *lex =
            zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src, sizeof(src) - 1, 0);
        zy_parse_tree_t tree = zy_parse(lex, ZY_PARSE_FILE_INPUT);
        cm.rc = zy_compile_to_raw_code(&tree, ZY_QSTR__lt_string_gt_, false, cm.context, &cm.n_qstr,
                                       &cm.n_obj);
        vstr_t out;
        vstr_init(&out, 512);
        zy_raw_code_save(&cm, &out);
        n = out.len < max ? out.len : max;
        memcpy(buf, out.buf, n);
        vstr_clear(&out);
        nlr_pop();
    }
    return n;
}
