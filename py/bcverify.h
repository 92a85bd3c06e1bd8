#pragma once
// The bytecode verifier: before code read from a precompiled file can run, it proves that the
// interpreter loop running that code stays inside the frame, the module's tables and the
// objects the code is given. Code made by the compiler of this system always passes.
//
// Design note. Each raw code is checked once its children have been, in three steps:
// 1. The prelude: signature, size fields, name indexes, cell list and line table lie inside
//    fun_data; the parameters and cells fit the frame.
// 2. A scan of the instructions: every byte belongs to a known instruction whose operand ends
//    inside the code, and every string, constant, child and local index is in range.
// 3. An abstract run over every path. Each stack word has a kind (an object, an object or
//    null, null, a word of a `for` iterator group, a finally status, an unwind destination,
//    ...) and the exception-handler blocks are tracked with their handlers and stack levels.
//    Every instruction checks the kinds of the words it uses, keeps the stack between empty
//    and the depth the prelude leaves beside the locals, and pops only blocks that exist;
//    every jump lands on an instruction. Finally and with handlers are followed for each way
//    in (an exception, a return, each suspended unwind), the same way the interpreter runs
//    them. Paths that meet are joined kind by kind when their shapes agree and kept apart
//    otherwise (at most ZY_BC_VERIFY_MAX_SHAPES shapes at one instruction); stacks are shared
//    persistent lists, so each instruction costs a bounded amount of work and the whole check
//    is linear in the code size.
//
// One assumption is made about the program: an exception instance matches the value of the
// global name `BaseException` (the asynchronous `with` exit sequence tests its status that way).

#include "py/compile.h"
#include "py/emitglue.h"

// Shapes (distinct abstract states) kept at one instruction before the code is refused.
#define ZY_BC_VERIFY_MAX_SHAPES (32)

enum zy_bc_verify_result_t : uint8_t {
    ZY_BC_VERIFY_OK,
    ZY_BC_VERIFY_BAD_PRELUDE,   // signature, sizes, names or cells outside fun_data or the frame
    ZY_BC_VERIFY_BAD_OPCODE,    // a byte that is no opcode
    ZY_BC_VERIFY_TRUNCATED,     // an instruction that runs past the end of the code
    ZY_BC_VERIFY_BAD_OPERAND,   // an index or count out of range
    ZY_BC_VERIFY_BAD_JUMP,      // a target outside the code or inside an instruction
    ZY_BC_VERIFY_FALLS_OFF,     // execution can run past the last instruction
    ZY_BC_VERIFY_UNDERFLOW,     // a value taken from an empty stack
    ZY_BC_VERIFY_OVERFLOW,      // the stack deeper than the prelude allows
    ZY_BC_VERIFY_BAD_VALUE,     // a stack word of the wrong kind for its use
    ZY_BC_VERIFY_BAD_BLOCK,     // handler blocks popped when there are none, too deep, or
                                // their stack levels not kept
    ZY_BC_VERIFY_BAD_CELL,      // a cell operation on a slot that holds no cell, or the reverse
    ZY_BC_VERIFY_BAD_CHILD,     // a function made in a way its code does not allow
    ZY_BC_VERIFY_NOT_GENERATOR, // a yield in code that is not a generator's
    ZY_BC_VERIFY_TOO_COMPLEX,   // more distinct paths than the verifier follows
};

// Checks one raw code of a module whose tables are consts (n_qstr strings, n_obj objects), and
// records in rc->n_cells_needed how many closed-over cells the code expects. Returns the first
// fault found; raises only MemoryError.
// *fault_at, if given, is set to the code offset (from the first instruction) where the fault
// was found, or to SIZE_MAX for a fault of the prelude or of the whole code.
zy_bc_verify_result_t zy_bc_verify_check(zy_raw_code_t *rc, const zy_module_constants_t *consts,
                                         size_t n_qstr, size_t n_obj, size_t *fault_at = nullptr);
// A short name of a result ("bad jump", ...).
const char *zy_bc_verify_result_name(zy_bc_verify_result_t r);
// The same, raising the incompatible-file ValueError for a fault.
void zy_bc_verify(zy_raw_code_t *rc, const zy_module_constants_t *consts, size_t n_qstr,
                  size_t n_obj);
