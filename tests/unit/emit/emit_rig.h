#pragma once
// A stand-in for the compiler's pass driver: runs one hand-built scope through every emitter
// pass (repeating the emit pass as the compiler does) and hands back the finished bytecode.

#include <functional>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/emitbc.h"
#include "py/emitglue.h"
#include "py/scope.h"
#include "tests/unit/zytest.h"

class EmitTest : public ZyTest {
  protected:
    EmitTest() {
        heap_size = 256 * 1024;
        pystack_size = 8192;
    }
};

struct EmitRig {
    zy_emit_common_t ec;
    emit_t *emit = nullptr;
    scope_t scope{};
    std::vector<id_info_t> ids;
    size_t emit_passes = 0;
    size_t children_seen = 0;

    EmitRig() {
        zy_emit_common_init(&ec);
        zy_emit_common_use_qstr(&ec, qstr_from_str("test.py")); // index 0: the source file
        emit = zy_emit_bc_new(&ec);
        zy_emit_bc_set_max_num_labels(emit, 64);
        scope.kind = SCOPE_FUNCTION;
        scope.simple_name = (uint16_t)qstr_from_str("f");
        scope.raw_code = zy_emit_glue_new_raw_code();
    }
    ~EmitRig() { zy_emit_bc_free(emit); }

    // A positional parameter in the next slot.
    void add_param(const char *name) {
        id_info_t id{};
        id.kind = ID_INFO_KIND_LOCAL;
        id.flags = ID_FLAG_IS_PARAM;
        id.local_num = scope.num_locals++;
        id.qst = qstr_from_str(name);
        ids.push_back(id);
        scope.num_pos_args++;
    }
    void add_cell(uint16_t slot) {
        id_info_t id{};
        id.kind = ID_INFO_KIND_CELL;
        id.local_num = slot;
        id.qst = qstr_from_str(("c" + std::to_string(slot)).c_str());
        ids.push_back(id);
    }

    // Runs the body through every pass (the body must emit the same calls each time).
    void run(const std::function<void(emit_t *)> &body) {
        scope.id_info = ids.data();
        scope.id_info_len = (uint16_t)ids.size();
        scope.stack_size = 0;
        for (int p = ZY_PASS_SCOPE; p <= ZY_PASS_EMIT; ++p) {
            ec.ct_cur_child = 0;
            if (p == ZY_PASS_CODE_SIZE) {
                size_t n = children_seen == 0 ? 1 : children_seen;
                ec.children = static_cast<zy_raw_code_t **>(m_malloc0(n * sizeof(void *)));
            }
            for (;;) {
                ec.pass = (pass_kind_t)p;
                zy_emit_bc_start_pass(emit, (pass_kind_t)p, &scope);
                body(emit);
                bool done = zy_emit_bc_end_pass(emit);
                if (p == ZY_PASS_STACK_SIZE) {
                    children_seen = ec.ct_cur_child;
                }
                if (p == ZY_PASS_EMIT) {
                    ++emit_passes;
                }
                if (done || p != ZY_PASS_EMIT) {
                    break;
                }
                ec.ct_cur_child = 0;
            }
        }
    }

    std::vector<uint8_t> fun_data() const {
        const zy_raw_code_t *rc = scope.raw_code;
        return std::vector<uint8_t>(rc->fun_data, rc->fun_data + rc->fun_data_len);
    }
    // The instructions only (after prelude, code info and cells).
    std::vector<uint8_t> code() const {
        zy_bytecode_prelude_t pr;
        const zy_raw_code_t *rc = scope.raw_code;
        zy_bc_prelude_decode(rc->fun_data, &pr);
        return std::vector<uint8_t>(pr.opcodes, rc->fun_data + rc->fun_data_len);
    }
};

inline std::string hex(const std::vector<uint8_t> &v) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < v.size(); ++i) {
        snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", v[i]);
        s += buf;
    }
    return s;
}
