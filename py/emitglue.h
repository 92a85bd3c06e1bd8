#pragma once
// Raw code objects, which tie the compiled functions of a module together (each holds one
// function's bytecode and the raw codes of the functions defined inside it), and the helpers
// that turn them into function objects at run time.
//
// Design note. A raw code is created RESERVED when the compiler creates its scope and becomes
// BYTECODE when the emitter (or the precompiled-file loader) assigns its code. It starts with
// two zero bytes so that code holding a "proto function" pointer can tell a raw code from bare
// bytecode, whose first byte (the signature) is never followed by a zero kind byte pair.

#include "py/obj.h"

struct zy_module_context_t;

enum zy_raw_code_kind_t : uint8_t {
    ZY_CODE_UNUSED = 0,
    ZY_CODE_RESERVED = 1,
    ZY_CODE_BYTECODE = 2,
    // 3..5 are machine-code kinds; this system never produces them.
};

struct zy_raw_code_t {
    uint8_t proto_fun_indicator[2]; // both 0
    uint8_t kind;                   // zy_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;  // prelude, code info, cell list, bytecode
    zy_raw_code_t **children; // child table, in MAKE_FUNCTION / MAKE_CLOSURE index order
    // Kept for writing precompiled files and for disassembly.
    uint32_t fun_data_len;
    uint16_t n_children;
    // Leading parameters the code uses as cells, so that it must be made as a closure over at
    // least this many; found by the verifier for code from a file (0 otherwise).
    uint16_t n_cells_needed;
};

// A new raw code of kind RESERVED (heap allocated; MemoryError on failure).
zy_raw_code_t *zy_emit_glue_new_raw_code();
// Makes rc a BYTECODE raw code: is_generator from ZY_SCOPE_FLAG_GENERATOR and is_async from
// ZY_SCOPE_FLAG_ASYNC of scope_flags.
void zy_emit_glue_assign_bytecode(zy_raw_code_t *rc, const uint8_t *code, size_t len,
                                  zy_raw_code_t **children, size_t n_children,
                                  uint16_t scope_flags);

// A function object for rc in the module context. def_args is null or points at two words: a
// tuple of positional defaults or null, and a dictionary of keyword-only defaults or null.
// Generators and coroutines get their wrapper types.
ZY_NOINLINE zy_obj_t zy_make_function_from_proto_fun(const zy_raw_code_t *rc,
                                                     const zy_module_context_t *context,
                                                     const zy_obj_t *def_args);
// As above, wrapped in a closure over cells. Bit 8 of n_closed_over says that args starts with
// the two default containers; the low 8 bits are the number of cells that follow.
ZY_NOINLINE zy_obj_t zy_make_closure_from_proto_fun(const zy_raw_code_t *rc,
                                                    const zy_module_context_t *context,
                                                    size_t n_closed_over, const zy_obj_t *args);
