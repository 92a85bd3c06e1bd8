#pragma once
// The bytecode emitter: turns the compiler's calls into the function bytecode of one scope
// (prelude, code info with the line table, cell list, instructions) and assigns it to the
// scope's raw code.
//
// Design note. Each scope is emitted in passes driven by the compiler: the scope pass (names
// only; nothing is measured), the stack-size pass (maximum stack depth; every jump counted as
// 3 bytes), the code-size pass (sizes, using label offsets of the pass before), then the emit
// pass, repeated while sizes still shrink. Jump encodings only shrink between passes, so label
// offsets only move towards the start. All writes go through one cursor: before the emit pass
// they only advance offsets, in the emit pass they store into code_base. After an unconditional
// transfer (jump, return, raise, unwind) writes are suppressed until the next label.

#include "py/obj.h"

struct scope_t;
struct zy_raw_code_t;

// Compiler passes over each scope.
enum pass_kind_t : uint8_t {
    ZY_PASS_SCOPE = 1,
    ZY_PASS_STACK_SIZE = 2,
    ZY_PASS_CODE_SIZE = 3,
    ZY_PASS_EMIT = 4,
};

// A label operand with this bit marks a break out of a `for` loop: the iterator's 4 slots must
// be dropped on the way out.
#define ZY_EMIT_BREAK_FROM_FOR (0x8000)

// State shared by the compiler and the emitter for one compilation.
struct zy_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;        // child counter of the scope being compiled
    zy_raw_code_t **children;     // the scope's child table (allocated in the code-size pass)
    zy_map_t qstr_map;            // interned string -> index in the module's string table
    zy_obj_list_t const_obj_list; // the module's constants, in index order
};

// Sets up the shared state: empty string map and constant list.
void zy_emit_common_init(zy_emit_common_t *emit_common);
// String-table index of qst, adding it at the next index if new.
size_t zy_emit_common_use_qstr(zy_emit_common_t *emit_common, qstr qst);
// Object-table index of obj, reusing an entry that is strictly equal (same object; or same type
// and: tuples of equal length with strictly equal items, floats equal with the same sign of
// zero, other types equal by ==), else appending.
size_t zy_emit_common_use_const_obj(zy_emit_common_t *emit_common, zy_obj_t obj);

// Kinds for the emitter calls below.
enum : uint8_t {
    ZY_EMIT_IDOP_LOCAL_FAST = 0, // load_local / store_local / delete_local
    ZY_EMIT_IDOP_LOCAL_DEREF = 1,
    ZY_EMIT_IDOP_GLOBAL_NAME = 0, // load_global / store_global / delete_global
    ZY_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};
enum : uint8_t { ZY_EMIT_IMPORT_NAME = 0, ZY_EMIT_IMPORT_FROM = 1, ZY_EMIT_IMPORT_STAR = 2 };
enum : uint8_t { ZY_EMIT_ATTR_LOAD = 0, ZY_EMIT_ATTR_STORE = 1, ZY_EMIT_ATTR_DELETE = 2 };
enum : uint8_t { ZY_EMIT_SUBSCR_LOAD = 0, ZY_EMIT_SUBSCR_STORE = 1, ZY_EMIT_SUBSCR_DELETE = 2 };
enum : uint8_t {
    ZY_EMIT_SETUP_BLOCK_WITH = 0,
    ZY_EMIT_SETUP_BLOCK_EXCEPT = 1,
    ZY_EMIT_SETUP_BLOCK_FINALLY = 2,
};
enum : uint8_t {
    ZY_EMIT_BUILD_TUPLE = 0,
    ZY_EMIT_BUILD_LIST = 1,
    ZY_EMIT_BUILD_MAP = 2,
    ZY_EMIT_BUILD_SET = 3,
    ZY_EMIT_BUILD_SLICE = 4,
};
enum : uint8_t { ZY_EMIT_YIELD_VALUE = 0, ZY_EMIT_YIELD_FROM = 1 };

struct emit_t {
    // Scratch bytes written to instead of code_base when nothing is to be stored.
    uint8_t dummy_data[8];
    pass_kind_t pass;
    bool suppress;     // unreachable code: writes are dropped until the next label
    bool overflow;     // a jump did not fit 15 bits (reported at the end of the emit pass)
    bool labels_moved; // a label changed offset in this emit pass: forward jumps may be stale
    int stack_size;    // current depth
    zy_emit_common_t *emit_common;
    scope_t *scope;
    size_t last_source_line_offset;
    size_t last_source_line;
    size_t max_num_labels;
    size_t *label_offsets; // bytecode offset of each label, from this pass or the one before
    size_t code_info_offset;
    size_t code_info_size;
    size_t bytecode_offset;
    size_t bytecode_size;
    uint8_t *code_base; // code info then bytecode; allocated after the code-size pass
    size_t code_base_alloc;
    size_t n_info;
    size_t n_cell;
    size_t prelude_end; // code-info offset just after the signature and size bytes
    // End offset of every (reachable) jump in this pass, by order of emission: a forward jump
    // sizes itself from its distance to the target in the pass before, which does not include
    // its own earlier length.
    size_t *jump_ends;
    size_t jump_ends_alloc;
    size_t jump_count;      // jumps emitted so far in this pass
    size_t jump_count_prev; // jumps of the pass before
};

emit_t *zy_emit_bc_new(zy_emit_common_t *emit_common);
// Allocates the label table (without triggering a collection; MemoryError on failure).
void zy_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void zy_emit_bc_free(emit_t *emit);

void zy_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// False when the emit pass must be repeated because sizes shrank. At the end of a final emit
// pass the code is assigned to scope->raw_code; RuntimeError when a jump overflowed.
bool zy_emit_bc_end_pass(emit_t *emit);
void zy_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void zy_emit_bc_set_source_line(emit_t *emit, size_t line);

void zy_emit_bc_label_assign(emit_t *emit, size_t label);
void zy_emit_bc_import(emit_t *emit, qstr qst, int kind);
// tok is a token kind: ZY_TOKEN_KW_FALSE, ZY_TOKEN_KW_NONE, ZY_TOKEN_KW_TRUE or
// ZY_TOKEN_ELLIPSIS (a LOAD_CONST_OBJ of Ellipsis).
void zy_emit_bc_load_const_tok(emit_t *emit, int tok);
void zy_emit_bc_load_const_small_int(emit_t *emit, zy_int_t arg);
void zy_emit_bc_load_const_str(emit_t *emit, qstr qst);
void zy_emit_bc_load_const_obj(emit_t *emit, zy_obj_t obj);
void zy_emit_bc_load_null(emit_t *emit);
void zy_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void zy_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void zy_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void zy_emit_bc_load_build_class(emit_t *emit);
void zy_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void zy_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void zy_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void zy_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void zy_emit_bc_dup_top(emit_t *emit);
void zy_emit_bc_dup_top_two(emit_t *emit);
void zy_emit_bc_pop_top(emit_t *emit);
void zy_emit_bc_rot_two(emit_t *emit);
void zy_emit_bc_rot_three(emit_t *emit);
void zy_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void zy_emit_bc_subscr(emit_t *emit, int kind);
void zy_emit_bc_jump(emit_t *emit, size_t label);
void zy_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void zy_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// label may carry ZY_EMIT_BREAK_FROM_FOR; depth is the number of handlers to unwind.
void zy_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void zy_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void zy_emit_bc_with_cleanup(emit_t *emit, size_t label);
// SETUP_FINALLY to label for an `async with`, and the stack count raised by 3 for the unwind
// state kept while its inner part runs (the compiler lowers it by 3 after the inner part).
void zy_emit_bc_async_with_setup_finally(emit_t *emit, size_t label);
void zy_emit_bc_end_finally(emit_t *emit);
void zy_emit_bc_get_iter(emit_t *emit, bool use_stack);
void zy_emit_bc_for_iter(emit_t *emit, size_t label);
void zy_emit_bc_for_iter_end(emit_t *emit);
void zy_emit_bc_pop_except_jump(emit_t *emit, size_t label);
void zy_emit_bc_unary_op(emit_t *emit, zy_unary_op_t op);
// ZY_BINARY_OP_NOT_IN and ZY_BINARY_OP_IS_NOT are emitted as in / is followed by unary not.
void zy_emit_bc_binary_op(emit_t *emit, zy_binary_op_t op);
void zy_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void zy_emit_bc_store_map(emit_t *emit);
// scope_kind is SCOPE_LIST_COMP, SCOPE_DICT_COMP or SCOPE_SET_COMP.
void zy_emit_bc_store_comp(emit_t *emit, int scope_kind, size_t collection_stack_index);
void zy_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void zy_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void zy_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults,
                              size_t n_kw_defaults);
void zy_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over,
                             size_t n_pos_defaults, size_t n_kw_defaults);
void zy_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword,
                              size_t star_flags);
void zy_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void zy_emit_bc_return_value(emit_t *emit);
void zy_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
// Also marks the scope a generator.
void zy_emit_bc_yield(emit_t *emit, int kind);
void zy_emit_bc_start_except_handler(emit_t *emit);
void zy_emit_bc_end_except_handler(emit_t *emit);
