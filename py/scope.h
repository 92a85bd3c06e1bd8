#pragma once
// Scopes of one compilation: one record per module, class, function, lambda and comprehension,
// each with the identifiers it knows and how every one of them is reached at run time.
//
// Design note. All scopes of a compilation sit in one list (creation order, headed by the
// module), so an enclosing scope always comes before the scopes nested in it. The scope pass
// classifies every name (global, local, cell, free); slot numbering runs once after that pass
// and is then fixed for the code-generating passes. Identifier records live in a small growable
// array searched linearly: scopes rarely hold more than a few dozen names.

#include <type_traits>

#include "py/obj.h"
#include "py/parse.h"

struct zy_raw_code_t;

// Initial capacity and growth step of a scope's identifier array.

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
#define SCOPE_IS_FUNC_LIKE(k) ((k) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(k) ((k) >= SCOPE_LIST_COMP && (k) <= SCOPE_GEN_EXPR)

// Scope flags; the low five bits are the ones the bytecode signature carries.
enum : uint16_t {
    ZY_SCOPE_FLAG_GENERATOR = 0x01,
    ZY_SCOPE_FLAG_VARKEYWORDS = 0x02,
    ZY_SCOPE_FLAG_VARARGS = 0x04,
    ZY_SCOPE_FLAG_DEFKWARGS = 0x08,
    ZY_SCOPE_FLAG_ASYNC = 0x10,
    ZY_SCOPE_FLAG_ALL_SIG = 0x1f,
};

enum : uint16_t {
    ZY_EMIT_OPT_NONE = 0,
    ZY_EMIT_OPT_BYTECODE = 1,
};

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,          // read but never bound here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2, // bound in a module or class scope
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,          // declared global
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5, // a local that an inner scope captures
    ID_INFO_KIND_FREE = 6, // captured from an enclosing scope
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num; // slot index once slots are computed
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;
    zy_parse_node_t pn;
    zy_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};
static_assert(std::is_trivially_destructible_v<scope_t>);

// A new scope for the construct pn (its name is taken from the node) with a reserved raw code.
scope_t *scope_new(scope_kind_t kind, zy_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);
// The record of qst in this scope only, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The existing record unchanged, or a new one of the given kind (flags 0, slot 0).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind);
// The record of qst in the outermost (module) scope, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Called for a name still implicitly global after a scope's first pass: when an enclosing
// function-like scope binds it, it becomes free here (and in every scope between) and a cell
// in the binding scope.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
// Slot numbers for every record of the scope (after the scope pass): parameters first with
// *args and **kwargs last, then the other locals and cells, all shifted up behind the free
// variables, which come first in the order of the parent's cell and free records.
void scope_compute_slots(scope_t *scope);
