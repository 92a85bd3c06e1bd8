// The bytecode interpreter loop: runs one frame until it returns, yields or lets an exception
// escape. Operations on objects are delegated to the runtime; this file owns the value stack,
// the exception-handler stack, control flow, finally/with unwinding, the bytecode side of
// generators, exception chaining and traceback entries.
//
// The dispatch loop runs inside one non-local-exit handler. Every instruction that can raise
// first records its own address in the frame, so when an exception arrives the handler knows
// the faulting instruction (the few that cannot raise, the loads of constants and locals and
// the stack shuffles, skip the store); the value-stack pointer is saved in the frame by the few
// instructions whose exception path needs it (FOR_ITER, YIELD_FROM). After an exception has been
// handled the loop re-enters the handler with ip and sp taken from the frame.

#include "py/bc.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/globalcache.h"
#include "py/methodcache.h"
#include "py/objfun.h"
#include "py/objseq.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/vm.h"
#include "py/vm_ops.h"
#include "py/zystate.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/translate/translate.h"

#if !defined(__GNUC__)
#error "the interpreter loop dispatches through a table of label addresses (GCC, clang)"
#endif

// Tag bit of zy_exc_stack_t::val_sp marking a finally-type block.
#define VM_EXC_TAG_FINALLY ((uintptr_t)2)
static inline zy_obj_t *exc_val_sp(const zy_exc_stack_t *e) {
    return reinterpret_cast<zy_obj_t *>((uintptr_t)e->val_sp & ~(uintptr_t)3);
}
static inline bool exc_is_finally(const zy_exc_stack_t *e) {
    return ((uintptr_t)e->val_sp & VM_EXC_TAG_FINALLY) != 0;
}

// Slots of a `for` iterator group on the value stack.
#define VM_ITER_NSLOTS (4)

// An instance of a Python class starts with its class and its member map; LOAD_ATTR reads the
// map directly before falling back to the general lookup.
struct vm_instance_head_t {
    zy_obj_base_t base;
    zy_map_t members;
};

// The slice record built in place for a subscript that does not keep it.
struct vm_stack_slice_t {
    zy_obj_base_t base;
    zy_obj_t start;
    zy_obj_t stop;
    zy_obj_t step;
};

// The exception being handled by the innermost block that has one, or null.
static zy_obj_t vm_active_exception(zy_exc_stack_t *exc_sp, zy_exc_stack_t *exc_stack) {
    for (; exc_sp >= exc_stack; --exc_sp) {
        if (exc_sp->prev_exc != ZY_OBJ_NULL) {
            return exc_sp->prev_exc;
        }
    }
    return ZY_OBJ_NULL;
}

static void vm_set_context(zy_obj_t exc, zy_obj_t context) {
    if (context != ZY_OBJ_NULL && context != exc && zy_obj_is_exception_instance(exc) &&
        zy_obj_is_exception_instance(context)) {
        zy_obj_exception_get_native(exc)->context = context;
    }
}

// `raise exc from cause`: a class is instantiated, None clears the cause; either way the
// context is no longer printed.
static void vm_set_cause(zy_obj_t exc, zy_obj_t cause) {
    if (!zy_obj_is_exception_instance(exc)) {
        return;
    }
    if (cause != zy_const_none && zy_obj_is_exception_type(cause)) {
        cause = zy_make_raise_obj(cause);
    }
    zy_obj_exception_t *native = zy_obj_exception_get_native(exc);
    if (cause == zy_const_none) {
        native->cause = ZY_OBJ_NULL;
    } else if (zy_obj_is_exception_instance(cause)) {
        native->cause = cause;
    } else {
        zy_raise_TypeError(ZY_MSG(exceptions_must_derive_from_baseexception));
    }
    native->suppress_context = 1;
}

ZY_NORETURN static void vm_raise_unbound_local() {
    zy_raise_msg(&zy_type_NameError, ZY_MSG(vm_local_referenced_before_assignment));
}

// Traceback entry for the instruction the frame is at: the module's file, the function's name
// and the line of the instruction.
static void vm_add_traceback(zy_code_state_t *code_state, zy_obj_t exc) {
    if (!zy_obj_is_exception_instance(exc)) {
        return;
    }
    const zy_obj_fun_bc_t *fun = code_state->fun_bc;
    zy_bytecode_prelude_t prelude;
    zy_bc_prelude_decode(fun->bytecode, &prelude);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    size_t offset = (size_t)(code_state->ip - prelude.opcodes);
    size_t line = zy_bc_get_source_line(prelude.line_info, prelude.line_info_top, offset);
    zy_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.name_index]);
}

#if ZYLO_ASSERT_ENABLED
// Exception-stack entries the function's prelude provides (for the room check of a block push).
static size_t vm_prelude_n_exc_stack(const zy_obj_fun_bc_t *fun) {
    size_t n_state, n_exc_stack;
    const uint8_t *ip = fun->bytecode;
    zy_bc_prelude_sig_decode_state(&ip, &n_state, &n_exc_stack);
    return n_exc_stack;
}
#endif

// Binary operations on two small ints that the loop finishes itself: the result is the one
// zy_binary_op would give (an int that still fits, or a bool), and every other case (overflow,
// division, shifts, other types) goes to zy_binary_op. Returns null when not handled here.
static inline zy_obj_t vm_small_int_binary_op(unsigned op, zy_obj_t lhs, zy_obj_t rhs) {
    if (!(lhs & rhs & 1)) {
        return ZY_OBJ_NULL;
    }
    zy_int_t a = ZY_OBJ_SMALL_INT_VALUE(lhs);
    zy_int_t b = ZY_OBJ_SMALL_INT_VALUE(rhs);
    zy_int_t r;
    switch (op) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(a < b);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(a > b);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(a <= b);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(a >= b);
    case ZY_BINARY_OP_EQUAL:
        return zy_obj_new_bool(a == b);
    case ZY_BINARY_OP_NOT_EQUAL:
        return zy_obj_new_bool(a != b);
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_INPLACE_ADD:
        r = a + b; // 31-bit operands cannot overflow 32 bits
        break;
    case ZY_BINARY_OP_SUBTRACT:
    case ZY_BINARY_OP_INPLACE_SUBTRACT:
        r = a - b;
        break;
    case ZY_BINARY_OP_MULTIPLY:
    case ZY_BINARY_OP_INPLACE_MULTIPLY:
        if (__builtin_mul_overflow(a, b, &r)) {
            return ZY_OBJ_NULL;
        }
        break;
    case ZY_BINARY_OP_AND:
    case ZY_BINARY_OP_INPLACE_AND:
        return ZY_OBJ_NEW_SMALL_INT(a & b);
    case ZY_BINARY_OP_OR:
    case ZY_BINARY_OP_INPLACE_OR:
        return ZY_OBJ_NEW_SMALL_INT(a | b);
    case ZY_BINARY_OP_XOR:
    case ZY_BINARY_OP_INPLACE_XOR:
        return ZY_OBJ_NEW_SMALL_INT(a ^ b);
    case ZY_BINARY_OP_MODULO:
    case ZY_BINARY_OP_INPLACE_MODULO:
        // A zero divisor is left to the runtime, which raises. |a % b| < |b| always fits.
        if (b == 0) {
            return ZY_OBJ_NULL;
        }
        return ZY_OBJ_NEW_SMALL_INT(zy_small_int_modulo(a, b));
    case ZY_BINARY_OP_FLOOR_DIVIDE:
    case ZY_BINARY_OP_INPLACE_FLOOR_DIVIDE:
        if (b == 0) {
            return ZY_OBJ_NULL;
        }
        r = zy_small_int_floor_divide(a, b); // -2**30 // -1 does not fit: the check below
        break;
    default:
        return ZY_OBJ_NULL;
    }
    return ZY_SMALL_INT_FITS(r) ? ZY_OBJ_NEW_SMALL_INT(r) : ZY_OBJ_NULL;
}

// The float value of an operand the float fast path accepts: a float or a small int (converted
// as the float type converts it). Returns false for anything else.
static inline bool vm_float_operand(zy_obj_t o, zy_float_t *f) {
    if (zy_obj_is_float(o)) {
        *f = zy_obj_float_get(o);
        return true;
    }
    if (zy_obj_is_small_int(o)) {
        *f = (zy_float_t)ZY_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    return false;
}

// Arithmetic and ordering with at least one float operand and the other a float or small int,
// finished without leaving the loop. The results are those of the float type's binary
// operation (single precision, same conversions); division by zero, the other operators and
// other operand types go to zy_binary_op. Returns null when not handled here.
static inline zy_obj_t vm_float_binary_op(unsigned op, zy_obj_t lhs, zy_obj_t rhs) {
    if (!zy_obj_is_float(lhs) && !zy_obj_is_float(rhs)) {
        return ZY_OBJ_NULL;
    }
    zy_float_t a, b;
    if (!vm_float_operand(lhs, &a) || !vm_float_operand(rhs, &b)) {
        return ZY_OBJ_NULL;
    }
    switch (op) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(a < b);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(a > b);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(a <= b);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(a >= b);
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_INPLACE_ADD:
        return zy_obj_new_float(a + b);
    case ZY_BINARY_OP_SUBTRACT:
    case ZY_BINARY_OP_INPLACE_SUBTRACT:
        return zy_obj_new_float(a - b);
    case ZY_BINARY_OP_MULTIPLY:
    case ZY_BINARY_OP_INPLACE_MULTIPLY:
        return zy_obj_new_float(a * b);
    case ZY_BINARY_OP_TRUE_DIVIDE:
    case ZY_BINARY_OP_INPLACE_TRUE_DIVIDE:
        if (b == 0.0f) {
            return ZY_OBJ_NULL; // the runtime raises ZeroDivisionError
        }
        return zy_obj_new_float(a / b);
    default:
        return ZY_OBJ_NULL;
    }
}

// The item slot that `seq[index]` names when seq is exactly a tuple or list and index a small
// int within range (negative indexes count from the end, as everywhere); null otherwise, and
// then the object's subscript slot decides, raising for a bad index.
static inline zy_obj_t *vm_seq_item_slot(zy_obj_t seq, zy_obj_t index, bool for_store) {
    if (!zy_obj_is_small_int(index) || !zy_obj_is_obj(seq)) {
        return nullptr;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(seq)->type;
    zy_obj_t *items;
    size_t len;
    if (type == &zy_type_list) {
        zy_obj_list_t *list = ZY_OBJ_TO_PTR<zy_obj_list_t>(seq);
        items = list->items;
        len = list->len;
    } else if (type == &zy_type_tuple && !for_store) {
        zy_obj_tuple_t *tuple = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(seq);
        items = tuple->items;
        len = tuple->len;
    } else {
        return nullptr;
    }
    zy_int_t i = ZY_OBJ_SMALL_INT_VALUE(index);
    if (i < 0) {
        i += (zy_int_t)len;
    }
    return (size_t)i < len ? &items[i] : nullptr;
}

// `x in c` / `x not in c` with c exactly a set, frozenset or dict: the container's lookup
// directly (what its binary operation does for CONTAINS). Null for anything else.
static inline zy_obj_t vm_contains_op(unsigned op, zy_obj_t item, zy_obj_t container) {
    if ((op != ZY_BINARY_OP_IN && op != ZY_BINARY_OP_NOT_IN) || !zy_obj_is_obj(container)) {
        return ZY_OBJ_NULL;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(container)->type;
    bool found;
    if (type == &zy_type_set || type == &zy_type_frozenset) {
        zy_obj_set_t *set = ZY_OBJ_TO_PTR<zy_obj_set_t>(container);
        found = zy_set_lookup(&set->set, item, ZY_MAP_LOOKUP) != ZY_OBJ_NULL;
    } else if (type == &zy_type_dict) {
        zy_obj_dict_t *dict = ZY_OBJ_TO_PTR<zy_obj_dict_t>(container);
        found = zy_map_lookup(&dict->map, item, ZY_MAP_LOOKUP) != nullptr;
    } else {
        return ZY_OBJ_NULL;
    }
    return zy_obj_new_bool(found == (op == ZY_BINARY_OP_IN));
}

// Identity tests, and equality of two interned strings (one string has one interned form, so
// equal interned strings are the same word), as zy_binary_op gives them. Null otherwise.
static inline zy_obj_t vm_word_compare_op(unsigned op, zy_obj_t lhs, zy_obj_t rhs) {
    switch (op) {
    case ZY_BINARY_OP_IS:
        return zy_obj_new_bool(lhs == rhs);
    case ZY_BINARY_OP_IS_NOT:
        return zy_obj_new_bool(lhs != rhs);
    case ZY_BINARY_OP_EQUAL:
    case ZY_BINARY_OP_NOT_EQUAL:
        if (zy_obj_is_qstr(lhs) && zy_obj_is_qstr(rhs)) {
            return zy_obj_new_bool((lhs == rhs) == (op == ZY_BINARY_OP_EQUAL));
        }
        return ZY_OBJ_NULL;
    default:
        return ZY_OBJ_NULL;
    }
}

// A call from the loop: bytecode functions, the most common callee, are called directly;
// everything else goes through the callee's type as zy_call_function_n_kw does.
static inline zy_obj_t vm_call(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    if (zy_obj_is_obj(fun)) {
        const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(fun)->type;
        if (type == &zy_type_fun_bc) {
            return zy_obj_fun_bc_call(fun, n_args, n_kw, args);
        }
        // Built-in functions of one or two arguments called with exactly those (most method
        // calls on native objects): the argument check passes, so call them straight away.
        if (n_kw == 0) {
            const zy_obj_fun_builtin_fixed_t *f = ZY_OBJ_TO_PTR<zy_obj_fun_builtin_fixed_t>(fun);
            if (type == &zy_type_fun_builtin_1 && n_args == 1) {
                return f->fun._1(args[0]);
            }
            if (type == &zy_type_fun_builtin_2 && n_args == 2) {
                return f->fun._2(args[0], args[1]);
            }
        }
    }
    return zy_call_function_n_kw(fun, n_args, n_kw, args);
}

// Truth of the common words without a call, in *truth; false for everything else, whose truth
// zy_obj_is_true decides (and may raise).
static inline bool vm_truth_known(zy_obj_t o, bool *truth) {
    if (o == zy_const_true) {
        *truth = true;
        return true;
    }
    if (o == zy_const_false || o == zy_const_none) {
        *truth = false;
        return true;
    }
    if (zy_obj_is_small_int(o)) {
        *truth = o != ZY_OBJ_NEW_SMALL_INT(0);
        return true;
    }
    return false;
}

static inline void vm_pending_check() {
    background_callback_run_all();
    if (ZY_STATE_VM(zy_pending_exception) != ZY_OBJ_NULL) {
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// The same for a jump that has not recorded its address yet: a pending exception is raised
// at the jump. (Background work itself does not raise.)
static inline void vm_pending_check_at(zy_code_state_t *code_state, const uint8_t *insn) {
    background_callback_run_all();
    if (ZY_UNLIKELY(ZY_STATE_VM(zy_pending_exception) != ZY_OBJ_NULL)) {
        code_state->ip = insn;
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

zy_vm_return_kind_t zy_execute_bytecode(zy_code_state_t *code_state_in, zy_obj_t inject_exc_in) {
    // One entry per byte value; rows of 16 follow the operand-format nibbles.
#define E(op)   &&entry_##op
#define D       &&entry_default
#define D4      D, D, D, D
#define D16     D4, D4, D4, D4
#define R4(op)  E(op), E(op), E(op), E(op)
#define R16(op) R4(op), R4(op), R4(op), R4(op)
    // clang-format off
    static const void *const entry_table[] = {
        // 0x00
        D16,
        // 0x10
        E(LOAD_CONST_STRING), E(LOAD_NAME), E(LOAD_GLOBAL), E(LOAD_ATTR), E(LOAD_METHOD),
        E(LOAD_SUPER_METHOD), E(STORE_NAME), E(STORE_GLOBAL), E(STORE_ATTR), E(DELETE_NAME),
        E(DELETE_GLOBAL), E(IMPORT_NAME), E(IMPORT_FROM), D, D, D,
        // 0x20
        E(MAKE_CLOSURE), E(MAKE_CLOSURE_DEFARGS), E(LOAD_CONST_SMALL_INT), E(LOAD_CONST_OBJ),
        E(LOAD_FAST_N), E(LOAD_DEREF), E(STORE_FAST_N), E(STORE_DEREF), E(DELETE_FAST),
        E(DELETE_DEREF), E(BUILD_TUPLE), E(BUILD_LIST), E(BUILD_MAP), E(BUILD_SET),
        E(BUILD_SLICE), E(STORE_COMP),
        // 0x30
        E(UNPACK_SEQUENCE), E(UNPACK_EX), E(MAKE_FUNCTION), E(MAKE_FUNCTION_DEFARGS),
        E(CALL_FUNCTION), E(CALL_FUNCTION_VAR_KW), E(CALL_METHOD), E(CALL_METHOD_VAR_KW),
        D, D, D, D, D, D, D, D,
        // 0x40
        E(UNWIND_JUMP), D, E(JUMP), E(POP_JUMP_IF_TRUE), E(POP_JUMP_IF_FALSE),
        E(JUMP_IF_TRUE_OR_POP), E(JUMP_IF_FALSE_OR_POP), E(SETUP_WITH), E(SETUP_EXCEPT),
        E(SETUP_FINALLY), E(POP_EXCEPT_JUMP), E(FOR_ITER), D, D, D, D,
        // 0x50
        E(LOAD_CONST_FALSE), E(LOAD_CONST_NONE), E(LOAD_CONST_TRUE), E(LOAD_NULL),
        E(LOAD_BUILD_CLASS), E(LOAD_SUBSCR), E(STORE_SUBSCR), E(DUP_TOP), E(DUP_TOP_TWO),
        E(POP_TOP), E(ROT_TWO), E(ROT_THREE), E(WITH_CLEANUP), E(END_FINALLY), E(GET_ITER),
        E(GET_ITER_STACK),
        // 0x60
        D, D, E(STORE_MAP), E(RETURN_VALUE), E(RAISE_LAST), E(RAISE_OBJ), E(RAISE_FROM),
        E(YIELD_VALUE), E(YIELD_FROM), E(IMPORT_STAR), D, D, D, D, D, D,
        // 0x70 .. 0xaf: small integers -16 .. 47
        R16(LOAD_CONST_SMALL_INT_MULTI), R16(LOAD_CONST_SMALL_INT_MULTI),
        R16(LOAD_CONST_SMALL_INT_MULTI), R16(LOAD_CONST_SMALL_INT_MULTI),
        // 0xb0, 0xc0: local slots 0 .. 15
        R16(LOAD_FAST_MULTI), R16(STORE_FAST_MULTI),
        // 0xd0: unary operations 0 .. 3, binary operations from 0xd7
        R4(UNARY_OP_MULTI), D, D, D, E(BINARY_OP_MULTI), E(BINARY_OP_MULTI),
        E(BINARY_OP_MULTI), E(BINARY_OP_MULTI), E(BINARY_OP_MULTI), E(BINARY_OP_MULTI),
        E(BINARY_OP_MULTI), E(BINARY_OP_MULTI), E(BINARY_OP_MULTI),
        // 0xe0
        R16(BINARY_OP_MULTI),
        // 0xf0: binary operations up to 0xf9
        R4(BINARY_OP_MULTI), R4(BINARY_OP_MULTI), E(BINARY_OP_MULTI), E(BINARY_OP_MULTI),
        D, D, D, D, D, D,
    };
    // clang-format on
    static_assert(ZY_ARRAY_SIZE(entry_table) == 256, "one entry per byte value");
#undef E
#undef D
#undef D4
#undef D16
#undef R4
#undef R16
    // The table's rows must line up with the opcode numbers.
    static_assert(ZY_BC_LOAD_CONST_STRING == 0x10 && ZY_BC_IMPORT_FROM == 0x1c);
    static_assert(ZY_BC_MAKE_CLOSURE == 0x20 && ZY_BC_STORE_COMP == 0x2f);
    static_assert(ZY_BC_UNPACK_SEQUENCE == 0x30 && ZY_BC_CALL_METHOD_VAR_KW == 0x37);
    static_assert(ZY_BC_UNWIND_JUMP == 0x40 && ZY_BC_JUMP == 0x42 && ZY_BC_FOR_ITER == 0x4b);
    static_assert(ZY_BC_LOAD_CONST_FALSE == 0x50 && ZY_BC_GET_ITER_STACK == 0x5f);
    static_assert(ZY_BC_STORE_MAP == 0x62 && ZY_BC_IMPORT_STAR == 0x69);
    static_assert(ZY_BC_LOAD_CONST_SMALL_INT_MULTI == 0x70 && ZY_BC_LOAD_FAST_MULTI == 0xb0);
    static_assert(ZY_BC_STORE_FAST_MULTI == 0xc0 && ZY_BC_UNARY_OP_MULTI == 0xd0);
    static_assert(ZY_BC_BINARY_OP_MULTI == 0xd7);

    // Only these live across the handler's resume point; everything else is derived again
    // from the frame inside the protected region.
    zy_code_state_t *volatile code_state_saved = code_state_in;
    zy_exc_stack_t *volatile exc_sp =
        zy_code_state_exc_stack(code_state_in) + code_state_in->exc_sp_idx - 1;
    volatile zy_obj_t inject_exc = inject_exc_in;
    nlr_buf_t nlr;

#define PUSH(v)       (*++sp = (v))
#define POP()         (*sp--)
#define TOP()         (*sp)
#define SET_TOP(v)    (*sp = (v))
#define DECODE_UINT   size_t unum = zy_bc_decode_uint(&ip)
#define DECODE_QSTR   qstr qst = qstr_table[zy_bc_decode_uint(&ip)]
#define DECODE_OBJ    zy_obj_t obj = obj_table[zy_bc_decode_uint(&ip)]
#define DECODE_CHILD  const zy_raw_code_t *child = fun->child_table[zy_bc_decode_uint(&ip)]
#define DECODE_SLABEL zy_int_t slab = zy_bc_decode_jump(&ip, true)
#define DECODE_ULABEL zy_int_t uoffset = zy_bc_decode_jump(&ip, false)
#define DISPATCH()    goto *entry_table[*ip++]
// Records the address of the running instruction in the frame (at handler entry ip is just
// past the opcode). Every instruction that can raise does this before anything else.
#define VM_SAVE_IP() (code_state->ip = ip - 1)
#define DISPATCH_WITH_PENDING_CHECK()                                                              \
    do {                                                                                           \
        vm_pending_check();                                                                        \
        DISPATCH();                                                                                \
    } while (0)
// bool truth = the truth of the value, for a jump whose address is insn.
#define VM_JUMP_TRUTH(value)                                                                       \
    zy_obj_t cond = (value);                                                                       \
    bool truth;                                                                                    \
    if (!vm_truth_known(cond, &truth)) {                                                           \
        code_state->ip = insn;                                                                     \
        truth = zy_obj_is_true(cond);                                                              \
    }
#define PUSH_EXC_BLOCK(is_finally)                                                                 \
    do {                                                                                           \
        DECODE_ULABEL;                                                                             \
        zy_exc_stack_t *e = exc_sp + 1;                                                            \
        VM_ASSERT_EXC_ROOM(e);                                                                     \
        e->handler = ip + uoffset;                                                                 \
        e->val_sp =                                                                                \
            reinterpret_cast<zy_obj_t *>((uintptr_t)sp | ((is_finally) ? VM_EXC_TAG_FINALLY : 0)); \
        e->prev_exc = ZY_OBJ_NULL;                                                                 \
        exc_sp = e;                                                                                \
    } while (0)

outer_dispatch_loop:
    if (nlr_push(&nlr) == 0) {
        zy_code_state_t *const code_state = code_state_saved;
        const zy_obj_fun_bc_t *const fun = code_state->fun_bc;
        const zy_module_context_t *const context = fun->context;
        const qstr_short_t *const qstr_table = context->constants.qstr_table;
        zy_obj_t *const obj_table = context->constants.obj_table;
        zy_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
        zy_exc_stack_t *const exc_stack = zy_code_state_exc_stack(code_state);
#if ZYLO_ASSERT_ENABLED
        // The emitter sizes the exception stack; check that it did. The bound is decoded only
        // when a block is pushed, so that calls do not pay for the check.
#define VM_ASSERT_EXC_ROOM(e) zy_assert((e) < exc_stack + vm_prelude_n_exc_stack(fun))
#else
#define VM_ASSERT_EXC_ROOM(e) ((void)0)
#endif

        const uint8_t *ip = code_state->ip;
        zy_obj_t *sp = code_state->sp;

        if (inject_exc != ZY_OBJ_NULL && *ip != ZY_BC_YIELD_FROM) {
            zy_obj_t exc = inject_exc;
            inject_exc = ZY_OBJ_NULL;
            nlr_raise(zy_make_raise_obj(exc));
        }

        DISPATCH();

    entry_LOAD_CONST_STRING : {
        DECODE_QSTR;
        PUSH(ZY_OBJ_NEW_QSTR(qst));
        DISPATCH();
    }
    entry_LOAD_NAME : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_obj_t obj = zy_load_name(qst);
        PUSH(obj);
        DISPATCH();
    }
    entry_LOAD_GLOBAL : {
        const uint8_t *insn = ip - 1;
        DECODE_QSTR;
        zy_obj_t obj;
        if (!zy_load_global_cached(qst, &obj)) {
            code_state->ip = insn; // the cache cannot raise, the full lookup can
            obj = zy_load_global(qst);
        }
        PUSH(obj);
        DISPATCH();
    }
    // The member map of an instance and the method caches are read without raising (instance
    // members are keyed by interned names), so the address is recorded for the full lookups.
    entry_LOAD_ATTR : {
        const uint8_t *insn = ip - 1;
        DECODE_QSTR;
        zy_obj_t top = TOP();
        zy_obj_t obj = ZY_OBJ_NULL;
        if (zy_obj_is_obj(top) &&
            (ZY_OBJ_TO_PTR<zy_obj_base_t>(top)->type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE)) {
            vm_instance_head_t *inst = ZY_OBJ_TO_PTR<vm_instance_head_t>(top);
            zy_map_elem_t *elem =
                inst->members.alloc == 0
                    ? nullptr
                    : zy_map_lookup(&inst->members, ZY_OBJ_NEW_QSTR(qst), ZY_MAP_LOOKUP);
            if (elem != nullptr) {
                obj = elem->value;
            }
        }
        if (obj == ZY_OBJ_NULL) {
            code_state->ip = insn;
            obj = zy_load_attr(top, qst);
        }
        SET_TOP(obj);
        DISPATCH();
    }
    entry_LOAD_METHOD : {
        const uint8_t *insn = ip - 1;
        DECODE_QSTR;
        zy_obj_t obj = *sp;
        if (zy_obj_is_obj(obj) &&
            (ZY_OBJ_TO_PTR<zy_obj_base_t>(obj)->type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE)) {
            // A method of a Python class: from the instance-method cache, or found by the full
            // lookup, which is then remembered when it bound a plain function.
            const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(obj)->type;
            if (!zy_type_methods_are_cacheable(type) || zy_instance_method_attr_is_special(qst)) {
                code_state->ip = insn;
                zy_load_method(obj, qst, sp);
            } else if (!zy_load_instance_method_cached(obj, type, qst, sp)) {
                code_state->ip = insn;
                zy_load_method(obj, qst, sp);
                if (sp[1] == obj && zy_obj_is_exact_type(sp[0], &zy_type_fun_bc)) {
                    zy_instance_method_cache_fill(type, qst);
                }
            }
        } else if (!zy_load_method_cached(obj, qst, sp)) {
            code_state->ip = insn;
            zy_load_method(obj, qst, sp);
        }
        sp += 1;
        DISPATCH();
    }
    entry_LOAD_SUPER_METHOD : {
        VM_SAVE_IP();
        DECODE_QSTR;
        sp -= 1;
        zy_load_super_method(qst, sp - 1);
        DISPATCH();
    }
    entry_STORE_NAME : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_store_name(qst, POP());
        DISPATCH();
    }
    entry_STORE_GLOBAL : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_store_global(qst, POP());
        DISPATCH();
    }
    entry_STORE_ATTR : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_obj_t target = sp[0];
        if (sp[-1] != ZY_OBJ_NULL && zy_obj_is_obj(target)) {
            // An instance whose class has no special accessors, or whose classes are known to
            // hold neither the name nor __setattr__, stores straight into its member map,
            // exactly what the instance attribute handler would do for it. (A null value is
            // `del obj.attr`, which takes the general path.)
            const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(target)->type;
            if (zy_type_methods_are_cacheable(type) &&
                zy_instance_store_is_plain(target, type, qst)) {
                vm_instance_head_t *inst = ZY_OBJ_TO_PTR<vm_instance_head_t>(target);
                zy_map_lookup(&inst->members, ZY_OBJ_NEW_QSTR(qst), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)
                    ->value = sp[-1];
                sp -= 2;
                DISPATCH();
            }
        }
        zy_store_attr(target, qst, sp[-1]);
        sp -= 2;
        DISPATCH();
    }
    entry_DELETE_NAME : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_delete_name(qst);
        DISPATCH();
    }
    entry_DELETE_GLOBAL : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_delete_global(qst);
        DISPATCH();
    }
    entry_IMPORT_NAME : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_obj_t fromlist = POP();
        zy_obj_t module = zy_import_name(qst, fromlist, TOP());
        SET_TOP(module);
        DISPATCH();
    }
    entry_IMPORT_FROM : {
        VM_SAVE_IP();
        DECODE_QSTR;
        zy_obj_t obj = zy_import_from(TOP(), qst);
        PUSH(obj);
        DISPATCH();
    }
    entry_IMPORT_STAR : {
        VM_SAVE_IP();
        zy_import_all(POP());
        DISPATCH();
    }

    entry_MAKE_CLOSURE : {
        VM_SAVE_IP();
        DECODE_CHILD;
        size_t n_closed = *ip++;
        sp = sp - n_closed + 1;
        zy_obj_t obj = zy_make_closure_from_proto_fun(child, context, n_closed, sp);
        SET_TOP(obj);
        DISPATCH();
    }
    entry_MAKE_CLOSURE_DEFARGS : {
        VM_SAVE_IP();
        DECODE_CHILD;
        size_t n_closed = *ip++;
        sp = sp - n_closed - 1;
        zy_obj_t obj = zy_make_closure_from_proto_fun(child, context, 0x100 | n_closed, sp);
        SET_TOP(obj);
        DISPATCH();
    }
    entry_MAKE_FUNCTION : {
        VM_SAVE_IP();
        DECODE_CHILD;
        zy_obj_t obj = zy_make_function_from_proto_fun(child, context, nullptr);
        PUSH(obj);
        DISPATCH();
    }
    entry_MAKE_FUNCTION_DEFARGS : {
        VM_SAVE_IP();
        DECODE_CHILD;
        sp -= 1; // the two default containers are sp[0] (tuple) and sp[1] (dict)
        zy_obj_t obj = zy_make_function_from_proto_fun(child, context, sp);
        SET_TOP(obj);
        DISPATCH();
    }

    entry_LOAD_CONST_SMALL_INT : {
        zy_int_t v = zy_bc_decode_sint(&ip);
        PUSH(ZY_OBJ_NEW_SMALL_INT(v));
        DISPATCH();
    }
    entry_LOAD_CONST_SMALL_INT_MULTI : {
        PUSH(ZY_OBJ_NEW_SMALL_INT((zy_int_t)ip[-1] - ZY_BC_LOAD_CONST_SMALL_INT_MULTI_BASE));
        DISPATCH();
    }
    entry_LOAD_CONST_OBJ : {
        DECODE_OBJ;
        PUSH(obj);
        DISPATCH();
    }
    entry_LOAD_CONST_FALSE:
        PUSH(zy_const_false);
        DISPATCH();
    entry_LOAD_CONST_NONE:
        PUSH(zy_const_none);
        DISPATCH();
    entry_LOAD_CONST_TRUE:
        PUSH(zy_const_true);
        DISPATCH();
    entry_LOAD_NULL:
        PUSH(ZY_OBJ_NULL);
        DISPATCH();

    entry_LOAD_FAST_N : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_obj_t obj = fastn[-(ptrdiff_t)unum];
        if (obj == ZY_OBJ_NULL) {
            vm_raise_unbound_local();
        }
        PUSH(obj);
        DISPATCH();
    }
    entry_LOAD_FAST_MULTI : {
        zy_obj_t obj = fastn[-(ptrdiff_t)(ip[-1] - ZY_BC_LOAD_FAST_MULTI)];
        if (obj == ZY_OBJ_NULL) {
            VM_SAVE_IP();
            vm_raise_unbound_local();
        }
        PUSH(obj);
        DISPATCH();
    }
    entry_LOAD_DEREF : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_obj_t obj = zy_obj_cell_get(fastn[-(ptrdiff_t)unum]);
        if (obj == ZY_OBJ_NULL) {
            vm_raise_unbound_local();
        }
        PUSH(obj);
        DISPATCH();
    }
    entry_STORE_FAST_N : {
        DECODE_UINT;
        fastn[-(ptrdiff_t)unum] = POP();
        DISPATCH();
    }
    entry_STORE_FAST_MULTI:
        fastn[-(ptrdiff_t)(ip[-1] - ZY_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();
    entry_STORE_DEREF : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_obj_cell_set(fastn[-(ptrdiff_t)unum], POP());
        DISPATCH();
    }
    entry_DELETE_FAST : {
        VM_SAVE_IP();
        DECODE_UINT;
        if (fastn[-(ptrdiff_t)unum] == ZY_OBJ_NULL) {
            vm_raise_unbound_local();
        }
        fastn[-(ptrdiff_t)unum] = ZY_OBJ_NULL;
        DISPATCH();
    }
    entry_DELETE_DEREF : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_obj_t cell = fastn[-(ptrdiff_t)unum];
        if (zy_obj_cell_get(cell) == ZY_OBJ_NULL) {
            vm_raise_unbound_local();
        }
        zy_obj_cell_set(cell, ZY_OBJ_NULL);
        DISPATCH();
    }

    entry_BUILD_TUPLE : {
        VM_SAVE_IP();
        DECODE_UINT;
        sp = sp - unum + 1;
        SET_TOP(zy_obj_new_tuple(unum, sp));
        DISPATCH();
    }
    entry_BUILD_LIST : {
        VM_SAVE_IP();
        DECODE_UINT;
        sp = sp - unum + 1;
        SET_TOP(zy_obj_new_list(unum, sp));
        DISPATCH();
    }
    entry_BUILD_SET : {
        VM_SAVE_IP();
        DECODE_UINT;
        sp = sp - unum + 1;
        SET_TOP(zy_obj_new_set(unum, sp));
        DISPATCH();
    }
    entry_BUILD_MAP : {
        VM_SAVE_IP();
        DECODE_UINT;
        PUSH(zy_obj_new_dict(unum));
        DISPATCH();
    }
    entry_STORE_MAP : {
        VM_SAVE_IP();
        // dict (third) [key (top)] = value (second)
        sp -= 2;
        zy_obj_dict_store(sp[0], sp[2], sp[1]);
        DISPATCH();
    }
    entry_STORE_COMP : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_obj_t collection = sp[-(ptrdiff_t)(unum >> 2)];
        switch (unum & 3) {
        case 0:
            zy_obj_list_append(collection, sp[0]);
            sp -= 1;
            break;
        case 1:
            zy_obj_dict_store(collection, sp[0], sp[-1]);
            sp -= 2;
            break;
        default:
            zy_obj_set_store(collection, sp[0]);
            sp -= 1;
            break;
        }
        DISPATCH();
    }
    entry_BUILD_SLICE : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_obj_t step = zy_const_none;
        if (unum == 3) {
            step = POP();
        }
        zy_obj_t stop = POP();
        zy_obj_t start = TOP();
        // The object being subscripted sits just below the slice for both subscript forms.
        if ((*ip == ZY_BC_LOAD_SUBSCR || *ip == ZY_BC_STORE_SUBSCR) &&
            (zy_obj_get_type(sp[-1])->flags & ZY_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE)) {
            vm_stack_slice_t slice = {{&zy_type_slice}, start, stop, step};
            zy_obj_t slice_obj = ZY_OBJ_FROM_PTR(&slice);
            // The subscript is done here, so it is the instruction an error belongs to.
            code_state->ip = ip;
            if (*ip == ZY_BC_LOAD_SUBSCR) {
                sp -= 1;
                SET_TOP(zy_obj_subscr(TOP(), slice_obj, ZY_OBJ_SENTINEL));
            } else {
                zy_obj_subscr(sp[-1], slice_obj, sp[-2]);
                sp -= 3;
            }
            ip += 1;
            DISPATCH();
        }
        SET_TOP(zy_obj_new_slice(start, stop, step));
        DISPATCH();
    }

    entry_UNPACK_SEQUENCE : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_unpack_sequence(sp[0], unum, sp);
        sp = sp + unum - 1;
        DISPATCH();
    }
    entry_UNPACK_EX : {
        VM_SAVE_IP();
        DECODE_UINT;
        zy_unpack_ex(sp[0], unum, sp);
        sp += (unum & 0xff) + ((unum >> 8) & 0xff);
        DISPATCH();
    }

    entry_CALL_FUNCTION : {
        VM_SAVE_IP();
        DECODE_UINT;
        size_t n_pos = unum & 0xff, n_kw = (unum >> 8) & 0xff;
        sp -= n_pos + 2 * n_kw;
        SET_TOP(vm_call(*sp, n_pos, n_kw, sp + 1));
        DISPATCH();
    }
    entry_CALL_FUNCTION_VAR_KW : {
        VM_SAVE_IP();
        DECODE_UINT;
        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
        SET_TOP(zy_call_method_n_kw_var(false, unum, sp));
        DISPATCH();
    }
    entry_CALL_METHOD : {
        VM_SAVE_IP();
        DECODE_UINT;
        size_t n_pos = unum & 0xff, n_kw = (unum >> 8) & 0xff;
        sp -= n_pos + 2 * n_kw + 1;
        // The method pair: (function, self) or (callable, null); self becomes the first
        // argument, in place just below the others.
        size_t adjust = sp[1] == ZY_OBJ_NULL ? 0 : 1;
        SET_TOP(vm_call(sp[0], n_pos + adjust, n_kw, sp + 2 - adjust));
        DISPATCH_WITH_PENDING_CHECK();
    }
    entry_CALL_METHOD_VAR_KW : {
        VM_SAVE_IP();
        DECODE_UINT;
        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
        SET_TOP(zy_call_method_n_kw_var(true, unum, sp));
        DISPATCH();
    }

    // The jumps record their address only on the paths that can raise: a truth that needs a
    // call, and a pending exception.
    entry_JUMP : {
        const uint8_t *insn = ip - 1;
        DECODE_SLABEL;
        ip += slab;
        vm_pending_check_at(code_state, insn);
        DISPATCH();
    }
    entry_POP_JUMP_IF_TRUE : {
        const uint8_t *insn = ip - 1;
        DECODE_SLABEL;
        VM_JUMP_TRUTH(POP());
        if (truth) {
            ip += slab;
        }
        vm_pending_check_at(code_state, insn);
        DISPATCH();
    }
    entry_POP_JUMP_IF_FALSE : {
        const uint8_t *insn = ip - 1;
        DECODE_SLABEL;
        VM_JUMP_TRUTH(POP());
        if (!truth) {
            ip += slab;
        }
        vm_pending_check_at(code_state, insn);
        DISPATCH();
    }
    entry_JUMP_IF_TRUE_OR_POP : {
        const uint8_t *insn = ip - 1;
        DECODE_ULABEL;
        VM_JUMP_TRUTH(TOP());
        if (truth) {
            ip += uoffset;
        } else {
            sp -= 1;
        }
        vm_pending_check_at(code_state, insn);
        DISPATCH();
    }
    entry_JUMP_IF_FALSE_OR_POP : {
        const uint8_t *insn = ip - 1;
        DECODE_ULABEL;
        VM_JUMP_TRUTH(TOP());
        if (!truth) {
            ip += uoffset;
        } else {
            sp -= 1;
        }
        vm_pending_check_at(code_state, insn);
        DISPATCH();
    }

    entry_SETUP_WITH : {
        VM_SAVE_IP();
        // The context manager at the top becomes (__exit__, self); __enter__'s result goes
        // above the block.
        zy_obj_t obj = TOP();
        zy_load_method(obj, ZY_QSTR___exit__, sp);
        zy_load_method(obj, ZY_QSTR___enter__, sp + 2);
        zy_obj_t ret = zy_call_method_n_kw(0, 0, sp + 2);
        sp += 1;
        PUSH_EXC_BLOCK(true);
        PUSH(ret);
        DISPATCH();
    }
    entry_SETUP_EXCEPT:
        VM_SAVE_IP();
        PUSH_EXC_BLOCK(false);
        DISPATCH();
    entry_SETUP_FINALLY:
        VM_SAVE_IP();
        PUSH_EXC_BLOCK(true);
        DISPATCH();

    entry_WITH_CLEANUP : {
        VM_SAVE_IP();
        // Stack: __exit__, self, then the status on top: None (normal exit), a small int (a
        // return or unwind passing through, with its other word below it) or an exception.
        zy_obj_t status = TOP();
        if (status == zy_const_none) {
            zy_obj_t args[5] = {sp[-2], sp[-1], zy_const_none, zy_const_none, zy_const_none};
            zy_call_method_n_kw(3, 0, args);
            sp -= 2;
            SET_TOP(zy_const_none);
        } else if (zy_obj_is_small_int(status)) {
            zy_obj_t args[5] = {sp[-3], sp[-2], zy_const_none, zy_const_none, zy_const_none};
            zy_call_method_n_kw(3, 0, args);
            // Move (return value, -1) or (destination, count) down over the method slots.
            sp[-3] = sp[-1];
            sp[-2] = sp[0];
            sp -= 2;
        } else {
            zy_obj_t args[5] = {sp[-2], sp[-1], ZY_OBJ_FROM_PTR(zy_obj_get_type(status)), status,
                                zy_const_none};
            zy_obj_t ret = zy_call_method_n_kw(3, 0, args);
            sp -= 2;
            SET_TOP(zy_obj_is_true(ret) ? zy_const_none : status);
        }
        DISPATCH();
    }

    entry_END_FINALLY : {
        VM_SAVE_IP();
        zy_assert(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        zy_obj_t status = TOP();
        if (status == zy_const_none) {
            sp -= 1;
            DISPATCH();
        }
        if (zy_obj_is_small_int(status)) {
            sp -= 1;
            zy_int_t cause = ZY_OBJ_SMALL_INT_VALUE(status);
            if (cause < 0) {
                goto unwind_return;
            }
            PUSH((zy_obj_t)cause);
            goto unwind_jump;
        }
        zy_assert(zy_obj_is_exception_instance(status));
        nlr_raise(status);
    }

    entry_POP_EXCEPT_JUMP : {
        VM_SAVE_IP();
        DECODE_ULABEL;
        zy_assert(exc_sp >= exc_stack);
        exc_sp = exc_sp - 1;
        ip += uoffset;
        DISPATCH_WITH_PENDING_CHECK();
    }

    entry_UNWIND_JUMP : {
        VM_SAVE_IP();
        DECODE_SLABEL;
        size_t unwind = *ip++;
        PUSH((zy_obj_t)(uintptr_t)(ip + slab));
        PUSH((zy_obj_t)unwind);
        goto unwind_jump;
    }
    unwind_jump : {
        // Stack: destination, then the raw unwind count (low 7 bits: blocks to leave; bit 7:
        // drop a `for` iterator at the end).
        size_t unwind = (size_t)POP();
        while ((unwind & 0x7f) > 0) {
            unwind -= 1;
            zy_exc_stack_t *e = exc_sp;
            zy_assert(e >= exc_stack);
            if (exc_is_finally(e)) {
                if (e->handler >= ip) {
                    // Run the finally code (or the with cleanup) as a continuation; its
                    // END_FINALLY finds the sentinel and resumes this unwind.
                    PUSH(ZY_OBJ_NEW_SMALL_INT((zy_int_t)unwind));
                    ip = e->handler;
                    DISPATCH();
                }
                // Leaving a finally block that is running: drop what it was finishing (an
                // unwind or return in progress, or None, or an exception).
                zy_obj_t dest = POP();
                sp -= zy_obj_is_small_int(TOP()) ? 2 : 1;
                PUSH(dest);
            }
            exc_sp = e - 1;
        }
        ip = reinterpret_cast<const uint8_t *>(POP());
        if (unwind & 0x80) {
            sp -= VM_ITER_NSLOTS;
        }
        DISPATCH_WITH_PENDING_CHECK();
    }

    entry_GET_ITER:
        VM_SAVE_IP();
        SET_TOP(zy_getiter(TOP(), nullptr));
        DISPATCH();
    entry_GET_ITER_STACK : {
        VM_SAVE_IP();
        zy_obj_t obj = TOP();
        zy_obj_iter_buf_t *iter_buf = reinterpret_cast<zy_obj_iter_buf_t *>(sp);
        sp += VM_ITER_NSLOTS - 1;
        zy_obj_t iter = zy_getiter(obj, iter_buf);
        if (iter != ZY_OBJ_FROM_PTR(iter_buf)) {
            sp[-3] = ZY_OBJ_NULL;
            sp[-2] = iter;
        }
        DISPATCH();
    }
    entry_FOR_ITER : {
        VM_SAVE_IP();
        DECODE_ULABEL;
        code_state->sp = sp;
        zy_obj_t iter = sp[-3] == ZY_OBJ_NULL ? sp[-2] : ZY_OBJ_FROM_PTR(&sp[-3]);
        zy_obj_t value;
        if (zy_obj_is_exact_type(iter, &zy_type_gen_instance)) {
            // A generator is resumed directly, with the same outcome as its iternext slot: a
            // return ends the loop (its value left in stop_iteration_arg), an exception
            // propagates.
            zy_obj_t ret;
            ZY_STATE_VM(stop_iteration_arg) = ZY_OBJ_NULL;
            switch (zy_obj_gen_resume_next(iter, &ret)) {
            case ZY_VM_RETURN_YIELD:
                value = ret;
                break;
            case ZY_VM_RETURN_NORMAL:
                ZY_STATE_VM(stop_iteration_arg) = ret == zy_const_none ? ZY_OBJ_NULL : ret;
                value = ZY_OBJ_STOP_ITERATION;
                break;
            case ZY_VM_RETURN_EXCEPTION:
            default:
                nlr_raise(ret);
            }
        } else {
            value = zy_iternext_allow_raise(iter);
        }
        if (value == ZY_OBJ_STOP_ITERATION) {
            sp -= VM_ITER_NSLOTS;
            ip += uoffset;
        } else {
            PUSH(value);
        }
        DISPATCH();
    }

    // The subscripts and operators record their address only when they leave the fast paths,
    // which cannot raise.
    entry_LOAD_SUBSCR : {
        zy_obj_t index = POP();
        zy_obj_t *slot = vm_seq_item_slot(TOP(), index, false);
        if (slot != nullptr) {
            SET_TOP(*slot);
        } else {
            VM_SAVE_IP();
            SET_TOP(zy_obj_subscr(TOP(), index, ZY_OBJ_SENTINEL));
        }
        DISPATCH();
    }
    entry_STORE_SUBSCR : {
        // value (third), object (second), index (top); a null value deletes.
        sp -= 3;
        zy_obj_t *slot = sp[1] == ZY_OBJ_NULL ? nullptr : vm_seq_item_slot(sp[2], sp[3], true);
        if (slot != nullptr) {
            *slot = sp[1];
        } else {
            VM_SAVE_IP();
            zy_obj_subscr(sp[2], sp[3], sp[1]);
        }
        DISPATCH();
    }

    entry_DUP_TOP : {
        zy_obj_t top = TOP();
        PUSH(top);
        DISPATCH();
    }
    entry_DUP_TOP_TWO:
        sp += 2;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        DISPATCH();
    entry_POP_TOP:
        sp -= 1;
        DISPATCH();
    entry_ROT_TWO : {
        zy_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = top;
        DISPATCH();
    }
    entry_ROT_THREE : {
        zy_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

    entry_LOAD_BUILD_CLASS : {
        VM_SAVE_IP();
        zy_obj_t obj = zy_load_build_class();
        PUSH(obj);
        DISPATCH();
    }

    entry_UNARY_OP_MULTI : {
        // not, and +, - and ~ of a small int (as zy_unary_op gives them), without the call.
        unsigned uop = ip[-1] - ZY_BC_UNARY_OP_MULTI;
        zy_obj_t top = TOP();
        bool truth;
        if (uop == ZY_UNARY_OP_NOT && vm_truth_known(top, &truth)) {
            SET_TOP(zy_obj_new_bool(!truth));
        } else if (uop == ZY_UNARY_OP_NOT) {
            VM_SAVE_IP();
            SET_TOP(zy_obj_new_bool(!zy_obj_is_true(top)));
        } else if (zy_obj_is_small_int(top) && uop == ZY_UNARY_OP_NEGATIVE &&
                   top != ZY_OBJ_NEW_SMALL_INT(ZY_SMALL_INT_MIN)) {
            SET_TOP(ZY_OBJ_NEW_SMALL_INT(-ZY_OBJ_SMALL_INT_VALUE(top)));
        } else if (zy_obj_is_small_int(top) && uop == ZY_UNARY_OP_INVERT) {
            SET_TOP(ZY_OBJ_NEW_SMALL_INT(~ZY_OBJ_SMALL_INT_VALUE(top)));
        } else {
            VM_SAVE_IP();
            SET_TOP(zy_unary_op((zy_unary_op_t)uop, top));
        }
        DISPATCH();
    }
    entry_BINARY_OP_MULTI : {
        zy_obj_t rhs = POP();
        unsigned op = ip[-1] - ZY_BC_BINARY_OP_MULTI;
        zy_obj_t r = vm_small_int_binary_op(op, TOP(), rhs);
        if (r != ZY_OBJ_NULL) {
            SET_TOP(r);
            DISPATCH();
        }
        VM_SAVE_IP();
        if (TOP() & rhs & 1) {
            // Two small ints the loop does not finish (overflow, division, shifts, powers):
            // neither the float nor the container path applies.
            r = zy_binary_op((zy_binary_op_t)op, TOP(), rhs);
        } else {
            r = vm_float_binary_op(op, TOP(), rhs);
            if (r == ZY_OBJ_NULL) {
                r = vm_contains_op(op, TOP(), rhs);
                if (r == ZY_OBJ_NULL) {
                    r = vm_word_compare_op(op, TOP(), rhs);
                    if (r == ZY_OBJ_NULL) {
                        r = zy_binary_op((zy_binary_op_t)op, TOP(), rhs);
                    }
                }
            }
        }
        SET_TOP(r);
        DISPATCH();
    }

    entry_RETURN_VALUE:
    unwind_return : {
        // Run every finally block not yet entered on the way out, innermost first; each one
        // comes back here through its END_FINALLY (sentinel -1).
        while (exc_sp >= exc_stack) {
            zy_exc_stack_t *e = exc_sp;
            if (exc_is_finally(e) && e->handler >= ip) {
                // The return value moves down to just above the block's level, which drops
                // any `for` iterators between.
                zy_obj_t *finally_sp = exc_val_sp(e);
                finally_sp[1] = sp[0];
                sp = &finally_sp[1];
                PUSH(ZY_OBJ_NEW_SMALL_INT(-1));
                ip = e->handler;
                DISPATCH();
            }
            exc_sp = e - 1;
        }
        nlr_pop();
        code_state->sp = sp;
        code_state->exc_sp_idx = 0;
        background_callback_run_all();
        return ZY_VM_RETURN_NORMAL;
    }

    entry_RAISE_LAST : {
        VM_SAVE_IP();
        zy_obj_t obj = vm_active_exception(exc_sp, exc_stack);
        if (obj == ZY_OBJ_NULL) {
            // A new exception: unlike a re-raise it needs its own traceback entry.
            obj = zy_obj_new_exception_msg(&zy_type_RuntimeError,
                                           ZY_MSG(vm_no_active_exception_to_reraise));
            vm_add_traceback(code_state, obj);
        }
        nlr_raise(obj);
    }
    entry_RAISE_OBJ : {
        VM_SAVE_IP();
        zy_obj_t obj = zy_make_raise_obj(TOP());
        vm_set_context(obj, vm_active_exception(exc_sp, exc_stack));
        nlr_raise(obj);
    }
    entry_RAISE_FROM : {
        VM_SAVE_IP();
        zy_obj_t cause = POP();
        zy_obj_t obj = zy_make_raise_obj(TOP());
        vm_set_context(obj, vm_active_exception(exc_sp, exc_stack));
        vm_set_cause(obj, cause);
        nlr_raise(obj);
    }

    entry_YIELD_VALUE:
        nlr_pop();
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        return ZY_VM_RETURN_YIELD;

    entry_YIELD_FROM : {
        VM_SAVE_IP();
        zy_obj_t send_value = POP();
        zy_obj_t throw_value = inject_exc;
        inject_exc = ZY_OBJ_NULL;
        // Saved so that a StopIteration raised by the delegate finds the iterator at the top.
        code_state->sp = sp;
        zy_obj_t ret_value;
        zy_vm_return_kind_t kind = throw_value != ZY_OBJ_NULL
                                       ? zy_resume(TOP(), ZY_OBJ_NULL, throw_value, &ret_value)
                                       : zy_resume(TOP(), send_value, ZY_OBJ_NULL, &ret_value);
        if (kind == ZY_VM_RETURN_YIELD) {
            // Resume at this YIELD_FROM (code_state->ip still holds it): the value sent next
            // replaces the yielded one and is forwarded to the delegate.
            nlr_pop();
            PUSH(ret_value);
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
            return ZY_VM_RETURN_YIELD;
        }
        if (kind == ZY_VM_RETURN_NORMAL) {
            SET_TOP(ret_value);
            // close() must finish the generator even when the delegate swallowed the exit.
            if (throw_value != ZY_OBJ_NULL &&
                zy_obj_exception_match(throw_value, &zy_type_GeneratorExit)) {
                nlr_raise(zy_make_raise_obj(throw_value));
            }
            DISPATCH();
        }
        zy_assert(!zy_obj_exception_match(ret_value, &zy_type_StopIteration));
        nlr_raise(ret_value);
    }

    entry_default : {
        nlr_pop();
        code_state->state[0] = zy_obj_new_exception_msg_varg(
            &zy_type_NotImplementedError, ZY_MSG(vm_opcode_not_implemented_d), (int)ip[-1]);
        return ZY_VM_RETURN_EXCEPTION;
    }
    } else {
        // An exception left the instruction at code_state->ip; the handler is unlinked.
        zy_code_state_t *const code_state = code_state_saved;
        zy_exc_stack_t *const exc_stack = zy_code_state_exc_stack(code_state);
        zy_obj_t exc = ZY_OBJ_FROM_PTR(nlr.ret_val);
        const uint8_t *ip = code_state->ip;

        if (zy_obj_is_exception_instance(exc) &&
            zy_obj_exception_match(exc, &zy_type_StopIteration)) {
            if (*ip == ZY_BC_FOR_ITER) {
                // The loop ends: drop the iterator and continue at the loop's exit.
                const uint8_t *p = ip + 1;
                zy_int_t uoffset = zy_bc_decode_jump(&p, false);
                code_state->ip = p + uoffset;
                code_state->sp -= VM_ITER_NSLOTS;
                goto outer_dispatch_loop;
            }
            if (*ip == ZY_BC_YIELD_FROM) {
                // The delegate finished: its value is the value of the expression.
                *code_state->sp = zy_obj_exception_get_value(exc);
                code_state->ip = ip + 1;
                goto outer_dispatch_loop;
            }
        }

        // Re-raises keep the traceback they already have.
        if (*ip != ZY_BC_END_FINALLY && *ip != ZY_BC_RAISE_LAST) {
            vm_add_traceback(code_state, exc);
        }

        // Blocks whose handler is at or before this instruction are already running.
        zy_exc_stack_t *e = exc_sp;
        while (e >= exc_stack && e->handler <= ip) {
            --e;
        }
        exc_sp = e;
        if (e < exc_stack) {
            code_state->state[0] = exc;
            code_state->exc_sp_idx = 0;
            return ZY_VM_RETURN_EXCEPTION;
        }

        // e has not been entered yet; the exception handled further out, if any, becomes the
        // new exception's context.
        vm_set_context(exc, vm_active_exception(e - 1, exc_stack));
        e->prev_exc = exc;
        zy_obj_t *sp = exc_val_sp(e);
        *++sp = exc;
        code_state->ip = e->handler;
        code_state->sp = sp;
        goto outer_dispatch_loop;
    }

#undef PUSH
#undef POP
#undef TOP
#undef SET_TOP
#undef DECODE_UINT
#undef DECODE_QSTR
#undef DECODE_OBJ
#undef DECODE_CHILD
#undef DECODE_SLABEL
#undef DECODE_ULABEL
#undef DISPATCH
#undef VM_SAVE_IP
#undef DISPATCH_WITH_PENDING_CHECK
#undef PUSH_EXC_BLOCK
#undef VM_JUMP_TRUTH
#undef VM_ASSERT_EXC_ROOM
}
