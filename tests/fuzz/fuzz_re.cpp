// Fuzz target for the regular-expression engine and the re module: the input is split into a
// pattern and a subject (the first byte chooses where, and whether both are text), the pattern
// is compiled in both passes, and the program is run anchored and unanchored from every start
// position; then re.search, re.sub (with group references) and split run on the same pair.
// Subjects are short and patterns have few repeats, since backtracking is exponential by
// design. Pattern errors and the stack guard's RuntimeError are expected results; crashes,
// hangs, overruns and these broken invariants are the faults looked for:
// - both compiler passes agree on the program's size;
// - a match's spans lie inside the subject, start before they end, and for text on character
//   boundaries.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extmod/re_prog.h"
#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/port_heap.h"

extern const zy_obj_module_t zy_module_re;

namespace {

bool booted = false;

void boot_once() {
    if (!booted) {
        port_heap_init();
        booted = zarnic_host_vm_start(256 * 1024, 8 * 1024);
        // Deep patterns recurse: keep the guard well inside the fuzzer's own stack.
        zy_stack_set_limit(256 * 1024);
    }
}

[[noreturn]] void broken(const char *what) {
    fprintf(stderr, "fuzz_re: %s\n", what);
    abort();
}

bool valid_utf8(const uint8_t *p, size_t len) {
    return unicode_encoding_check(ZY_ENCODING_UTF8, p, len);
}

void check_caps(const uint8_t **caps, int n_caps, const re_subject_t *s) {
    for (int k = 0; k + 1 < n_caps; k += 2) {
        const uint8_t *a = caps[k];
        const uint8_t *b = caps[k + 1];
        if ((a == nullptr) != (b == nullptr)) {
            broken("a span with one end only"); // a group's two saves bracket its code
        }
        if (a == nullptr) {
            continue;
        }
        if (a < s->begin_line || b > s->end || a > b) {
            broken("a span outside the subject or reversed");
        }
        if (s->text &&
            ((a < s->end && (*a & 0xC0) == 0x80) || (b < s->end && (*b & 0xC0) == 0x80))) {
            broken("a span of a str subject inside a character");
        }
    }
}

void run_engine(const uint8_t *pattern, size_t plen, const uint8_t *subject, size_t slen,
                bool text) {
    int size = 0;
    if (re_prog_size(pattern, plen, &size) != re_compile_result_t::OK) {
        return;
    }
    // Static storage: the stack guard's exception may jump out of the matcher, past any
    // destructor. A pattern of at most 255 bytes needs far less than this.
    static uint8_t storage[sizeof(re_prog_t) + 4096 + 8];
    static const uint8_t *caps[2 * 64];
    if ((size_t)size > 4096) {
        broken("a program far larger than its pattern");
    }
    memset(storage, 0xEE, sizeof(storage));
    re_prog_t *prog = reinterpret_cast<re_prog_t *>(storage);
    if (re_prog_compile(pattern, plen, prog) != re_compile_result_t::OK) {
        return;
    }
    if (prog->bytelen != size || storage[sizeof(re_prog_t) + (size_t)size] != 0xEE) {
        broken("the two compiler passes disagree on the size");
    }
    int n_caps = 2 * (prog->sub + 1);
    for (size_t start = 0; start <= slen; start++) {
        if (text && start < slen && (subject[start] & 0xC0) == 0x80) {
            continue; // not a character boundary
        }
        re_subject_t s = {subject, subject + start, subject + slen, text};
        for (int anchored = 0; anchored < 2; anchored++) {
            for (int k = 0; k < n_caps; k++) {
                caps[k] = nullptr;
            }
            if (re_prog_exec(prog, anchored ? RE_PROG_MATCH_START : 0, &s, caps, n_caps)) {
                check_caps(caps, n_caps, &s);
            }
        }
    }
}

zy_obj_t module_fun(qstr name) {
    zy_map_elem_t *e =
        zy_map_lookup(&zy_module_re.globals->map, ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    return e->value;
}

void run_module(const uint8_t *pattern, size_t plen, const uint8_t *subject, size_t slen,
                bool text) {
    zy_obj_t p =
        text ? zy_obj_new_str_copy(&zy_type_str, pattern, plen) : zy_obj_new_bytes(pattern, plen);
    zy_obj_t s =
        text ? zy_obj_new_str_copy(&zy_type_str, subject, slen) : zy_obj_new_bytes(subject, slen);
    static const char repl_text[] = "<\\g<0>|\\1|\\\\>";
    zy_obj_t repl =
        text ? zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)repl_text, sizeof(repl_text) - 1)
             : zy_obj_new_bytes((const uint8_t *)repl_text, sizeof(repl_text) - 1);
    zy_obj_t args[3] = {p, s, ZY_OBJ_NULL};
    zy_call_function_n_kw(module_fun(ZY_QSTR_search), 2, 0, args);
    zy_obj_t sub_args[3] = {p, repl, s};
    zy_call_function_n_kw(module_fun(ZY_QSTR_sub), 3, 0, sub_args);
    // Last: with groups, split raises NotImplementedError.
    zy_obj_t regex = zy_call_function_n_kw(module_fun(ZY_QSTR_compile), 1, 0, args);
    zy_obj_t dest[4];
    zy_load_method(regex, ZY_QSTR_split, dest);
    dest[2] = s;
    zy_call_method_n_kw(1, 0, dest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    boot_once();
    if (!booted || size < 2) {
        return 0;
    }
    uint8_t mode = data[0];
    size_t plen = data[1];
    if (plen > size - 2) {
        plen = size - 2;
    }
    const uint8_t *pattern = data + 2;
    const uint8_t *subject = pattern + plen;
    size_t slen = size - 2 - plen;
    // Backtracking takes time exponential in the number of repeats and alternatives: a short
    // subject and at most five of them keep every input fast.
    if (slen > 10) {
        slen = 10;
    }
    int operators = 0;
    for (size_t i = 0; i < plen; i++) {
        if (strchr("*+?|", pattern[i]) != nullptr && pattern[i] != 0 && ++operators > 5) {
            plen = i;
            break;
        }
    }
    bool text = (mode & 1) && valid_utf8(pattern, plen) && valid_utf8(subject, slen);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run_engine(pattern, plen, subject, slen, text);
        nlr_pop();
    }
    if (nlr_push(&nlr) == 0) {
        run_module(pattern, plen, subject, slen, text);
        nlr_pop();
    }
    gc_collect();
    return 0;
}

// A pattern using every construct, for the driver's mutations: mode 1 (text), then the
// pattern length, the pattern and the subject.
extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    static const char pattern[] = "^(a|b)*?[^\\d-x]+(?:c\\w|\\s.)?\\D+$|(é[a-z_\\W])+";
    static const char subject[] = "abba-xyc_ é_zé!";
    size_t plen = sizeof(pattern) - 1;
    size_t slen = sizeof(subject) - 1;
    if (2 + plen + slen > max) {
        return 0;
    }
    buf[0] = 1;
    buf[1] = (uint8_t)plen;
    memcpy(buf + 2, pattern, plen);
    memcpy(buf + 2 + plen, subject, slen);
    return 2 + plen + slen;
}
