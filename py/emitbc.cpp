// The bytecode emitter (see emitbc.h for the pass structure) and the string and constant tables
// it shares with the compiler.

#include "py/emitbc.h"

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// ---- shared tables ----

void zy_emit_common_init(zy_emit_common_t *emit_common) {
    emit_common->pass = ZY_PASS_SCOPE;
    emit_common->ct_cur_child = 0;
    emit_common->children = nullptr;
    zy_map_init(&emit_common->qstr_map, 0);
    zy_obj_list_t *l = &emit_common->const_obj_list;
    // The list lives inside emit_common instead of being a heap object of its own, so its type
    // header is filled in by hand. zy_emit_common_use_const_obj later passes it to
    // zy_obj_list_append as an ordinary list object.
    l->base.type = &zy_type_list;
    l->alloc = 4;
    l->len = 0;
    l->items = m_new<zy_obj_t>(l->alloc);
}

size_t zy_emit_common_use_qstr(zy_emit_common_t *emit_common, qstr qst) {
    zy_map_t *map = &emit_common->qstr_map;
    zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(qst), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry the lookup has just added. map->used already counts it, so the
    // first qstr gets index 0 and the second 1. Later requests find the stored number, which keeps
    // a name's index the same from pass to pass.
    if (elem->value == ZY_OBJ_NULL) {
        elem->value = ZY_OBJ_NEW_SMALL_INT((zy_int_t)(map->used - 1));
    }
    return (size_t)ZY_OBJ_SMALL_INT_VALUE(elem->value);
}

// Constants may only be shared when no program could tell them apart: the same type and value,
// down to the sign of a float zero and the item identities of a tuple.
static bool const_obj_strictly_equal(zy_obj_t a, zy_obj_t b) {
    // Identity comes first because a NaN is not equal even to itself. The same NaN object is
    // shared, while two separate NaN objects fail the float test below and get an entry each.
    if (a == b) {
        return true;
    }
    const zy_obj_type_t *ta = zy_obj_get_type(a);
    // Values of different types can compare equal in Python: 1, 1.0 and True would otherwise
    // collapse into one constant.
    if (ta != zy_obj_get_type(b)) {
        return false;
    }
    if (ta == &zy_type_tuple) {
        const zy_obj_tuple_t *x = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(a);
        const zy_obj_tuple_t *y = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(b);
        if (x->len != y->len) {
            return false;
        }
        // Items go through the same strict test, so (1,) and (True,) stay apart, and so do (0.0,)
        // and (-0.0,), at whatever depth they are nested.
        for (size_t i = 0; i < x->len; ++i) {
            if (!const_obj_strictly_equal(x->items[i], y->items[i])) {
                return false;
            }
        }
        return true;
    }
    if (ta == &zy_type_float) {
        zy_float_t fa = zy_obj_float_get(a);
        zy_float_t fb = zy_obj_float_get(b);
        // 0.0 == -0.0 holds, so the sign bits are compared as well.
        return fa == fb && __builtin_signbit(fa) == __builtin_signbit(fb);
    }
    return zy_obj_equal(a, b);
}

size_t zy_emit_common_use_const_obj(zy_emit_common_t *emit_common, zy_obj_t obj) {
    zy_obj_list_t *l = &emit_common->const_obj_list;
    // Entries are appended and not moved, and the first match wins. A constant therefore keeps its
    // index when later passes ask for it again, and the operand that encodes the index keeps its
    // length.
    for (size_t i = 0; i < l->len; ++i) {
        if (const_obj_strictly_equal(l->items[i], obj)) {
            return i;
        }
    }
    zy_obj_list_append(ZY_OBJ_FROM_PTR(l), obj);
    return l->len - 1;
}

// ---- emitter life cycle ----

emit_t *zy_emit_bc_new(zy_emit_common_t *emit_common) {
    // Zeroed memory matters: the jump writer grows jump_ends from a null pointer with
    // jump_ends_alloc at 0.
    emit_t *emit = static_cast<emit_t *>(m_malloc0(sizeof(emit_t)));
    emit->emit_common = emit_common;
    return emit;
}

// Sets how many labels the scope may use. Valid labels run from 0 to max_num_labels - 1, which the
// jump writer and zy_emit_bc_label_assign assert. A count of 0 still allocates one element.
void zy_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    size_t n = max_num_labels == 0 ? 1 : max_num_labels;
    emit->label_offsets = static_cast<size_t *>(m_malloc_without_collect(n * sizeof(size_t)));
    memset(emit->label_offsets, 0, n * sizeof(size_t));
}

void zy_emit_bc_free(emit_t *emit) {
    if (emit == nullptr) {
        return;
    }
    // code_base is not released here, because a finished emit pass has handed that buffer to
    // zy_emit_glue_assign_bytecode.
    m_free(emit->label_offsets);
    m_free(emit->jump_ends);
    m_free(emit);
}

// ---- the write cursor ----

static void emit_write_code_info(emit_t *emit, const uint8_t *buf, size_t n) {
    if (emit->pass == ZY_PASS_EMIT && emit->code_info_offset + n <= emit->code_info_size) {
        memcpy(emit->code_base + emit->code_info_offset, buf, n);
    } else if (n <= sizeof(emit->dummy_data)) {
        // Measuring only (or the pass outgrew its measure, which end_pass notices and repeats).
        memcpy(emit->dummy_data, buf, n);
    }
    // The offset advances even when nothing was stored, so each pass ends with the size it would
    // have needed, and zy_emit_bc_end_pass can compare that with code_info_size.
    emit->code_info_offset += n;
}

static void emit_write_code_info_uint(emit_t *emit, size_t v) {
    uint8_t buf[8];
    emit_write_code_info(emit, buf, zy_bc_encode_uint(buf, v));
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit, zy_emit_common_use_qstr(emit->emit_common, qst));
}

static void emit_write_bytecode(emit_t *emit, const uint8_t *buf, size_t n) {
    // Code after an unconditional transfer of control cannot be reached, so it is neither stored
    // nor counted until a label is placed. Code info is not suppressed this way.
    if (emit->suppress) {
        return;
    }
    // Bytecode follows the code info in one buffer. Its start is the code info size measured by
    // the pass before, since the code info of this pass is still growing. If the two sizes turn
    // out to differ, zy_emit_bc_end_pass asks for another pass.
    if (emit->pass == ZY_PASS_EMIT &&
        emit->code_info_size + emit->bytecode_offset + n <= emit->code_base_alloc) {
        memcpy(emit->code_base + emit->code_info_size + emit->bytecode_offset, buf, n);
    }
    emit->bytecode_offset += n;
}

static void emit_write_bytecode_byte(emit_t *emit, int stack_adj, uint8_t b) {
    // The depth is tracked even while output is suppressed, so the pushes and pops of unreachable
    // code still balance for the code that follows.
    zy_emit_bc_adjust_stack_size(emit, stack_adj);
    emit_write_bytecode(emit, &b, 1);
}

static void emit_write_bytecode_byte_uint(emit_t *emit, int stack_adj, uint8_t b, size_t v) {
    zy_emit_bc_adjust_stack_size(emit, stack_adj);
    uint8_t buf[8];
    buf[0] = b;
    size_t n = 1 + zy_bc_encode_uint(buf + 1, v);
    emit_write_bytecode(emit, buf, n);
}

static void emit_write_bytecode_byte_uint_byte(emit_t *emit, int stack_adj, uint8_t b, size_t v,
                                               uint8_t extra) {
    zy_emit_bc_adjust_stack_size(emit, stack_adj);
    uint8_t buf[8];
    buf[0] = b;
    size_t n = 1 + zy_bc_encode_uint(buf + 1, v);
    // The extra byte is written raw after the variable-length operand, so it must fit in 8 bits.
    // zy_emit_bc_make_closure asserts this for its count.
    buf[n++] = extra;
    emit_write_bytecode(emit, buf, n);
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, int stack_adj, uint8_t b, qstr qst) {
    emit_write_bytecode_byte_uint(emit, stack_adj, b,
                                  zy_emit_common_use_qstr(emit->emit_common, qst));
}

static void emit_write_bytecode_byte_obj(emit_t *emit, int stack_adj, uint8_t b, zy_obj_t obj) {
    emit_write_bytecode_byte_uint(emit, stack_adj, b,
                                  zy_emit_common_use_const_obj(emit->emit_common, obj));
}

// A child operand is the scope's running child counter; the emit pass records the child's raw
// code at that index of the child table.
static size_t emit_next_child(emit_t *emit, scope_t *child) {
    zy_emit_common_t *ec = emit->emit_common;
    // The counter advances in every pass, and also when the instruction itself is suppressed, so a
    // child keeps the same index throughout. zy_emit_bc_start_pass does not rewind it: the caller
    // must do so between passes, and must have allocated children before the emit pass.
    size_t idx = ec->ct_cur_child++;
    if (emit->pass == ZY_PASS_EMIT) {
        ec->children[idx] = child->raw_code;
    }
    return idx;
}

// A jump to label; extra >= 0 appends that raw byte (UNWIND_JUMP), which counts as part of the
// instruction the offset is measured from.
//
// Sizing: before the code-size pass every jump counts as the long form. After it, a backward
// target is already placed in this pass and the offset is exact. A forward target is known only
// from the pass before, so the jump takes the distance it had then from its own end to the
// target: code only shrinks, so that distance can only have become smaller, and the form it
// picks is never too short. When nothing moved in an emit pass, every offset is exact.
static void emit_write_bytecode_byte_label(emit_t *emit, int stack_adj, uint8_t op, size_t label,
                                           int extra) {
    zy_emit_bc_adjust_stack_size(emit, stack_adj);
    // A suppressed jump takes no entry in jump_ends either. As long as the caller makes the same
    // calls in each pass, the same jumps are dropped and jump number j means the same jump in both
    // passes.
    if (emit->suppress) {
        return;
    }
    size_t extra_len = extra >= 0 ? 1 : 0;
    uint8_t buf[4] = {op, 0, 0, 0};
    size_t n;
    if (emit->pass < ZY_PASS_CODE_SIZE) {
        n = 3;
    } else {
        zy_assert(label < emit->max_num_labels);
        bool is_signed = zy_bc_opcode_is_signed_jump(op);
        size_t j = emit->jump_count;
        zy_int_t target = (zy_int_t)emit->label_offsets[label];
        // A label not yet placed in this pass still holds its offset from the pass before,
        // which is beyond the current position; a placed one is at or before it.
        bool forward = target > (zy_int_t)emit->bytecode_offset;
        zy_int_t off_short;
        zy_int_t off_long;
        // Example: in the pass before, the jump ended at 103 and its target was at 150, so it
        // takes 47. Measured from the jump's end, the distance does not depend on the length
        // chosen now, hence one value for both forms.
        if (forward && j < emit->jump_count_prev) {
            off_short = off_long = target - (zy_int_t)emit->jump_ends[j];
        } else {
            // The offset counts from the end of the instruction: opcode, one offset byte and the
            // extra byte if there is one. The long form ends one byte later, so its offset is one
            // less. From position 50 back to 20 without an extra byte, the short offset is 20 - 52
            // = -32 and the long one -33.
            off_short = target - (zy_int_t)(emit->bytecode_offset + 2 + extra_len);
            off_long = off_short - 1;
        }
        zy_int_t off = off_short;
        // The short form holds 7 bits and leaves the top bit clear, which tells it from the long
        // form. Signed offsets are biased by 0x40, so -64 becomes 0, -32 becomes 32 and 63 becomes
        // 127.
        if ((is_signed && off >= -64 && off <= 63) || (!is_signed && off >= 0 && off <= 127)) {
            buf[1] = (uint8_t)(is_signed ? off + 0x40 : off);
            n = 2;
        } else {
            off = off_long;
            // The long form holds 15 bits: the low 7 in the first byte with its top bit set, the
            // high 8 in the second. Unsigned 300 gives 0xAC 0x02. Signed offsets are biased by
            // 0x4000, so -100 becomes 16284 and gives 0x9C 0x7F. The ranges are 0 to 32767 and
            // -16384 to 16383.
            zy_int_t v = off + (is_signed ? 0x4000 : 0);
            // Too large an offset is only noted in an emit pass, because the distances of earlier
            // passes are still overestimates. zy_emit_bc_start_pass clears the flag, so a repeated
            // pass judges afresh.
            if ((v < 0 || v > 0x7fff) && emit->pass == ZY_PASS_EMIT) {
                emit->overflow = true;
            }
            buf[1] = (uint8_t)(0x80 | (v & 0x7f));
            buf[2] = (uint8_t)((v >> 7) & 0xff);
            n = 3;
        }
    }
    if (extra >= 0) {
        buf[n++] = (uint8_t)extra;
    }
    emit_write_bytecode(emit, buf, n);
    // The scope pass places no labels, so recording jump ends starts with the stack-size pass.
    if (emit->pass >= ZY_PASS_STACK_SIZE) {
        if (emit->jump_count == emit->jump_ends_alloc) {
            size_t na = emit->jump_ends_alloc == 0 ? 16 : emit->jump_ends_alloc * 2;
            emit->jump_ends = m_renew<size_t>(emit->jump_ends, na);
            emit->jump_ends_alloc = na;
        }
        // bytecode_offset is now just past the jump, extra byte included. Entry j is overwritten
        // only after the code above has read its old value, so one array serves both the previous
        // and the current pass.
        emit->jump_ends[emit->jump_count++] = emit->bytecode_offset;
    }
}

// ---- passes ----

void zy_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->overflow = false;
    emit->labels_moved = false;
    // Must be read before jump_count is reset: it says how many entries of jump_ends the previous
    // pass left behind. The stack-size pass is the first to record jumps, so it and the scope pass
    // start from 0.
    emit->jump_count_prev = pass > ZY_PASS_STACK_SIZE ? emit->jump_count : 0;
    emit->jump_count = 0;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;

    uint8_t buf[ZY_BC_PRELUDE_SIG_MAX_BYTES];
    zy_bc_prelude_sig_t sig;
    // scope->stack_size is the maximum depth found so far by zy_emit_bc_adjust_stack_size. The
    // state size is therefore right only once a full pass has tracked the stack, and it includes
    // the locals as well as the value stack.
    sig.n_state = (size_t)scope->num_locals + scope->stack_size;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags & ZY_SCOPE_FLAG_ALL_SIG;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    size_t n = zy_bc_prelude_sig_encode(buf, &sig);
    for (size_t i = 0; i < n; ++i) {
        emit_write_code_info(emit, buf + i, 1);
    }
    // These two counts come before the data they describe, so they are taken from the end of the
    // previous pass. The scope pass does not compute them, which is why they are first written in
    // the code-size pass, after a complete stack-size pass.
    if (pass >= ZY_PASS_CODE_SIZE) {
        uint8_t sbuf[ZY_BC_PRELUDE_SIZE_MAX_BYTES];
        n = zy_bc_prelude_size_encode(sbuf, emit->n_info, emit->n_cell);
        for (size_t i = 0; i < n; ++i) {
            emit_write_code_info(emit, sbuf + i, 1);
        }
    }
    // n_info is counted from here, so it covers the names and the line table but not the signature
    // and size bytes before them.
    emit->prelude_end = emit->code_info_offset;

    emit_write_code_info_qstr(emit, scope->simple_name);
    // One name per positional and keyword-only slot; a slot with no parameter behind it (a free
    // variable passed as a hidden leading argument) is named "*".
    for (size_t i = 0; i < (size_t)scope->num_pos_args + scope->num_kwonly_args; ++i) {
        qstr qst = ZY_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

bool zy_emit_bc_end_pass(emit_t *emit) {
    // The scope pass tracks no stack depth and places no labels, so there is nothing to check or
    // measure.
    if (emit->pass == ZY_PASS_SCOPE) {
        return true;
    }
    // The pushes and pops declared by the instructions must cancel out over a whole scope. A
    // remainder means that some stack adjustment does not match its instruction or its caller.
    zy_assert(emit->stack_size == 0);
    // Taken before the cell list is written, because that list has its own count, n_cell. The list
    // has to wait until here since the line table in front of it grows throughout the pass.
    emit->n_info = emit->code_info_offset - emit->prelude_end;

    // Cell list: the slot of every captured local, which the call turns into a cell on entry.
    emit->n_cell = 0;
    const scope_t *scope = emit->scope;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // Each slot number is stored as one raw byte.
            zy_assert(id->local_num <= 255);
            uint8_t b = (uint8_t)id->local_num;
            emit_write_code_info(emit, &b, 1);
            ++emit->n_cell;
        }
    }

    // The sizes measured here fix the layout for the first emit pass: code_info_size says where
    // the bytecode will start, and one buffer holds both parts.
    if (emit->pass == ZY_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_base_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = static_cast<uint8_t *>(
            m_malloc_without_collect(emit->code_base_alloc == 0 ? 1 : emit->code_base_alloc));
    } else if (emit->pass == ZY_PASS_EMIT) {
        // Equal sizes are not enough to finish. Forward jumps used label positions from the pass
        // before, so a label that moved leaves an offset that may be stale. The emit pass is done
        // when neither the sizes nor any label changed.
        if (emit->code_info_offset != emit->code_info_size ||
            emit->bytecode_offset != emit->bytecode_size || emit->labels_moved) {
            // Jumps got shorter (or a label moved): repeat with the new sizes.
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t need = emit->code_info_size + emit->bytecode_size;
            if (need > emit->code_base_alloc) {
                // Not expected (encodings only shrink), but never write past the buffer.
                uint8_t *nb = static_cast<uint8_t *>(m_malloc_without_collect(need));
                // The old contents need not be copied, since the repeated pass writes everything
                // again.
                m_free(emit->code_base);
                emit->code_base = nb;
                emit->code_base_alloc = need;
            }
            // False tells the caller to run the emit pass again from zy_emit_bc_start_pass.
            return false;
        }
        // Checked only once the layout has settled, because a jump that was too long in an earlier
        // emit pass may have come into range as the code shrank.
        if (emit->overflow) {
            zy_raise_RuntimeError(ZY_MSG(emit_bytecode_overflow));
        }
        zy_emit_common_t *ec = emit->emit_common;
        // The raw code receives the buffer and the child table. By now ct_cur_child equals the
        // number of children this scope created.
        zy_emit_glue_assign_bytecode(scope->raw_code, emit->code_base,
                                     emit->code_info_size + emit->bytecode_size, ec->children,
                                     ec->ct_cur_child, scope->scope_flags);
    }
    return true;
}

void zy_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == ZY_PASS_SCOPE) {
        return;
    }
    zy_assert(emit->stack_size + delta >= 0);
    emit->stack_size += delta;
    // Keeps the deepest point reached over all passes, not the current depth. Loading two values
    // and adding them goes 1, 2, 1 and records 2.
    if (emit->stack_size > (int)emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
}

void zy_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    // From optimisation level 3 on, no line steps are recorded.
    if (ZY_STATE_VM(zy_optimise_value) >= 3) {
        return;
    }
    // Only an increase makes an entry: the table can only step forwards.
    if (source_line > emit->last_source_line) {
        size_t bytes = emit->bytecode_offset - emit->last_source_line_offset;
        size_t lines = source_line - emit->last_source_line;
        while (bytes > 0 || lines > 0) {
            uint8_t buf[2];
            size_t n = zy_bc_line_step_encode(buf, &bytes, &lines);
            emit_write_code_info(emit, buf, n);
        }
        emit->last_source_line_offset = emit->bytecode_offset;
        emit->last_source_line = source_line;
    }
}

void zy_emit_bc_label_assign(emit_t *emit, size_t label) {
    // A label can be reached by a jump, so the code after it counts again even if the code before
    // it was cut off.
    emit->suppress = false;
    if (emit->pass == ZY_PASS_SCOPE) {
        return;
    }
    zy_assert(label < emit->max_num_labels);
    // The stack-size pass places labels for the first time and has nothing to compare with. From
    // the code-size pass on, the array still holds the previous position until the line below
    // replaces it.
    if (emit->pass >= ZY_PASS_CODE_SIZE && emit->label_offsets[label] != emit->bytecode_offset) {
        // Code only shrinks between passes, so labels only move towards the start.
        zy_assert(emit->pass == ZY_PASS_EMIT || emit->bytecode_offset < emit->label_offsets[label]);
        // Forward jumps already written in this pass aimed at the old position, so an emit pass
        // that gets here must be repeated. zy_emit_bc_end_pass looks at the flag in the emit pass
        // only.
        emit->labels_moved = true;
    }
    emit->label_offsets[label] = emit->bytecode_offset;
}

// ---- instructions ----

void zy_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == ZY_EMIT_IMPORT_STAR) {
        emit_write_bytecode_byte(emit, -1, ZY_BC_IMPORT_STAR);
    } else {
        int stack_adj = kind == ZY_EMIT_IMPORT_NAME ? -1 : 1;
        // Adding kind to the first opcode relies on the opcodes being numbered in the same order
        // as the kinds. The global, setup-block and build instructions below depend on the same
        // arrangement, so neither side can be reordered alone.
        emit_write_bytecode_byte_qstr(emit, stack_adj, (uint8_t)(ZY_BC_IMPORT_NAME + kind), qst);
    }
}

void zy_emit_bc_load_const_tok(emit_t *emit, int tok) {
    switch (tok) {
    case ZY_TOKEN_KW_FALSE:
        emit_write_bytecode_byte(emit, 1, ZY_BC_LOAD_CONST_FALSE);
        break;
    case ZY_TOKEN_KW_NONE:
        emit_write_bytecode_byte(emit, 1, ZY_BC_LOAD_CONST_NONE);
        break;
    case ZY_TOKEN_KW_TRUE:
        emit_write_bytecode_byte(emit, 1, ZY_BC_LOAD_CONST_TRUE);
        break;
    default:
        // The ellipsis has no opcode of its own here and goes through the constant table.
        zy_assert(tok == ZY_TOKEN_ELLIPSIS);
        emit_write_bytecode_byte_obj(emit, 1, ZY_BC_LOAD_CONST_OBJ, zy_const_ellipsis);
        break;
    }
}

void zy_emit_bc_load_const_small_int(emit_t *emit, zy_int_t arg) {
    zy_assert(ZY_SMALL_INT_FITS(arg));
    // Small values are folded into the opcode itself and take a single byte: 0 gives the base
    // opcode, and another value in the range gives the base plus that value.
    if (arg >= ZY_BC_LOAD_CONST_SMALL_INT_MULTI_MIN &&
        arg < ZY_BC_LOAD_CONST_SMALL_INT_MULTI_EXCL_MAX) {
        emit_write_bytecode_byte(emit, 1, (uint8_t)(ZY_BC_LOAD_CONST_SMALL_INT_MULTI_BASE + arg));
    } else {
        zy_emit_bc_adjust_stack_size(emit, 1);
        uint8_t buf[8];
        buf[0] = ZY_BC_LOAD_CONST_SMALL_INT;
        // The value may be negative, so it needs the signed encoding and cannot go through the
        // unsigned operand helper.
        size_t n = 1 + zy_bc_encode_sint(buf + 1, arg);
        emit_write_bytecode(emit, buf, n);
    }
}

void zy_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, 1, ZY_BC_LOAD_CONST_STRING, qst);
}

void zy_emit_bc_load_const_obj(emit_t *emit, zy_obj_t obj) {
    emit_write_bytecode_byte_obj(emit, 1, ZY_BC_LOAD_CONST_OBJ, obj);
}

void zy_emit_bc_load_null(emit_t *emit) {
    emit_write_bytecode_byte(emit, 1, ZY_BC_LOAD_NULL);
}

void zy_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == ZY_EMIT_IDOP_LOCAL_FAST) {
        // The first few slots have opcodes of their own, saving the operand byte. Higher slots
        // fall back to the form with an operand, and zy_emit_bc_store_local makes the same split.
        if (local_num < ZY_BC_LOAD_FAST_MULTI_COUNT) {
            emit_write_bytecode_byte(emit, 1, (uint8_t)(ZY_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, 1, ZY_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, 1, ZY_BC_LOAD_DEREF, local_num);
    }
}

void zy_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, 1, (uint8_t)(ZY_BC_LOAD_NAME + kind), qst);
}

void zy_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    // is_super counts as 0 or 1, so the net effect is +1 for a plain method and 1 - 2 = -1 for the
    // super form. Both leave the method and its self (or null) for zy_emit_bc_call_method to
    // consume.
    int stack_adj = 1 - 2 * is_super;
    emit_write_bytecode_byte_qstr(emit, stack_adj,
                                  is_super ? ZY_BC_LOAD_SUPER_METHOD : ZY_BC_LOAD_METHOD, qst);
}

void zy_emit_bc_load_build_class(emit_t *emit) {
    emit_write_bytecode_byte(emit, 1, ZY_BC_LOAD_BUILD_CLASS);
}

void zy_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    if (kind == ZY_EMIT_IDOP_LOCAL_FAST) {
        if (local_num < ZY_BC_STORE_FAST_MULTI_COUNT) {
            emit_write_bytecode_byte(emit, -1, (uint8_t)(ZY_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, -1, ZY_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, -1, ZY_BC_STORE_DEREF, local_num);
    }
}

void zy_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, -1, (uint8_t)(ZY_BC_STORE_NAME + kind), qst);
}

void zy_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    (void)qst;
    emit_write_bytecode_byte_uint(
        emit, 0, kind == ZY_EMIT_IDOP_LOCAL_FAST ? ZY_BC_DELETE_FAST : ZY_BC_DELETE_DEREF,
        local_num);
}

void zy_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, 0, (uint8_t)(ZY_BC_DELETE_NAME + kind), qst);
}

void zy_emit_bc_dup_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, 1, ZY_BC_DUP_TOP);
}
void zy_emit_bc_dup_top_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, 2, ZY_BC_DUP_TOP_TWO);
}
void zy_emit_bc_pop_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, ZY_BC_POP_TOP);
}
void zy_emit_bc_rot_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, 0, ZY_BC_ROT_TWO);
}
void zy_emit_bc_rot_three(emit_t *emit) {
    emit_write_bytecode_byte(emit, 0, ZY_BC_ROT_THREE);
}

void zy_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == ZY_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, 0, ZY_BC_LOAD_ATTR, qst);
    } else {
        // STORE_ATTR takes the value from below the object. Deleting starts with just the object,
        // so null is pushed and swapped under it; the net effect is 1 - 2 = -1.
        if (kind == ZY_EMIT_ATTR_DELETE) {
            // Storing null deletes.
            zy_emit_bc_load_null(emit);
            zy_emit_bc_rot_two(emit);
        }
        emit_write_bytecode_byte_qstr(emit, -2, ZY_BC_STORE_ATTR, qst);
    }
}

void zy_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == ZY_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, -1, ZY_BC_LOAD_SUBSCR);
    } else {
        // The same idea with one more operand: base, index becomes null, base, index after the
        // rotation, which is the order STORE_SUBSCR consumes. Three values go for one pushed, a
        // net effect of -2.
        if (kind == ZY_EMIT_SUBSCR_DELETE) {
            zy_emit_bc_load_null(emit);
            zy_emit_bc_rot_three(emit);
        }
        emit_write_bytecode_byte(emit, -3, ZY_BC_STORE_SUBSCR);
    }
}

void zy_emit_bc_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, 0, ZY_BC_JUMP, label, -1);
    // Nothing falls through an unconditional jump, so output stops until the next label.
    emit->suppress = true;
}

void zy_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(
        emit, -1, cond ? ZY_BC_POP_JUMP_IF_TRUE : ZY_BC_POP_JUMP_IF_FALSE, label, -1);
}

void zy_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The -1 describes the path that does not jump, where the value is popped. When the jump is
    // taken the value stays, so the code up to the label must push exactly one value for the
    // depths to agree, as the right operand of "and" or "or" does.
    emit_write_bytecode_byte_label(
        emit, -1, cond ? ZY_BC_JUMP_IF_TRUE_OR_POP : ZY_BC_JUMP_IF_FALSE_OR_POP, label, -1);
}

void zy_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    // The label argument may carry a flag bit saying that the jump breaks out of a for loop. It
    // has to be masked off before the label is used as an index.
    size_t target = label & ~(size_t)ZY_EMIT_BREAK_FROM_FOR;
    bool from_for = (label & ZY_EMIT_BREAK_FROM_FOR) != 0;
    if (except_depth == 0) {
        if (from_for) {
            // Drop the iterator's 4 slots; the loop's exit accounts for them on the stack.
            static const uint8_t pops[4] = {ZY_BC_POP_TOP, ZY_BC_POP_TOP, ZY_BC_POP_TOP,
                                            ZY_BC_POP_TOP};
            // Written directly and not through zy_emit_bc_pop_top, so the tracked depth stays as
            // it is: the source after the break is still inside the loop, where the iterator
            // occupies its slots.
            emit_write_bytecode(emit, pops, sizeof(pops));
        }
        emit_write_bytecode_byte_label(emit, 0, ZY_BC_JUMP, target, -1);
    } else {
        // The extra byte holds the number of handlers to unwind, with the top bit marking a break
        // from a for loop: depth 2 in such a loop gives 0x82. The depth must stay below 128 to
        // leave that bit free.
        emit_write_bytecode_byte_label(emit, 0, ZY_BC_UNWIND_JUMP, target,
                                       (int)((from_for ? 0x80 : 0) | except_depth));
    }
    emit->suppress = true;
}

void zy_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    // SETUP_WITH replaces the context manager by __exit__, the manager and the entered value.
    int stack_adj = kind == ZY_EMIT_SETUP_BLOCK_WITH ? 2 : 0;
    emit_write_bytecode_byte_label(emit, stack_adj, (uint8_t)(ZY_BC_SETUP_WITH + kind), label, -1);
}

void zy_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    // Leaving the block normally pushes None before falling into the cleanup, and the label comes
    // after that push. With the manager at depth 1, SETUP_WITH makes 3, consuming the entered
    // value 2, None 3, the cleanup peaks at 5 and drops to 1, and END_FINALLY brings it to 0.
    zy_emit_bc_load_const_tok(emit, ZY_TOKEN_KW_NONE);
    zy_emit_bc_label_assign(emit, label);
    // +2 is room to call __exit__; then drop that and the 2 that SETUP_WITH added.
    emit_write_bytecode_byte(emit, 2, ZY_BC_WITH_CLEANUP);
    zy_emit_bc_adjust_stack_size(emit, -4);
}

void zy_emit_bc_async_with_setup_finally(emit_t *emit, size_t label) {
    zy_emit_bc_setup_block(emit, label, ZY_EMIT_SETUP_BLOCK_FINALLY);
    // These 3 slots are only counted, not pushed by an instruction here, so the code that follows
    // must account for them to end the scope at depth 0.
    zy_emit_bc_adjust_stack_size(emit, 3);
}

void zy_emit_bc_end_finally(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, ZY_BC_END_FINALLY);
}

void zy_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    // An iterator kept on the stack takes 4 slots in place of the iterable, hence +3. The other
    // form replaces the iterable by one iterator object.
    if (use_stack) {
        emit_write_bytecode_byte(emit, 3, ZY_BC_GET_ITER_STACK);
    } else {
        emit_write_bytecode_byte(emit, 0, ZY_BC_GET_ITER);
    }
}

void zy_emit_bc_for_iter(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, 1, ZY_BC_FOR_ITER, label, -1);
}

void zy_emit_bc_for_iter_end(emit_t *emit) {
    // Adjusts the count without writing an instruction. Starting from an iterable at depth 1,
    // GET_ITER_STACK makes 4, FOR_ITER 5 and storing the loop variable 4; this brings the depth
    // back to 0 after the loop.
    zy_emit_bc_adjust_stack_size(emit, -4);
}

void zy_emit_bc_pop_except_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, 0, ZY_BC_POP_EXCEPT_JUMP, label, -1);
    emit->suppress = true;
}

void zy_emit_bc_unary_op(emit_t *emit, zy_unary_op_t op) {
    zy_assert(op < ZY_UNARY_OP_NUM_BYTECODE);
    emit_write_bytecode_byte(emit, 0, (uint8_t)(ZY_BC_UNARY_OP_MULTI + (unsigned)op));
}

void zy_emit_bc_binary_op(emit_t *emit, zy_binary_op_t op) {
    bool invert = false;
    // The negated operators are written as the plain test followed by NOT, so "x not in y" becomes
    // IN and then NOT. NOT replaces its operand, so the net effect is still -1.
    if (op == ZY_BINARY_OP_NOT_IN) {
        invert = true;
        op = ZY_BINARY_OP_IN;
    } else if (op == ZY_BINARY_OP_IS_NOT) {
        invert = true;
        op = ZY_BINARY_OP_IS;
    }
    zy_assert(op < ZY_BINARY_OP_NUM_BYTECODE);
    emit_write_bytecode_byte(emit, -1, (uint8_t)(ZY_BC_BINARY_OP_MULTI + (unsigned)op));
    if (invert) {
        emit_write_bytecode_byte(emit, 0,
                                 (uint8_t)(ZY_BC_UNARY_OP_MULTI + (unsigned)ZY_UNARY_OP_NOT));
    }
}

void zy_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    // A map starts empty and its pairs are added afterwards by zy_emit_bc_store_map, so n_args
    // does not pop anything. The other kinds replace their arguments by one value: 3 arguments
    // give -2, none gives +1.
    int stack_adj = kind == ZY_EMIT_BUILD_MAP ? 1 : 1 - (int)n_args;
    emit_write_bytecode_byte_uint(emit, stack_adj, (uint8_t)(ZY_BC_BUILD_TUPLE + kind), n_args);
}

void zy_emit_bc_store_map(emit_t *emit) {
    emit_write_bytecode_byte(emit, -2, ZY_BC_STORE_MAP);
}

void zy_emit_bc_store_comp(emit_t *emit, int scope_kind, size_t collection_stack_index) {
    // The low 2 bits say the collection: 0 list, 1 dict (key and value: one more slot), 2 set.
    size_t n = 0;
    size_t t = 0;
    if (scope_kind == SCOPE_DICT_COMP) {
        n = 1;
        t = 1;
    } else if (scope_kind == SCOPE_SET_COMP) {
        t = 2;
    } else {
        zy_assert(scope_kind == SCOPE_LIST_COMP);
    }
    // The key of a dict entry lies between the value and the collection, so the index grows by
    // one. Index 3 is encoded as (4 << 2) | 1 = 17 for a dict and (3 << 2) | 2 = 14 for a set.
    emit_write_bytecode_byte_uint(emit, -1 - (int)n, ZY_BC_STORE_COMP,
                                  ((collection_stack_index + n) << 2) | t);
}

void zy_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    // One sequence is replaced by its items: 3 targets give +2, and none gives -1.
    emit_write_bytecode_byte_uint(emit, -1 + (int)n_args, ZY_BC_UNPACK_SEQUENCE, n_args);
}

void zy_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // The starred target adds one value and the sequence goes away, which cancel out. "a, *b, c"
    // has one name on each side, so the effect is +2 and the operand is 1 | (1 << 8) = 257. n_left
    // has to stay below 256 to keep clear of n_right.
    emit_write_bytecode_byte_uint(emit, (int)(n_left + n_right), ZY_BC_UNPACK_EX,
                                  n_left | (n_right << 8));
}

void zy_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults,
                              size_t n_kw_defaults) {
    size_t idx = emit_next_child(emit, scope);
    // The form with defaults takes both containers, so the caller must push two values even when
    // only one kind of default is present.
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_uint(emit, 1, ZY_BC_MAKE_FUNCTION, idx);
    } else {
        // The two default containers are replaced by the function.
        emit_write_bytecode_byte_uint(emit, -1, ZY_BC_MAKE_FUNCTION_DEFARGS, idx);
    }
}

void zy_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over,
                             size_t n_pos_defaults, size_t n_kw_defaults) {
    // The count is written as one raw byte after the child index.
    zy_assert(n_closed_over <= 255);
    size_t idx = emit_next_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        int stack_adj = 1 - (int)n_closed_over;
        emit_write_bytecode_byte_uint_byte(emit, stack_adj, ZY_BC_MAKE_CLOSURE, idx,
                                           (uint8_t)n_closed_over);
    } else {
        // The closed-over values and both default containers are popped and one closure is pushed:
        // 2 captured values give 1 - 2 - 2 = -3, against -1 without defaults.
        int stack_adj = -1 - (int)n_closed_over;
        emit_write_bytecode_byte_uint_byte(emit, stack_adj, ZY_BC_MAKE_CLOSURE_DEFARGS, idx,
                                           (uint8_t)n_closed_over);
    }
}

static void emit_call_helper(emit_t *emit, int stack_adj, uint8_t op, size_t n_positional,
                             size_t n_keyword, size_t star_flags) {
    // Each keyword argument is two values (name, value); the star form adds the bitmap.
    stack_adj -= (int)n_positional + 2 * (int)n_keyword;
    // Only whether star_flags is nonzero matters here; the bitmap itself is already on the stack.
    // The star variant of each call opcode must directly follow its plain one.
    if (star_flags) {
        stack_adj -= 1;
        op += 1;
    }
    // Example: f(a, k=1) has one positional and one keyword argument, so it pops 3 values and
    // encodes 0x101. The function's own slot is reused for the result. n_positional must stay
    // below 256 or it would run into the keyword count.
    emit_write_bytecode_byte_uint(emit, stack_adj, op, (n_keyword << 8) | n_positional);
}

void zy_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword,
                              size_t star_flags) {
    emit_call_helper(emit, 0, ZY_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void zy_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword,
                            size_t star_flags) {
    // The method and its self (or null) are both consumed.
    emit_call_helper(emit, -1, ZY_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void zy_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, -1, ZY_BC_RETURN_VALUE);
    emit->suppress = true;
}

void zy_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    zy_assert(n_args <= 2);
    // The opcode is chosen by the argument count, so the three raise forms must be numbered
    // consecutively: none raises the last exception again, one is the exception, two add its
    // cause.
    emit_write_bytecode_byte(emit, -(int)n_args, (uint8_t)(ZY_BC_RAISE_LAST + n_args));
    emit->suppress = true;
}

void zy_emit_bc_yield(emit_t *emit, int kind) {
    // A plain yield gives up its value and receives the sent one in the same slot. YIELD_FROM
    // takes two values and leaves the result.
    if (kind == ZY_EMIT_YIELD_VALUE) {
        emit_write_bytecode_byte(emit, 0, ZY_BC_YIELD_VALUE);
    } else {
        emit_write_bytecode_byte(emit, -1, ZY_BC_YIELD_FROM);
    }
    // Set even when the yield itself is suppressed, because in Python an unreachable yield still
    // makes the function a generator. zy_emit_bc_start_pass writes the flags at the start, so an
    // earlier pass must have set this one before the emit pass begins.
    emit->scope->scope_flags |= ZY_SCOPE_FLAG_GENERATOR;
}

void zy_emit_bc_start_except_handler(emit_t *emit) {
    // The exception, and room for the 3 words of unwind state an UNWIND_JUMP may leave.
    zy_emit_bc_adjust_stack_size(emit, 4);
}

void zy_emit_bc_end_except_handler(emit_t *emit) {
    // Gives back 3 of the 4 slots counted at the start of the handler. The remaining one is
    // balanced by an instruction that pops, such as END_FINALLY with its own -1.
    zy_emit_bc_adjust_stack_size(emit, -3);
}
