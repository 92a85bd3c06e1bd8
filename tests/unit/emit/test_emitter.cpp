// The emitter: instruction forms at their edges, jump sizing across passes, dead code, the line
// table, the prelude and child tables.

#include <vector>

#include "py/lexer.h"
#include "py/zystate.h"
#include "tests/unit/emit/emit_rig.h"

// Checks the bytecode emitter by making the emit calls by hand and comparing the resulting bytes,
// mostly as hex text. A body is a callable that EmitRig replays in every pass, so it must make the
// same calls each time and must not depend on how often it runs. Most tests use code_of, which
// returns the instructions alone; those concerned with the prelude, line table or children keep
// the rig and read the raw code. The emitted code is never executed, so nulls can serve as
// operands and filler only has to have the right size and stack effect.
typedef std::vector<uint8_t> bytes_t;

// Instructions of a body emitted into a fresh scope with no parameters.
static bytes_t code_of(const std::function<void(emit_t *)> &body) {
    // The rig frees its emitter when this returns, but code() hands back a copy of the bytes, so
    // the result outlives it.
    EmitRig rig;
    rig.run(body);
    return rig.code();
}

TEST_F(EmitTest, WorkedExample) {
    // def f(x): return x + 1   (return on line 2), with f and x at string indexes 2 and 3.
    EmitRig rig;
    // Takes string index 1, after the file name at 0, so that f and x get 2 and 3. It has to come
    // before run, where the scope's own names are given their indexes.
    zy_emit_common_use_qstr(&rig.ec, qstr_from_str("<module>"));
    rig.add_param("x");
    qstr x = qstr_from_str("x");
    rig.run([&](emit_t *e) {
        zy_emit_bc_set_source_line(e, 2);
        zy_emit_bc_load_local(e, x, 0, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_load_const_small_int(e, 1);
        zy_emit_bc_binary_op(e, ZY_BINARY_OP_ADD);
        zy_emit_bc_return_value(e);
        zy_emit_bc_load_const_tok(e, ZY_TOKEN_KW_NONE); // the implicit return: dead code
        zy_emit_bc_return_value(e);
    });
    EXPECT_EQ(hex(rig.fun_data()), "11 06 02 03 20 B0 81 F2 63");
    // The two slots are x and the constant 1, which are on the stack together just before the
    // addition.
    EXPECT_EQ(rig.scope.stack_size, 2);
    const zy_raw_code_t *rc = rig.scope.raw_code;
    EXPECT_EQ(rc->kind, ZY_CODE_BYTECODE);
    EXPECT_FALSE(rc->is_generator);
    EXPECT_EQ(rc->n_children, 0);
}

// Values from -16 to 47 fit one byte, 0x80 plus the value. Others take 0x22 and groups of 7 bits,
// highest first, with the top bit set on all but the last. Bit 0x40 of the first group is the
// sign, so 63 is 3F, but 64 needs a leading zero group, 80 40, as 40 alone would read as -64.
TEST_F(EmitTest, SmallIntForms) {
    struct {
        zy_int_t v;
        bytes_t code;
    } cases[] = {
        {47, {0xAF}},
        {-16, {0x70}},
        {0, {0x80}},
        {48, {0x22, 0x30}},
        {-17, {0x22, 0x6F}},
        {63, {0x22, 0x3F}},
        {64, {0x22, 0x80, 0x40}},
        {-65, {0x22, 0xFF, 0x3F}},
        {ZY_SMALL_INT_MAX, {0x22, 0x83, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto &c : cases) {
        bytes_t got = code_of([&](emit_t *e) {
            zy_emit_bc_load_const_small_int(e, c.v);
            // Takes the value off again so the body ends with an empty stack. Its single byte is
            // added to the expected code below.
            zy_emit_bc_pop_top(e);
        });
        bytes_t want = c.code;
        want.push_back(ZY_BC_POP_TOP);
        EXPECT_EQ(hex(got), hex(want)) << c.v;
    }
}

// Slots up to 15 are folded into the opcode, BF for a load and CF for a store, while 16 and above
// need an operand. Slot 200 is 1 * 128 + 72, hence 81 48. The deref and delete forms carry an
// operand even for small slots.
TEST_F(EmitTest, LocalSlotForms) {
    qstr q = qstr_from_str("v");
    bytes_t got = code_of([&](emit_t *e) {
        zy_emit_bc_load_local(e, q, 15, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_load_local(e, q, 16, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_store_local(e, q, 15, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_store_local(e, q, 200, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_load_local(e, q, 0, ZY_EMIT_IDOP_LOCAL_DEREF);
        zy_emit_bc_store_local(e, q, 1, ZY_EMIT_IDOP_LOCAL_DEREF);
        zy_emit_bc_delete_local(e, q, 2, ZY_EMIT_IDOP_LOCAL_FAST);
        zy_emit_bc_delete_local(e, q, 3, ZY_EMIT_IDOP_LOCAL_DEREF);
    });
    EXPECT_EQ(hex(got), "BF 24 10 CF 26 81 48 25 00 27 01 28 02 29 03");
}

TEST_F(EmitTest, CompositeForms) {
    qstr a = qstr_from_str("a"); // string index 2 (0 is the file, 1 the name f)
    bytes_t got = code_of([&](emit_t *e) {
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_binary_op(e, ZY_BINARY_OP_NOT_IN); // in + not
        zy_emit_bc_load_null(e);
        zy_emit_bc_binary_op(e, ZY_BINARY_OP_IS_NOT); // is + not
        zy_emit_bc_unary_op(e, ZY_UNARY_OP_INVERT);
        zy_emit_bc_attr(e, a, ZY_EMIT_ATTR_DELETE); // LOAD_NULL ROT_TWO STORE_ATTR
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_subscr(e, ZY_EMIT_SUBSCR_DELETE); // LOAD_NULL ROT_THREE STORE_SUBSCR
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_call_method(e, 0, 0, 0);
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        // The operand packs the positional count in the low byte and the keyword count above it: 1
        // + 1 * 256 = 257, written as 82 01.
        zy_emit_bc_call_function(e, 1, 1, 1); // fn, pos, name, value, star bitmap
        zy_emit_bc_build(e, 2, ZY_EMIT_BUILD_TUPLE);
        // Packed the same way, with the items before the star in the low byte: 1 + 2 * 256 = 513,
        // written as 84 01.
        zy_emit_bc_unpack_ex(e, 1, 2);
        zy_emit_bc_build(e, 3, ZY_EMIT_BUILD_SET);
        zy_emit_bc_build(e, 5, ZY_EMIT_BUILD_MAP);
        zy_emit_bc_store_comp(e, SCOPE_DICT_COMP, 5);
        zy_emit_bc_load_null(e);
        zy_emit_bc_import(e, a, ZY_EMIT_IMPORT_STAR);
    });
    EXPECT_EQ(hex(got), "53 53 DD D3 53 DE D3 D2 53 5A 18 02 53 53 53 5B 56 53 53 36 00 "
                        "53 53 53 53 35 82 01 2A 02 31 84 01 2D 03 2C 05 2F 19 53 69");
}

// Forward unsigned jump over n filler bytes (SETUP_EXCEPT, stack-neutral).
static bytes_t forward_unsigned(size_t n) {
    return code_of([&](emit_t *e) {
        // Label 0 has no position yet when the jump is first emitted. The emitter learns the
        // distance from earlier passes and picks the short or long form from it.
        zy_emit_bc_setup_block(e, 0, ZY_EMIT_SETUP_BLOCK_EXCEPT);
        for (size_t i = 0; i < n; ++i) {
            zy_emit_bc_rot_two(e);
        }
        zy_emit_bc_label_assign(e, 0);
    });
}

// Forward signed jump over n filler bytes.
static bytes_t forward_signed(size_t n) {
    return code_of([&](emit_t *e) {
        // Supplies the value that the conditional jump pops. It takes one byte, so the jump itself
        // starts at offset 1.
        zy_emit_bc_load_null(e);
        zy_emit_bc_pop_jump_if(e, true, 0);
        for (size_t i = 0; i < n; ++i) {
            zy_emit_bc_rot_two(e);
        }
        zy_emit_bc_label_assign(e, 0);
    });
}

// Backward JUMP over n filler bytes to the start.
static bytes_t backward(size_t n) {
    return code_of([&](emit_t *e) {
        // The label is set before the jump, so the distance includes the filler and the jump's own
        // bytes.
        zy_emit_bc_label_assign(e, 0);
        for (size_t i = 0; i < n; ++i) {
            zy_emit_bc_rot_two(e);
        }
        zy_emit_bc_jump(e, 0);
    });
}

// The count must not exceed the size of v, as the iterator arithmetic does no checking; the same
// holds for tail.
static bytes_t head(const bytes_t &v, size_t n) {
    return bytes_t(v.begin(), v.begin() + n);
}
static bytes_t tail(const bytes_t &v, size_t n) {
    return bytes_t(v.end() - n, v.end());
}

// Unsigned offsets fit one byte up to 127; beyond that the low 7 bits come first with the top bit
// set, so 128 is 80 01. Signed offsets are stored with a bias, 0x40 in the short form and 0x4000
// in the long one. Thus +63 becomes 7F, and +64 becomes 0x4040, written C0 80.
TEST_F(EmitTest, JumpShortAndLongForms) {
    EXPECT_EQ(hex(head(forward_unsigned(127), 2)), "48 7F");
    EXPECT_EQ(hex(head(forward_unsigned(128), 3)), "48 80 01");
    EXPECT_EQ(forward_unsigned(128).size(), 3u + 128);
    EXPECT_EQ(hex(head(forward_signed(63), 3)), "53 43 7F");
    EXPECT_EQ(hex(head(forward_signed(64), 4)), "53 43 C0 80");
    // Offsets count from the end of the jump: -64 is 62 filler bytes plus the 2-byte jump.
    EXPECT_EQ(hex(tail(backward(62), 2)), "42 00");
    // One more filler byte needs the long form, which is itself a byte longer, so the offset goes
    // from -64 to -66. 0x4000 - 66 is 0x3FBE, written BE 7F.
    EXPECT_EQ(hex(tail(backward(63), 3)), "42 BE 7F");
    // With no filler the jump goes back over its own 2 bytes, and -2 + 0x40 is 3E.
    EXPECT_EQ(hex(tail(backward(0), 2)), "42 3E");
}

// Decodes every jump of code and checks it lands on the given label offsets, in order.
static void expect_targets(const bytes_t &code, const std::vector<size_t> &targets) {
    size_t k = 0;
    for (size_t pc = 0; pc < code.size();) {
        const uint8_t *ip = code.data() + pc;
        size_t len = zy_bc_insn_len_checked(ip, code.data() + code.size());
        // A length of 0 means the instruction could not be decoded. Stopping here also matters for
        // the loop, because pc would no longer advance.
        ASSERT_NE(len, 0u) << "at " << pc;
        if (ZY_BC_FORMAT(*ip) == ZY_BC_FORMAT_OFFSET) {
            const uint8_t *p = ip + 1;
            // The opcode decides whether the offset is signed; reading it the wrong way would
            // shift the result by the bias.
            zy_int_t off = zy_bc_decode_jump(&p, zy_bc_opcode_is_signed_jump(*ip));
            ASSERT_LT(k, targets.size());
            // Offsets count from the end of the whole instruction. For an unwind jump that is
            // after its depth byte, which len already includes.
            EXPECT_EQ((zy_int_t)(pc + len) + off, (zy_int_t)targets[k]) << "jump " << k;
            ++k;
        }
        pc += len;
    }
    // Catches code with fewer jumps than expected, which the checks inside the loop would not
    // notice.
    EXPECT_EQ(k, targets.size());
}

TEST_F(EmitTest, JumpsShrinkAcrossPassesAndStayExact) {
    // Nested forward and backward jumps whose sizes depend on each other, around both limits.
    for (size_t n = 55; n < 140; n += 3) {
        EmitRig rig;
        std::vector<size_t> labels(4);
        auto body = [&](emit_t *e) {
            zy_emit_bc_label_assign(e, 0);
            zy_emit_bc_setup_block(e, 1, ZY_EMIT_SETUP_BLOCK_FINALLY); // forward to 1
            for (size_t i = 0; i < n / 2; ++i) {
                zy_emit_bc_rot_two(e);
            }
            zy_emit_bc_load_null(e);
            zy_emit_bc_pop_jump_if(e, false, 2); // forward to 2
            for (size_t i = 0; i < n / 2; ++i) {
                zy_emit_bc_rot_three(e);
            }
            zy_emit_bc_label_assign(e, 1);
            zy_emit_bc_load_null(e);
            zy_emit_bc_pop_jump_if(e, true, 0); // backward to 0
            zy_emit_bc_label_assign(e, 2);
            zy_emit_bc_unwind_jump(e, 3, 1); // forward to 3, over nothing
            // Code after an unconditional jump is dead until a label is assigned, so this is what
            // brings the last conditional jump back into the output.
            zy_emit_bc_label_assign(e, 3);
            zy_emit_bc_load_null(e);
            zy_emit_bc_pop_jump_if(e, true, 1); // backward to 1
        };
        rig.run(body);
        for (size_t l = 0; l < 4; ++l) {
            // Read after run, when the offsets are those of the last emit pass. Earlier values
            // could belong to longer jump forms.
            labels[l] = rig.emit->label_offsets[l];
        }
        // The targets are listed in the order the jumps occur in the code, not in label order.
        expect_targets(rig.code(), {labels[1], labels[2], labels[0], labels[3], labels[1]});
        // The emitter's own size must agree with the stored code; a difference would mean stale
        // bytes at the end or a truncated copy.
        EXPECT_EQ(rig.code().size(), rig.emit->bytecode_size);
    }
}

// The long signed form reaches back 0x4000 = 16384 bytes. With 17000 filler bytes the target is
// out of range, and the emitter must raise rather than write a truncated offset. The distance for
// 16000 is 16003, which still fits.
TEST_F(EmitTest, JumpOverflowRaises) {
    EmitRig rig;
    zy_obj_t exc = zy_test_catch([&] {
        rig.run([&](emit_t *e) {
            zy_emit_bc_label_assign(e, 0);
            for (size_t i = 0; i < 17000; ++i) {
                zy_emit_bc_rot_two(e);
            }
            zy_emit_bc_jump(e, 0);
        });
    });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_RuntimeError)) << zy_test_exc(exc);
    // 16000 bytes still fit the 15-bit form.
    EXPECT_EQ(backward(16000).size(), 16003u);
}

TEST_F(EmitTest, DeadCodeDroppedUntilLabel) {
    bytes_t got = code_of([&](emit_t *e) {
        zy_emit_bc_load_null(e);
        zy_emit_bc_pop_jump_if(e, false, 0);
        zy_emit_bc_load_const_small_int(e, 1);
        zy_emit_bc_return_value(e);
        zy_emit_bc_load_const_small_int(e, 2); // dead
        zy_emit_bc_pop_top(e);                 // dead
        // The dropped jump leaves no bytes behind, yet label 1 must still be usable when it is
        // assigned further down.
        zy_emit_bc_jump(e, 1);                 // dead
        zy_emit_bc_label_assign(e, 0);         // reachable again
        zy_emit_bc_load_const_small_int(e, 3);
        zy_emit_bc_raise_varargs(e, 1);
        zy_emit_bc_load_const_small_int(e, 4); // dead
        zy_emit_bc_pop_top(e);
        zy_emit_bc_label_assign(e, 1);
        zy_emit_bc_load_const_tok(e, ZY_TOKEN_KW_NONE);
        zy_emit_bc_return_value(e);
        zy_emit_bc_load_null(e); // dead: stack still counted
        zy_emit_bc_pop_top(e);
    });
    // 44 42 is the conditional jump with offset +2, which skips 81 63 and lands on 83. From each
    // return or raise up to the next label nothing is written, including the final load and pop.
    EXPECT_EQ(hex(got), "53 44 42 81 63 83 65 51 63");
}

TEST_F(EmitTest, UnwindJumpForms) {
    bytes_t got = code_of([&](emit_t *e) {
        // With no handlers to unwind, a plain jump is enough, but leaving a for loop must first
        // drop the iterator's 4 stack slots.
        zy_emit_bc_unwind_jump(e, 0 | ZY_EMIT_BREAK_FROM_FOR, 0);
        // Labels 1, 2 and 3 are not jumped to. They make the code reachable again, as the next
        // unwind jump would otherwise be dropped as dead.
        zy_emit_bc_label_assign(e, 1);
        // The top bit of the depth byte records the break from a for loop and the low bits hold
        // the depth, so depth 2 becomes 82. The plain form at depth 1 has just 01.
        zy_emit_bc_unwind_jump(e, 0 | ZY_EMIT_BREAK_FROM_FOR, 2);
        zy_emit_bc_label_assign(e, 2);
        zy_emit_bc_unwind_jump(e, 0, 1);
        zy_emit_bc_label_assign(e, 3);
        zy_emit_bc_unwind_jump(e, 0, 0);
        zy_emit_bc_label_assign(e, 0);
    });
    // 4 POP_TOPs + JUMP +8; UNWIND_JUMP +5 depth 0x82; UNWIND_JUMP +2 depth 1; JUMP +0.
    EXPECT_EQ(hex(got), "59 59 59 59 42 48 40 45 82 40 42 01 42 40");
}

TEST_F(EmitTest, LineTableLongGap) {
    EmitRig rig;
    rig.run([&](emit_t *e) {
        zy_emit_bc_set_source_line(e, 1); // no entry: not an increase
        zy_emit_bc_set_source_line(e, 3001);
        zy_emit_bc_load_null(e);
        zy_emit_bc_set_source_line(e, 3000); // lower: no entry
        zy_emit_bc_pop_top(e);
        zy_emit_bc_set_source_line(e, 3002);
        zy_emit_bc_load_const_tok(e, ZY_TOKEN_KW_NONE);
        zy_emit_bc_return_value(e);
    });
    zy_bytecode_prelude_t pr;
    zy_bc_prelude_decode(rig.scope.raw_code->fun_data, &pr);
    // A long entry has two bytes, carries 11 bits of line step and so covers at most 2047 lines.
    // The gap of 3000 is split into 2047 (F0 FF) and 953 (B0 B9), both with no code bytes in
    // between. 22 then means 2 code bytes followed by a step of 1 line.
    EXPECT_EQ(hex(bytes_t(pr.line_info, pr.line_info_top)), "F0 FF B0 B9 22");
    EXPECT_EQ(zy_bc_get_source_line(pr.line_info, pr.line_info_top, 0), 3001u);
    // Offset 1 was emitted after the line was set to 3000, but going backwards adds no entry, so
    // it still reports 3001.
    EXPECT_EQ(zy_bc_get_source_line(pr.line_info, pr.line_info_top, 1), 3001u);
    EXPECT_EQ(zy_bc_get_source_line(pr.line_info, pr.line_info_top, 2), 3002u);

    // Optimisation level 3 keeps no line numbers.
    ZY_STATE_VM(zy_optimise_value) = 3;
    EmitRig rig3;
    rig3.run([&](emit_t *e) {
        zy_emit_bc_set_source_line(e, 50);
        zy_emit_bc_load_const_tok(e, ZY_TOKEN_KW_NONE);
        zy_emit_bc_return_value(e);
    });
    // The level is VM state rather than part of the rig, so it is put back as soon as the run is
    // finished.
    ZY_STATE_VM(zy_optimise_value) = 0;
    zy_bc_prelude_decode(rig3.scope.raw_code->fun_data, &pr);
    // The line table is empty when its start and end coincide.
    EXPECT_EQ(pr.line_info, pr.line_info_top);
}

TEST_F(EmitTest, PreludeFieldsCellsAndStackSize) {
    EmitRig rig;
    rig.add_param("a");
    rig.add_param("b");
    // Set after the parameters, because add_param takes each slot number from num_locals and would
    // otherwise hand out 20 and 21.
    rig.scope.num_locals = 20; // more locals than the 4 bits of the first signature byte
    rig.add_cell(1);           // a captured parameter
    rig.add_cell(17);
    rig.scope.exc_stack_size = 3;
    rig.scope.scope_flags = ZY_SCOPE_FLAG_VARARGS;
    rig.scope.num_def_pos_args = 1;
    rig.run([&](emit_t *e) {
        for (int i = 0; i < 5; ++i) {
            zy_emit_bc_load_null(e);
        }
        zy_emit_bc_build(e, 5, ZY_EMIT_BUILD_LIST);
        // Emitting a yield is what marks the scope as a generator. The test sets only the varargs
        // flag itself, yet both flags are expected below.
        zy_emit_bc_yield(e, ZY_EMIT_YIELD_VALUE);
        zy_emit_bc_return_value(e);
    });
    zy_bytecode_prelude_t pr;
    const zy_raw_code_t *rc = rig.scope.raw_code;
    zy_bc_prelude_decode(rc->fun_data, &pr);
    // The state holds the 20 locals plus the deepest stack, which is the 5 nulls waiting for the
    // list.
    EXPECT_EQ(pr.sig.n_state, 25u);
    EXPECT_EQ(pr.sig.n_exc_stack, 3u);
    EXPECT_EQ(pr.sig.scope_flags, (size_t)(ZY_SCOPE_FLAG_VARARGS | ZY_SCOPE_FLAG_GENERATOR));
    EXPECT_EQ(pr.sig.n_pos_args, 2u);
    EXPECT_EQ(pr.sig.n_kwonly_args, 0u);
    EXPECT_EQ(pr.sig.n_def_pos_args, 1u);
    EXPECT_EQ(pr.n_cell, 2u);
    // Each cell is one byte holding its local slot, here 1 and 17, in the order they were added.
    EXPECT_EQ(hex(bytes_t(pr.cells, pr.cells + 2)), "01 11");
    EXPECT_EQ(pr.name_index, 1u); // "f", after the file name
    EXPECT_EQ(hex(bytes_t(pr.arg_names, pr.line_info)), "02 03");
    EXPECT_TRUE(rc->is_generator);
    // The code has 9 bytes: five nulls, two for the list build, one for the yield and one for the
    // return. This checks that the prelude, names, line table and cells end exactly where the code
    // begins.
    EXPECT_EQ(pr.opcodes + 9, rc->fun_data + rc->fun_data_len);
}

TEST_F(EmitTest, ChildrenAndClosures) {
    scope_t child1{};
    scope_t child2{};
    // The raw code must exist before the run, since the parent's child table stores these
    // pointers.
    child1.raw_code = zy_emit_glue_new_raw_code();
    child2.raw_code = zy_emit_glue_new_raw_code();
    EmitRig rig;
    rig.run([&](emit_t *e) {
        zy_emit_bc_make_function(e, &child1, 0, 0);
        zy_emit_bc_pop_top(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e);
        zy_emit_bc_load_null(e); // a cell
        zy_emit_bc_make_closure(e, &child2, 1, 1, 0);
        zy_emit_bc_pop_top(e);
    });
    // Children are numbered as they are emitted: 32 00 makes a function from child 0, and 21 01 01
    // makes a closure from child 1 with one cell. The rig resets the child counter before each
    // pass, so the numbers stay the same throughout.
    EXPECT_EQ(hex(rig.code()), "32 00 59 53 53 53 21 01 01 59");
    const zy_raw_code_t *rc = rig.scope.raw_code;
    ASSERT_EQ(rc->n_children, 2);
    EXPECT_EQ(rc->children[0], child1.raw_code);
    EXPECT_EQ(rc->children[1], child2.raw_code);
}

TEST_F(EmitTest, ConstantTableSharing) {
    zy_emit_common_t ec;
    zy_emit_common_init(&ec);
    zy_obj_t one = zy_obj_new_float(1.0f);
    zy_obj_t t1[] = {ZY_OBJ_NEW_SMALL_INT(1), one};
    // The second tuple holds a different float object of equal value, so sharing the entry
    // requires comparing contents and not just object words.
    zy_obj_t t2[] = {ZY_OBJ_NEW_SMALL_INT(1), zy_obj_new_float(1.0f)};
    zy_obj_t t3[] = {zy_const_true, one};
    size_t a = zy_emit_common_use_const_obj(&ec, zy_obj_new_tuple(2, t1));
    EXPECT_EQ(zy_emit_common_use_const_obj(&ec, zy_obj_new_tuple(2, t2)), a);
    // In Python True == 1, so matching by ordinary equality would replace a True constant with 1.
    EXPECT_NE(zy_emit_common_use_const_obj(&ec, zy_obj_new_tuple(2, t3)), a); // True is not 1
    // The two zeros compare equal as numbers, but merging them would lose the sign of -0.0.
    size_t pz = zy_emit_common_use_const_obj(&ec, zy_obj_new_float(0.0f));
    size_t nz = zy_emit_common_use_const_obj(&ec, zy_obj_new_float(-0.0f));
    EXPECT_NE(pz, nz);
    EXPECT_EQ(zy_emit_common_use_const_obj(&ec, zy_obj_new_float(-0.0f)), nz);
    size_t s = zy_emit_common_use_const_obj(
        &ec, zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"a long constant string", 22));
    EXPECT_EQ(
        zy_emit_common_use_const_obj(
            &ec, zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"a long constant string", 22)),
        s);
    // The bytes are identical to those of the string, so only the type keeps the two entries
    // apart.
    EXPECT_NE(zy_emit_common_use_const_obj(
                  &ec, zy_obj_new_str_copy(&zy_type_bytes,
                                           (const uint8_t *)"a long constant string", 22)),
              s);
    // The entries are two tuples, two zeros, one str and one bytes object. Repeated requests added
    // nothing.
    EXPECT_EQ(ec.const_obj_list.len, 6u);
    // String indexes are handed out in first-use order.
    EXPECT_EQ(zy_emit_common_use_qstr(&ec, qstr_from_str("zz")), 0u);
    EXPECT_EQ(zy_emit_common_use_qstr(&ec, qstr_from_str("yy")), 1u);
    EXPECT_EQ(zy_emit_common_use_qstr(&ec, qstr_from_str("zz")), 0u);
}
