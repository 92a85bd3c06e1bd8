#pragma once
// Frames and the bytecode interpreter: the record one activation of a bytecode function runs
// in, the interpreter entry that runs it, argument binding, cells and generators.
//
// Design note. A frame is a fixed 20-byte header followed by n_state value slots and then
// n_exc_stack exception-stack entries of three words. Local slot i is state[n_state - 1 - i]
// (locals grow down from the top), the value stack grows up from state[0] (empty: sp =
// &state[0] - 1), and the emitter's stack size guarantees the two never meet. An ordinary call
// takes its frame from the Python stack and gives it back in strict reverse order; a generator
// keeps its frame inside the generator object on the heap, so it survives between resumptions.
// Frames hold only words, so a non-local exit may abandon one at any point.

#include <type_traits>

#include "py/obj.h"
#include "py/runtime.h"
#include "py/zystate.h"

struct zy_obj_fun_bc_t;

// The machine-stack guard of zy_cstack_check, inlined for the paths that run on every call and
// every generator resumption. Same rule: the bytes used between the recorded stack top and a
// local of this frame must stay under the limit, and a limit of 0 means no guard is set up.
inline void zy_cstack_check_inline() {
    volatile int here = 0;
    size_t used = (size_t)(ZY_STATE_THREAD(stack_top) - (uint8_t *)&here);
    size_t limit = ZY_STATE_THREAD(stack_limit);
    if (__builtin_expect(limit != 0 && used >= limit, 0)) {
        zy_raise_recursion_depth();
    }
}

// What zy_execute_bytecode (and every resume) reports.
#ifndef ZY_VM_RETURN_KIND_DEFINED
#define ZY_VM_RETURN_KIND_DEFINED 1
enum zy_vm_return_kind_t {
    ZY_VM_RETURN_NORMAL = 0,    // the return value is at *sp
    ZY_VM_RETURN_YIELD = 1,     // the yielded value is at *sp; ip, sp, exc_sp_idx saved
    ZY_VM_RETURN_EXCEPTION = 2, // the exception is in state[0]
};
#endif

// One exception-stack entry. val_sp carries a tag in bit 1: set for a finally-type block
// (SETUP_FINALLY, SETUP_WITH). prev_exc is the exception this block is handling, null until an
// exception enters it.
struct zy_exc_stack_t {
    const uint8_t *handler;
    zy_obj_t *val_sp;
    zy_obj_t prev_exc;
};
static_assert(sizeof(zy_exc_stack_t) == 3 * sizeof(zy_obj_t));

struct zy_code_state_t {
    const zy_obj_fun_bc_t *fun_bc;
    const uint8_t *ip; // null marks a finished generator
    zy_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx; // depth of the exception stack, 0 = empty
    zy_obj_dict_t *old_globals;
    zy_obj_t state[]; // n_state slots, then the exception stack
};
static_assert(offsetof(zy_code_state_t, state) == 20);
static_assert(std::is_trivially_destructible_v<zy_code_state_t>);

// Bytes of a frame with n_state slots and n_exc_stack exception entries.
inline constexpr size_t zy_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(zy_code_state_t) + n_state * sizeof(zy_obj_t) +
           n_exc_stack * sizeof(zy_exc_stack_t);
}
inline zy_exc_stack_t *zy_code_state_exc_stack(zy_code_state_t *code_state) {
    return reinterpret_cast<zy_exc_stack_t *>(code_state->state + code_state->n_state);
}

// Runs the frame until it returns, yields or lets an exception escape. inject_exc, when not
// null, is raised at the resumption point (or passed on by a YIELD_FROM there).
zy_vm_return_kind_t zy_execute_bytecode(zy_code_state_t *code_state, zy_obj_t inject_exc);

// Binds n_args positionals and n_kw (interned name, value) pairs from args into the frame,
// whose fun_bc and n_state are set; every binding error is a TypeError raised before any code
// of the function runs. Leaves ip at the first instruction.
void zy_setup_code_state(zy_code_state_t *code_state, size_t n_args, size_t n_kw,
                         const zy_obj_t *args);

// The call and attribute slots of bytecode functions (__name__ and __globals__ are the only
// attributes); the generator and coroutine wrappers share the attribute slot.
zy_obj_t zy_obj_fun_bc_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args);
void zy_obj_fun_bc_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest);

// Call slots of the generator and coroutine wrappers (a new instance with the arguments bound)
// and of closures (the cells prepended to the arguments); closures forward attribute loads.
zy_obj_t zy_obj_gen_wrap_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args);
zy_obj_t zy_obj_coro_wrap_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args);
zy_obj_t zy_obj_closure_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args);
void zy_obj_closure_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest);

// Calls meth with self prepended to the arguments.
zy_obj_t zy_call_method_self_n_kw(zy_obj_t meth, zy_obj_t self, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args);

// ---- cells ----

struct zy_obj_cell_t {
    zy_obj_base_t base;
    zy_obj_t obj; // null when unbound
};
extern const zy_obj_type_t zy_type_cell;
zy_obj_t zy_obj_new_cell(zy_obj_t obj);
inline zy_obj_t zy_obj_cell_get(zy_obj_t cell) {
    return ZY_OBJ_TO_PTR<zy_obj_cell_t>(cell)->obj;
}
inline void zy_obj_cell_set(zy_obj_t cell, zy_obj_t obj) {
    ZY_OBJ_TO_PTR<zy_obj_cell_t>(cell)->obj = obj;
}

// ---- bound methods ----

struct zy_obj_bound_meth_t {
    zy_obj_base_t base;
    zy_obj_t meth;
    zy_obj_t self;
};
extern const zy_obj_type_t zy_type_bound_meth;

// ---- generators and coroutines ----

// pend_exc: None when idle, null while running, an exception scheduled by pend_throw.
struct zy_obj_gen_instance_t {
    zy_obj_base_t base;
    zy_obj_t pend_exc;
    zy_code_state_t code_state; // a whole frame, its slots and exception stack follow
};
extern const zy_obj_type_t zy_type_gen_instance;
extern const zy_obj_type_t zy_type_coro_instance;

// Resumes gen with send_value (stored where the last yield left its value) or throws
// throw_value into it; *ret receives the yielded value, the return value or the exception.
zy_vm_return_kind_t zy_obj_gen_resume(zy_obj_t gen, zy_obj_t send_value, zy_obj_t throw_value,
                                      zy_obj_t *ret);
// zy_obj_gen_resume(gen, None, null, ret) for the next value of an iteration; gen is a
// generator or coroutine instance.
zy_vm_return_kind_t zy_obj_gen_resume_next(zy_obj_t gen, zy_obj_t *ret);
