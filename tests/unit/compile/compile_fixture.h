#pragma once
// Helpers of the compiler tests: compile a source text to its raw codes and look at the result
// as the bytecode proper (hex text) or as decoded preludes, or at the SyntaxError it raised.

#include <string>
#include <vector>

#include "tests/unit/zytest.h"
#include "py/bc.h"
#include "py/bc0.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/parse.h"

class CompileTest : public ZyTest {
  protected:
    CompileTest() {
        heap_size = 128 * 1024;
        pystack_size = 4096;
    }

    zy_module_context_t ctx{};
    size_t n_qstr = 0;
    size_t n_obj = 0;
    std::string src_text;

    // Compiles src; returns the module's raw code, or null with *exc set to what was raised.
    zy_raw_code_t *compile(const std::string &src, zy_obj_t *exc = nullptr, bool is_repl = false,
                           zy_parse_input_kind_t kind = ZY_PARSE_FILE_INPUT) {
        src_text = src;
        zy_raw_code_t *rc = nullptr;
        zy_obj_t e = zy_test_catch([&] {
            zy_lexer_t *lex = zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src_text.data(),
                                                        src_text.size(), 0);
            zy_parse_tree_t tree = zy_parse(lex, kind);
            rc = zy_compile_to_raw_code(&tree, ZY_QSTR__lt_string_gt_, is_repl, &ctx, &n_qstr,
                                        &n_obj);
        });
        if (exc != nullptr) {
            *exc = e;
        }
        return e == ZY_OBJ_NULL ? rc : nullptr;
    }

    // The raw code reached from the module by a path of child indexes.
    static const zy_raw_code_t *child(const zy_raw_code_t *rc, std::initializer_list<int> path) {
        for (int i : path) {
            rc = rc->children[i];
        }
        return rc;
    }

    static zy_bytecode_prelude_t prelude(const zy_raw_code_t *rc) {
        zy_bytecode_prelude_t p;
        zy_bc_prelude_decode(rc->fun_data, &p);
        return p;
    }

    // The bytecode proper (after prelude, code info and cell list) as "12 34 ..." text.
    static std::string code(const zy_raw_code_t *rc) {
        zy_bytecode_prelude_t p = prelude(rc);
        std::string out;
        char buf[4];
        for (const uint8_t *ip = p.opcodes; ip < rc->fun_data + rc->fun_data_len; ++ip) {
            snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", *ip);
            out += buf;
        }
        return out;
    }

    static std::string hex(const uint8_t *data, size_t len) {
        std::string out;
        char buf[4];
        for (size_t i = 0; i < len; ++i) {
            snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", data[i]);
            out += buf;
        }
        return out;
    }

    // The opcodes (first byte of each instruction) of the bytecode proper.
    static std::vector<unsigned> opcodes(const zy_raw_code_t *rc) {
        zy_bytecode_prelude_t p = prelude(rc);
        std::vector<unsigned> out;
        const uint8_t *top = rc->fun_data + rc->fun_data_len;
        for (const uint8_t *ip = p.opcodes; ip < top;) {
            out.push_back(*ip);
            size_t n = zy_bc_insn_len_checked(ip, top);
            if (n == 0) {
                break;
            }
            ip += n;
        }
        return out;
    }

    static bool has_opcode(const zy_raw_code_t *rc, unsigned op) {
        for (unsigned o : opcodes(rc)) {
            if (o == op) {
                return true;
            }
        }
        return false;
    }

    // The interned string at a string-table index of the last compiled module.
    std::string str(size_t index) const { return qstr_str(ctx.constants.qstr_table[index]); }

    // Parameter names of a function in slot order.
    std::string arg_names(const zy_raw_code_t *rc) const {
        zy_bytecode_prelude_t p = prelude(rc);
        std::string out;
        const uint8_t *ip = p.arg_names;
        for (size_t i = 0; i < p.sig.n_pos_args + p.sig.n_kwonly_args; ++i) {
            out += (i ? " " : "") + str(zy_bc_decode_uint(&ip));
        }
        return out;
    }

    // Slot numbers of the cells a function creates on entry.
    static std::vector<int> cells(const zy_raw_code_t *rc) {
        zy_bytecode_prelude_t p = prelude(rc);
        return std::vector<int>(p.cells, p.cells + p.n_cell);
    }

    // The line of a SyntaxError: the traceback entry the compiler added.
    static size_t exc_line(zy_obj_t exc) {
        zy_obj_exception_t *e = zy_obj_exception_get_native(exc);
        if (e->traceback == nullptr || e->traceback->len < 3) {
            return 0;
        }
        return e->traceback->data[1];
    }
    static std::string exc_block(zy_obj_t exc) {
        zy_obj_exception_t *e = zy_obj_exception_get_native(exc);
        if (e->traceback == nullptr || e->traceback->len < 3) {
            return "";
        }
        return qstr_str(e->traceback->data[2]);
    }
};
