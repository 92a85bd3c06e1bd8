#pragma once
// Helpers of the interpreter tests: a tiny assembler for hand-made bytecode functions (so the
// loop and argument binding can be checked instruction by instruction), and a runner that
// compiles Python source and reads results back from the module's globals.

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/unit/zytest.h"
#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/scope.h"
#include "py/vm.h"

class VmTest : public ZyTest {
  protected:
    VmTest() {
        heap_size = 96 * 1024;
        pystack_size = 8 * 1024;
    }
    void TearDown() override {
        gc_debug_fail_countdown = 0;
        ZyTest::TearDown();
    }

    // ---- hand-assembled functions ----

    // String table of the assembled functions' module: index 0 is the file name.
    std::vector<qstr_short_t> qstrs;
    std::vector<zy_obj_t> consts;
    zy_module_context_t context{};
    std::vector<std::vector<uint8_t>> code_blocks; // keeps every fun_data alive

    size_t q(const char *name) {
        qstr qst = qstr_from_str(name);
        for (size_t i = 0; i < qstrs.size(); i++) {
            if (qstrs[i] == qst) {
                return i;
            }
        }
        qstrs.push_back((qstr_short_t)qst);
        return qstrs.size() - 1;
    }

    struct fun_desc_t {
        size_t n_state = 8;
        size_t n_exc_stack = 0;
        size_t flags = 0;
        size_t n_pos = 0, n_kwonly = 0, n_def = 0;
        std::vector<const char *> params; // slot order
        std::vector<uint8_t> line_table;  // empty: everything is on line 1
        std::vector<uint8_t> cells;
        std::vector<uint8_t> code;
    };

    // A bytecode function in this fixture's module; def_args as for MAKE_FUNCTION_DEFARGS.
    zy_obj_t make_fun(const fun_desc_t &d, zy_obj_t def_pos = ZY_OBJ_NULL,
                      zy_obj_t def_kw = ZY_OBJ_NULL) {
        if (qstrs.empty()) {
            q("<vmtest>");
        }
        std::vector<uint8_t> info;
        uint8_t tmp[16];
        info.insert(info.end(), tmp, tmp + zy_bc_encode_uint(tmp, q("f")));
        for (const char *p : d.params) {
            info.insert(info.end(), tmp, tmp + zy_bc_encode_uint(tmp, q(p)));
        }
        info.insert(info.end(), d.line_table.begin(), d.line_table.end());

        std::vector<uint8_t> data;
        zy_bc_prelude_sig_t sig = {d.n_state, d.n_exc_stack, d.flags, d.n_pos, d.n_kwonly, d.n_def};
        data.insert(data.end(), tmp, tmp + zy_bc_prelude_sig_encode(tmp, &sig));
        data.insert(data.end(), tmp,
                    tmp + zy_bc_prelude_size_encode(tmp, info.size(), d.cells.size()));
        data.insert(data.end(), info.begin(), info.end());
        data.insert(data.end(), d.cells.begin(), d.cells.end());
        data.insert(data.end(), d.code.begin(), d.code.end());
        code_blocks.push_back(data);

        context.module.globals = &ZY_STATE_VM(dict_main);
        context.constants.qstr_table = qstrs.data();
        context.constants.obj_table = consts.empty() ? nullptr : consts.data();
        zy_obj_t def_args[2] = {def_pos, def_kw};
        bool has_defs = def_pos != ZY_OBJ_NULL || def_kw != ZY_OBJ_NULL;
        zy_obj_t fun = zy_obj_new_fun_bc(has_defs ? def_args : nullptr, code_blocks.back().data(),
                                         &context, nullptr);
        // The fixture lives outside the collector's view: keep the function reachable.
        std::string key = "_asm" + std::to_string(code_blocks.size());
        zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)),
                          ZY_OBJ_NEW_QSTR(qstr_from_str(key.c_str())), fun);
        return fun;
    }

    // ---- running Python source ----

    std::string src_keep;

    // Compiles and runs src as the __main__ module; returns the escaping exception or null.
    zy_obj_t run(const std::string &src) {
        src_keep = src;
        return zy_test_catch([&] {
            zy_lexer_t *lex = zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src_keep.c_str(),
                                                        src_keep.size(), 0);
            zy_parse_tree_t tree = zy_parse(lex, ZY_PARSE_FILE_INPUT);
            zy_obj_t fun = zy_compile(&tree, ZY_QSTR__lt_string_gt_, false);
            zy_call_function_0(fun);
        });
    }

    // repr of a global of the last run, or "<unset>".
    std::string global(const char *name) {
        zy_map_elem_t *e = zy_map_lookup(&ZY_STATE_VM(dict_main).map,
                                         ZY_OBJ_NEW_QSTR(qstr_from_str(name)), ZY_MAP_LOOKUP);
        return e == nullptr ? "<unset>" : zy_test_print(e->value);
    }

    // Runs src and returns the global `r` (or the escaping exception as "Type: message").
    std::string result(const std::string &src) {
        zy_obj_t exc = run(src);
        if (exc != ZY_OBJ_NULL) {
            return "!" + zy_test_exc(exc);
        }
        return global("r");
    }
};

// Lines of an exception's traceback, innermost first: "block:line".
inline std::string vm_traceback_lines(zy_obj_t exc) {
    std::string out;
    zy_obj_exception_t *native = zy_obj_exception_get_native(exc);
    zy_obj_traceback_t *tb = native->traceback;
    for (size_t i = 0; tb != nullptr && i + 2 < tb->len; i += 3) {
        if (!out.empty()) {
            out += ' ';
        }
        out += qstr_str(tb->data[i + 2]);
        out += ':';
        out += std::to_string(tb->data[i + 1]);
    }
    return out;
}
