// The verifier on hand-built code: each case is a small function whose bytecode breaks one rule
// (or keeps it, for the cases that must pass), with the fault the verifier must name.

#include <vector>

#include "py/bc.h"
#include "py/bcverify.h"
#include "py/scope.h"
#include "tests/unit/zytest.h"

namespace {

typedef std::vector<uint8_t> bytes_t;

// One function: its signature fields, parameter names (string-table indexes), cell list and
// bytecode proper.
struct fn_t {
    bytes_t code;
    size_t n_state = 4;
    size_t n_exc_stack = 0;
    size_t n_pos_args = 0;
    unsigned flags = 0;
    bytes_t arg_names = {};
    bytes_t cells = {};
    std::vector<zy_raw_code_t *> children = {};
};

// String table: the file, the function's name and "*" (the name of a closed-over parameter).
constexpr size_t STAR = 2;

} // namespace

class VerifyBad : public ZyTest {
  protected:
    qstr_short_t qstrs[3] = {};
    zy_obj_t objs[1] = {};
    zy_module_constants_t consts = {};

    void SetUp() override {
        ZyTest::SetUp();
        qstrs[0] = (qstr_short_t)qstr_from_str("t.py");
        qstrs[1] = (qstr_short_t)qstr_from_str("f");
        qstrs[2] = (qstr_short_t)ZY_QSTR__star_;
        objs[0] = zy_const_none;
        consts.qstr_table = qstrs;
        consts.obj_table = objs;
    }

    zy_raw_code_t *make(const fn_t &f) {
        uint8_t buf[64];
        zy_bc_prelude_sig_t sig = {f.n_state, f.n_exc_stack, f.flags, f.n_pos_args, 0, 0};
        size_t n = zy_bc_prelude_sig_encode(buf, &sig);
        n += zy_bc_prelude_size_encode(buf + n, 1 + f.arg_names.size(), f.cells.size());
        bytes_t fd(buf, buf + n);
        fd.push_back(1); // the name
        fd.insert(fd.end(), f.arg_names.begin(), f.arg_names.end());
        fd.insert(fd.end(), f.cells.begin(), f.cells.end());
        fd.insert(fd.end(), f.code.begin(), f.code.end());
        return make_raw(fd, f.children);
    }

    zy_raw_code_t *make_raw(const bytes_t &fd, const std::vector<zy_raw_code_t *> &children) {
        uint8_t *data = m_new<uint8_t>(fd.size());
        memcpy(data, fd.data(), fd.size());
        zy_raw_code_t **table = nullptr;
        if (!children.empty()) {
            table = m_new<zy_raw_code_t *>(children.size());
            memcpy(table, children.data(), children.size() * sizeof(zy_raw_code_t *));
        }
        zy_raw_code_t *rc = zy_emit_glue_new_raw_code();
        zy_emit_glue_assign_bytecode(rc, data, fd.size(), table, children.size(), 0);
        return rc;
    }

    zy_bc_verify_result_t check(zy_raw_code_t *rc) { return zy_bc_verify_check(rc, &consts, 3, 1); }
};

TEST_F(VerifyBad, EachBrokenRuleIsNamed) {
    struct {
        const char *what;
        fn_t f;
        zy_bc_verify_result_t want;
    } cases[] = {
        {"return None", {{0x51, 0x63}}, ZY_BC_VERIFY_OK},
        // LOAD_CONST_SMALL_INT 128 (3 bytes), then JUMP back to offset 1, inside it.
        {"jump into an instruction", {{0x22, 0x81, 0x00, 0x42, 0x3C}}, ZY_BC_VERIFY_BAD_JUMP},
        {"jump past the end", {{0x42, 0x7F}}, ZY_BC_VERIFY_BAD_JUMP},
        {"constant index 5 of 1", {{0x23, 0x05, 0x63}}, ZY_BC_VERIFY_BAD_OPERAND},
        {"string index 9 of 3", {{0x11, 0x09, 0x63}}, ZY_BC_VERIFY_BAD_OPERAND},
        {"child 0 of none", {{0x32, 0x00, 0x63}}, ZY_BC_VERIFY_BAD_OPERAND},
        {"local 9 of a frame of 4", {{0x24, 0x09, 0x63}}, ZY_BC_VERIFY_BAD_OPERAND},
        {"slice of 4", {{0x80, 0x80, 0x2E, 0x04, 0x63}}, ZY_BC_VERIFY_BAD_OPERAND},
        {"pop from an empty stack", {{0x59, 0x51, 0x63}}, ZY_BC_VERIFY_UNDERFLOW},
        // POP_JUMP_IF_FALSE over LOAD_CONST_NONE: the jump reaches RETURN_VALUE with nothing.
        {"empty on one path only", {{0x52, 0x44, 0x41, 0x51, 0x63}}, ZY_BC_VERIFY_UNDERFLOW},
        {"three values in a frame of two", {{0x80, 0x80, 0x80, 0x63}, 2}, ZY_BC_VERIFY_OVERFLOW},
        // Local 1 leaves none of the two slots for the stack.
        {"stack into the locals", {{0x80, 0xC1, 0x51, 0x63}, 2}, ZY_BC_VERIFY_OVERFLOW},
        {"byte 0x00", {{0x00, 0x63}}, ZY_BC_VERIFY_BAD_OPCODE},
        {"operand cut by the end", {{0x51, 0x22, 0x81}}, ZY_BC_VERIFY_TRUNCATED},
        {"no return", {{0x51}}, ZY_BC_VERIFY_FALLS_OFF},
        {"LOAD_DEREF of a plain slot", {{0x25, 0x00, 0x63}}, ZY_BC_VERIFY_BAD_CELL},
        {"STORE_FAST into a cell",
         {{0x51, 0xC0, 0x51, 0x63}, 4, 0, 0, 0, {}, {0}},
         ZY_BC_VERIFY_BAD_CELL},
        {"END_FINALLY without a block", {{0x51, 0x5D, 0x51, 0x63}}, ZY_BC_VERIFY_BAD_BLOCK},
        {"a block beyond the prelude's", {{0x48, 0x00, 0x51, 0x63}}, ZY_BC_VERIFY_BAD_BLOCK},
        {"a block within it", {{0x48, 0x00, 0x51, 0x63}, 4, 1}, ZY_BC_VERIFY_OK},
        // SETUP_EXCEPT at depth 1, then a pop below the level its handler is entered with.
        {"pop below a handler's level",
         {{0x51, 0x48, 0x02, 0x59, 0x51, 0x63}, 4, 1},
         ZY_BC_VERIFY_BAD_BLOCK},
        {"unwind through no block", {{0x40, 0x40, 0x01, 0x51, 0x63}}, ZY_BC_VERIFY_BAD_BLOCK},
        {"FOR_ITER without an iterator", {{0x51, 0x4B, 0x00, 0x51, 0x63}}, ZY_BC_VERIFY_BAD_VALUE},
        {"an iterator word returned", {{0x51, 0x5F, 0x63}}, ZY_BC_VERIFY_BAD_VALUE},
        {"null called", {{0x53, 0x34, 0x00, 0x63}}, ZY_BC_VERIFY_BAD_VALUE},
        // A small int falls into a finally handler as its status: END_FINALLY would take it
        // for an unwind count and jump through the word below it.
        {"forged finally status",
         {{0x49, 0x01, 0x80, 0x5D, 0x51, 0x63}, 4, 1},
         ZY_BC_VERIFY_BAD_VALUE},
        {"None as finally status", {{0x49, 0x01, 0x51, 0x5D, 0x51, 0x63}, 4, 1}, ZY_BC_VERIFY_OK},
        {"DUP_TOP_TWO of two kinds", {{0x80, 0x51, 0x58, 0x59, 0x59, 0x59, 0x63}}, ZY_BC_VERIFY_OK},
        {"DUP_TOP_TWO of an iterator word",
         {{0x51, 0x5F, 0x58, 0x51, 0x63}},
         ZY_BC_VERIFY_BAD_VALUE},
        {"yield outside a generator", {{0x51, 0x67, 0x63}}, ZY_BC_VERIFY_NOT_GENERATOR},
        {"yield in one", {{0x51, 0x67, 0x63}, 4, 0, 0, ZY_SCOPE_FLAG_GENERATOR}, ZY_BC_VERIFY_OK},
    };
    for (const auto &c : cases) {
        zy_raw_code_t *rc = make(c.f);
        EXPECT_EQ(check(rc), c.want) << c.what;
    }
}

TEST_F(VerifyBad, PreludeFieldsStayInsideTheCode) {
    struct {
        const char *what;
        bytes_t fun_data;
        zy_bc_verify_result_t want;
    } cases[] = {
        {"sound", {0x18, 0x02, 0x01, 0x51, 0x63}, ZY_BC_VERIFY_OK},
        {"signature without end", {0x98, 0x80}, ZY_BC_VERIFY_BAD_PRELUDE},
        {"code info longer than the data",
         {0x18, 0x7E, 0x01, 0x51, 0x63},
         ZY_BC_VERIFY_BAD_PRELUDE},
        {"name index 7 of 3", {0x18, 0x02, 0x07, 0x51, 0x63}, ZY_BC_VERIFY_BAD_PRELUDE},
        // One cell (size byte bit 0): slot 9 of a frame of 4.
        {"cell outside the frame", {0x18, 0x03, 0x01, 0x09, 0x51, 0x63}, ZY_BC_VERIFY_BAD_PRELUDE},
        {"nothing after the prelude", {0x18, 0x02, 0x01}, ZY_BC_VERIFY_FALLS_OFF},
        // A line table of two steps (a short one and a long one), then one cut short.
        {"line table", {0x18, 0x08, 0x01, 0x21, 0x81, 0x05, 0x51, 0x63}, ZY_BC_VERIFY_OK},
        {"long line step cut short",
         {0x18, 0x06, 0x01, 0x21, 0x81, 0x51, 0x63},
         ZY_BC_VERIFY_BAD_PRELUDE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check(make_raw(c.fun_data, {})), c.want) << c.what;
    }
    // Positional defaults: at most one per positional parameter.
    for (size_t n_def : {1, 2, 3}) {
        uint8_t buf[32];
        zy_bc_prelude_sig_t sig = {4, 0, 0, 2, 0, n_def};
        size_t n = zy_bc_prelude_sig_encode(buf, &sig);
        n += zy_bc_prelude_size_encode(buf + n, 3, 0);
        bytes_t fd(buf, buf + n);
        fd.insert(fd.end(), {0x01, 0x01, 0x01, 0x51, 0x63});
        EXPECT_EQ(check(make_raw(fd, {})), n_def <= 2 ? ZY_BC_VERIFY_OK : ZY_BC_VERIFY_BAD_PRELUDE)
            << n_def << " defaults";
    }
}

TEST_F(VerifyBad, ClosuresGetCellsAndOnlyClosuresNeedThem) {
    // The child reads its leading "*" parameter as a cell.
    fn_t inner = {{0x25, 0x00, 0x63}, 4, 0, 1, 0, {STAR}};
    zy_raw_code_t *child = make(inner);
    ASSERT_EQ(check(child), ZY_BC_VERIFY_OK);
    EXPECT_EQ(child->n_cells_needed, 1u);

    // The parent's slot 0 is a cell (its cell list): LOAD_FAST of it, MAKE_CLOSURE child 0 over
    // one cell.
    fn_t closure = {{0xB0, 0x20, 0x00, 0x01, 0x63}, 4, 0, 0, 0, {}, {0}, {child}};
    EXPECT_EQ(check(make(closure)), ZY_BC_VERIFY_OK);
    fn_t plain = {{0x32, 0x00, 0x63}, 4, 0, 0, 0, {}, {}, {child}};
    EXPECT_EQ(check(make(plain)), ZY_BC_VERIFY_BAD_CHILD);
    fn_t no_cells = {{0x20, 0x00, 0x00, 0x63}, 4, 0, 0, 0, {}, {}, {child}};
    EXPECT_EQ(check(make(no_cells)), ZY_BC_VERIFY_BAD_CHILD);
    // A small int offered as the cell.
    fn_t not_a_cell = {{0x80, 0x20, 0x00, 0x01, 0x63}, 4, 0, 0, 0, {}, {}, {child}};
    EXPECT_EQ(check(make(not_a_cell)), ZY_BC_VERIFY_BAD_VALUE);

    // A "*" parameter used as a plain value (a comprehension's iterator) asks for no cell, and
    // one passed on to a closure asks for one.
    fn_t iter_param = {{0xB0, 0x63}, 4, 0, 1, 0, {STAR}};
    zy_raw_code_t *comp = make(iter_param);
    ASSERT_EQ(check(comp), ZY_BC_VERIFY_OK);
    EXPECT_EQ(comp->n_cells_needed, 0u);
    fn_t pass_on = {{0xB0, 0x20, 0x00, 0x01, 0x63}, 4, 0, 1, 0, {STAR}, {}, {child}};
    zy_raw_code_t *middle = make(pass_on);
    ASSERT_EQ(check(middle), ZY_BC_VERIFY_OK);
    EXPECT_EQ(middle->n_cells_needed, 1u);
    // Storing into a parameter that is also used as a cell.
    fn_t overwrite = {{0x51, 0xC0, 0x25, 0x00, 0x63}, 4, 0, 1, 0, {STAR}};
    EXPECT_EQ(check(make(overwrite)), ZY_BC_VERIFY_BAD_CELL);
}
