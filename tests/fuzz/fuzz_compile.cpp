// Fuzz target for the compiler front end: the input is source text, which is lexed, parsed and
// compiled (as a module, as interactive input and as an expression, chosen by the first byte).
// Syntax errors and other exceptions are expected results; crashes, hangs and assertion
// failures are the faults this looks for.

#include <cstdint>
#include <cstring>
#include <vector>

#include "ports/host/host_port.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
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
    if (!booted || size == 0) {
        return 0;
    }
    static const zy_parse_input_kind_t kinds[] = {ZY_PARSE_FILE_INPUT, ZY_PARSE_SINGLE_INPUT,
                                                  ZY_PARSE_EVAL_INPUT};
    zy_parse_input_kind_t kind = kinds[data[0] % 3];
    // The lexer reads the text while parsing; keep a copy that outlives both.
    std::vector<char> text(data + 1, data + size);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_lexer_t *lex =
            zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, text.data(), text.size(), 0);
        zy_parse_tree_t tree = zy_parse(lex, kind);
        zy_module_context_t context;
        size_t n_qstr = 0, n_obj = 0;
        zy_raw_code_t *rc =
            zy_compile_to_raw_code(&tree, ZY_QSTR__lt_string_gt_, kind == ZY_PARSE_SINGLE_INPUT,
                                   &context, &n_qstr, &n_obj);
        (void)rc;
        nlr_pop();
    }
    gc_collect();
    return 0;
}

// A valid program touching most statement and expression forms, for the driver's mutations.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    static const char seed[] =
        "\x00"
        "import a.b as c\nfrom . import d\n"
        "@deco(1)\nclass C(B, metaclass=M):\n    x: int = 1\n"
        "    def m(self, a, b=2, *args, k=3, **kw):\n        return super().m(a, *args, **kw)\n"
        "async def co(x):\n    async for i in x:\n        await i\n"
        "    async with x as y:\n        pass\n"
        "def g(n):\n    t = 0\n    def inner():\n        nonlocal t\n        t += 1\n"
        "    for i in range(n, 0, -1):\n        if i % 2 and not t:\n            continue\n"
        "        yield i\n    else:\n        t = [j * j for j in range(3) if j]\n"
        "    while t < 3:\n        t += 1\n    return lambda q=t: (q, {t: n}, {n}, t[1:2:3])\n"
        "try:\n    x, *y = 1, 2, 3\nexcept E as e:\n    raise\nelse:\n    del x\nfinally:\n"
        "    assert y, f'{y!r:>3}'\n"
        "with open(f) as h, g():\n    a = b = (c := 4) if d else e < f <= g\n";
    size_t n = sizeof(seed) - 1;
    if (n > max) {
        n = max;
    }
    memcpy(buf, seed, n);
    return n;
}
