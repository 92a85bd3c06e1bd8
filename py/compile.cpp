// The compiler driver: scopes and their passes, identifier classification, function, lambda
// and class definitions, decorators, global/nonlocal declarations, the module constant tables
// and the error path. Statements are in compile_stmt.cpp, expressions in compile_expr.cpp.

#include "py/compile.h"

#include "py/compile_impl.h"
#include "py/emitglue.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// The module object's type belongs to the module layer; until it is linked in, module contexts
// made here carry a null type (nothing prints or looks up attributes on them before then).
extern const zy_obj_type_t zy_type_module;

// ---- errors ----

void compile_error_set_line(compiler_t *comp, zy_parse_node_t pn) {
    if (comp->compile_error_line == 0 && ZY_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = ((zy_parse_node_struct_t *)pn)->source_line;
    }
}

void compile_syntax_error(compiler_t *comp, zy_parse_node_t pn, const compressed_string *msg) {
    // Keeps the first error and drops later ones. The function returns normally, so callers must
    // return themselves or be able to go on until a loop tests compile_error.
    if (comp->compile_error == ZY_OBJ_NULL) {
        comp->compile_error = zy_obj_new_exception_msg(&zy_type_SyntaxError, msg);
        compile_error_set_line(comp, pn);
    }
}

// ---- scopes ----

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, zy_parse_node_t pn,
                            uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    // The parent is the scope being compiled at this moment. It is null for the module scope,
    // because the driver starts from a zeroed compiler state.
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        // Appends at the tail: compile_passes walks this list while it grows, so a scope added
        // here is still reached by the same walk, after its parent.
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// ---- identifiers ----

// A binding in this scope: an unknown name is added; an implicit global becomes an assigned
// global in module and class scopes and a local in function-like ones.
static id_info_t *get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    // The entry may come from an earlier read: in a function with `print(x)` and then `x = 1`, the
    // read adds x as an implicit global and the store turns it into a local for the whole body.
    // Kinds already settled, such as an explicit global or a free variable, are left alone.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = SCOPE_IS_FUNC_LIKE(scope->kind) ? ID_INFO_KIND_LOCAL
                                                   : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

enum id_op_t { ID_OP_LOAD, ID_OP_STORE, ID_OP_DELETE };

// Emits the access for a name in the passes after the scope pass. The kind settled by then selects
// global or local code, and op selects load, store or delete.
static void compile_id_op(compiler_t *comp, qstr qst, id_op_t op) {
    id_info_t *id = scope_find(comp->scope_cur, qst);
    zy_assert(id != nullptr);
    // The scope pass has entered every name used in this scope, so a missing entry is an internal
    // mistake; builds without assertions return here instead of reading through null.
    if (id == nullptr || comp->compile_error != ZY_OBJ_NULL) {
        return;
    }
    emit_t *emit = comp->emit;
    switch (id->kind) {
    case ID_INFO_KIND_GLOBAL_IMPLICIT:
    case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
    case ID_INFO_KIND_GLOBAL_EXPLICIT: {
        // In a class body, `x = 1` binds in the class namespace, but after `global x` it must
        // reach the module. Hence only a declared global takes the GLOBAL form and the implicit
        // kinds take the NAME form.
        int kind = id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? ZY_EMIT_IDOP_GLOBAL_GLOBAL
                                                            : ZY_EMIT_IDOP_GLOBAL_NAME;
        if (op == ID_OP_LOAD) {
            zy_emit_bc_load_global(emit, qst, kind);
        } else if (op == ID_OP_STORE) {
            zy_emit_bc_store_global(emit, qst, kind);
        } else {
            zy_emit_bc_delete_global(emit, qst, kind);
        }
        break;
    }
    default: {
        // A plain local is used directly in its slot. A cell or free variable has a cell in its
        // slot, so the access must go through it to the value shared with other scopes.
        int kind =
            id->kind == ID_INFO_KIND_LOCAL ? ZY_EMIT_IDOP_LOCAL_FAST : ZY_EMIT_IDOP_LOCAL_DEREF;
        zy_assert(id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL ||
                  id->kind == ID_INFO_KIND_FREE);
        if (op == ID_OP_LOAD) {
            zy_emit_bc_load_local(emit, qst, id->local_num, kind);
        } else if (op == ID_OP_STORE) {
            zy_emit_bc_store_local(emit, qst, id->local_num, kind);
        } else {
            zy_emit_bc_delete_local(emit, qst, id->local_num, kind);
        }
        break;
    }
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    // A read only records the name as an implicit global, leaving an existing entry unchanged. A
    // later binding or an enclosing function may still change what the name refers to.
    if (comp->pass == ZY_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        compile_id_op(comp, qst, ID_OP_LOAD);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    // Storing is a binding, so in the scope pass this can turn a name into a local before any code
    // for it is emitted.
    if (comp->pass == ZY_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, qst, ID_OP_STORE);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    // Deleting counts as a binding as well: `del x` in a function makes x local there unless it
    // was declared otherwise.
    if (comp->pass == ZY_PASS_SCOPE) {
        get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, qst, ID_OP_DELETE);
    }
}

// ---- the dispatch table ----

namespace {
using handler_t = void (*)(compiler_t *, zy_parse_node_struct_t *);

// Indexed by rule id 0..58.
constexpr handler_t compile_function[] = {
    compile_generic_all_nodes, // file_input
    compile_generic_all_nodes, // file_input_2
    compile_decorated,
    compile_funcdef,
    compile_generic_all_nodes, // simple_stmt_2
    compile_expr_stmt,
    compile_generic_tuple, // testlist_star_expr
    compile_del_stmt,
    compile_generic_all_nodes, // pass_stmt
    compile_break_cont_stmt,   // break_stmt
    compile_break_cont_stmt,   // continue_stmt
    compile_return_stmt,
    compile_yield_stmt,
    compile_raise_stmt,
    compile_import_name,
    compile_import_from,
    compile_global_nonlocal_stmt, // global_stmt
    compile_global_nonlocal_stmt, // nonlocal_stmt
    compile_assert_stmt,
    compile_async_stmt,
    compile_if_stmt,
    compile_while_stmt,
    compile_for_stmt,
    compile_try_stmt,
    compile_with_stmt,
    compile_generic_all_nodes, // suite_block_stmts
    compile_namedexpr,
    compile_test_if_expr,
    compile_lambdef,     // lambdef
    compile_lambdef,     // lambdef_nocond
    compile_or_and_test, // or_test
    compile_or_and_test, // and_test
    compile_not_test_2,
    compile_comparison,
    compile_star_expr,
    compile_binary_op, // expr
    compile_binary_op, // xor_expr
    compile_binary_op, // and_expr
    compile_term,      // shift_expr
    compile_term,      // arith_expr
    compile_term,      // term
    compile_factor_2,
    compile_power,
    compile_atom_expr_await,
    compile_atom_expr_normal,
    compile_atom_paren,
    compile_atom_bracket,
    compile_atom_brace,
    compile_trailer_paren,
    compile_trailer_bracket,
    compile_trailer_period,
    compile_generic_tuple, // subscriptlist
    compile_subscript,     // subscript_2
    compile_subscript,     // subscript_3
    compile_generic_tuple, // testlist
    compile_dictorsetmaker_item,
    compile_classdef,
    compile_yield_expr,
    compile_const_object,
};
// compile_node indexes the table by rule id without any mapping, so its length must follow the
// rule list. Length alone would not show two swapped rows, hence the spot checks of single ids
// below.
static_assert(ZY_ARRAY_SIZE(compile_function) == RULE_const_object + 1);
static_assert(RULE_testlist == 54 && RULE_subscript_3 == 53 && RULE_dictorsetmaker_item == 55);
static_assert(RULE_async_stmt == 19 && RULE_atom_expr_await == 43 && RULE_classdef == 56);
} // namespace

// Compiles any parse node. A null node yields nothing, a leaf is handled here, and a struct node
// is passed to the handler of its rule, which usually comes back here for its children.
void compile_node(compiler_t *comp, zy_parse_node_t pn) {
    if (ZY_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    if (ZY_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, ZY_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (ZY_PARSE_NODE_IS_LEAF(pn)) {
        // One argument field serves all leaf kinds: an interned string for names and string
        // constants, a token number otherwise.
        uintptr_t arg = ZY_PARSE_NODE_LEAF_ARG(pn);
        switch (ZY_PARSE_NODE_LEAF_KIND(pn)) {
        case ZY_PARSE_NODE_ID:
            compile_load_id(comp, arg);
            break;
        case ZY_PARSE_NODE_STRING:
            EMIT_ARG(load_const_str, arg);
            break;
        default:
            // A NEWLINE token reaches here for a blank line or a leading newline.
            if (arg != ZY_TOKEN_NEWLINE) {
                EMIT_ARG(load_const_tok, (int)arg);
            }
            break;
        }
        return;
    }
    // Deeply nested source recurses here; run out of machine stack with an exception, not a
    // crash.
    zy_cstack_check();
    zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
    // Set before the handler runs, so that the code it emits is attributed to this node's line.
    EMIT_ARG(set_source_line, pns->source_line);
    size_t kind = ZY_PARSE_NODE_STRUCT_KIND(pns);
    zy_assert(kind <= RULE_const_object);
    // Rules above RULE_const_object have no handler in the table. Their parents must take them
    // apart, as the parameter and decorator code below does, rather than pass them here.
    if (kind > RULE_const_object) {
        return;
    }
    compile_function[kind](comp, pns);
}

void compile_generic_all_nodes(compiler_t *comp, zy_parse_node_struct_t *pns) {
    size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        // Stops at the first child that fails. As calls return outward, each level offers its
        // child's line, but compile_error_set_line accepts it only while none is set.
        if (comp->compile_error != ZY_OBJ_NULL) {
            // The error's line is that of the statement it came from, when it has none yet.
            compile_error_set_line(comp, pns->nodes[i]);
            return;
        }
    }
}

void compile_const_object(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // The node's first slot holds an object, not a child node, so it must be cast and not passed
    // to compile_node.
    EMIT_ARG(load_const_obj, (zy_obj_t)pns->nodes[0]);
}

// ---- making functions ----

void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                              size_t n_kw_defaults) {
    // Runs in the enclosing scope and records on the new scope which defaults come with it. The
    // default values must already be on the stack, because the cells loaded below go on top of
    // them.
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= ZY_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;

    // Closed-over cells are loaded in the order the enclosing scope holds them, which is the
    // order the inner scope numbered its free variables in.
    size_t nfree = 0;
    scope_t *cur = comp->scope_cur;
    // Variables of a module are globals and not cells, so a function made at module level has
    // nothing to close over.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; j++) {
                id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                    // The FAST form loads the cell itself and not the value in it, so that the
                    // inner function shares the variable and sees later assignments. compile_id_op
                    // uses the DEREF form when it wants the value.
                    EMIT_ARG(load_local, id->qst, id->local_num, ZY_EMIT_IDOP_LOCAL_FAST);
                    nfree++;
                }
            }
        }
    }
    // Without free variables a plain function is enough. Otherwise nfree tells the emitter how
    // many cells were just pushed.
    if (nfree == 0) {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_closure, this_scope, nfree, n_pos_defaults, n_kw_defaults);
    }
}

// Default values of one parameter, compiled in the enclosing scope.
static void compile_funcdef_lambdef_param(compiler_t *comp, zy_parse_node_t pn) {
    // -1 marks a bare name, which has neither an annotation nor a default. Any other parameter is
    // a struct node whose rule tells its form.
    int pn_kind = -1;
    if (!ZY_PARSE_NODE_IS_ID(pn)) {
        zy_assert(ZY_PARSE_NODE_IS_STRUCT(pn));
        pn_kind = (int)ZY_PARSE_NODE_STRUCT_KIND((zy_parse_node_struct_t *)pn);
    }
    // Both `*` and `*args` end the positional parameters, so defaults after this point go into the
    // keyword dictionary.
    if (pn_kind == RULE_typedargslist_star || pn_kind == RULE_varargslist_star) {
        comp->have_star = true;
        return;
    }
    if (pn_kind == RULE_typedargslist_dbl_star || pn_kind == RULE_varargslist_dbl_star) {
        return;
    }
    zy_parse_node_t pn_id;
    zy_parse_node_t pn_equal;
    if (pn_kind == -1) {
        pn_id = pn;
        pn_equal = ZY_PARSE_NODE_NULL;
    } else if (pn_kind == RULE_typedargslist_name) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        pn_id = pns->nodes[0];
        pn_equal = pns->nodes[2]; // nodes[1] is the annotation, never evaluated
    } else {
        zy_assert(pn_kind == RULE_varargslist_name);
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        pn_id = pns->nodes[0];
        pn_equal = pns->nodes[1];
    }

    if (ZY_PARSE_NODE_IS_NULL(pn_equal)) {
        // Rejects `def f(a=1, b)`, where b could not be filled by position. After a star it is
        // allowed: in `def f(a=1, *, b)` the caller has to name b.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, ZY_MSG(compile_nondefault_after_default));
        }
        return;
    }
    if (comp->have_star) {
        comp->num_dict_params += 1;
        // For `def f(a, b=1, *, c=2, d=3)` the stack receives 1, which becomes a one-item tuple,
        // then an empty map. After that come 2 and 'c', stored into the map, and 3 and 'd', stored
        // likewise. The tuple and the map are left for the function to be made.
        if (comp->num_dict_params == 1) {
            // The positional defaults become their tuple before the keyword dictionary starts.
            if (comp->num_default_params > 0) {
                EMIT_ARG(build, comp->num_default_params, ZY_EMIT_BUILD_TUPLE);
            } else {
                // The place of the positional tuple must be filled even when there is none, since
                // the map is expected above it.
                EMIT(load_null);
            }
            EMIT_ARG(build, 0, ZY_EMIT_BUILD_MAP);
        }
        // The value goes before the key, which is the order used here for store_map.
        compile_node(comp, pn_equal);
        EMIT_ARG(load_const_str, ZY_PARSE_NODE_LEAF_ARG(pn_id));
        EMIT(store_map);
    } else {
        // Positional defaults stay loose on the stack and are counted. They are packed into a
        // tuple when the first keyword default appears or when the parameter list ends.
        comp->num_default_params += 1;
        compile_node(comp, pn_equal);
    }
}

// Compiles the defaults of a function or lambda in the enclosing scope and then makes the function
// object. Parameter names are not declared here; that happens when the new scope gets its own
// scope pass.
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, zy_parse_node_t pn_params,
                                    size_t pn_list_kind) {
    // A default may itself hold a lambda, which comes back here: save the counters.
    bool orig_have_star = comp->have_star;
    uint16_t orig_num_dict_params = comp->num_dict_params;
    uint16_t orig_num_default_params = comp->num_default_params;

    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;
    zy_parse_node_t *nodes;
    size_t n = zy_parse_node_extract_list(&pn_params, pn_list_kind, &nodes);
    for (size_t i = 0; i < n; i++) {
        compile_funcdef_lambdef_param(comp, nodes[i]);
    }

    if (comp->compile_error == ZY_OBJ_NULL) {
        // With positional defaults only, the tuple is still to be built and a null takes the place
        // of the keyword map. With keyword defaults both were pushed by the parameter code, and
        // with no defaults nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, ZY_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    // Restores the outer list's state: in `def f(a=1, b=lambda *, k=2: k)` the inner star must not
    // make the parameters after b keyword-only.
    comp->have_star = orig_have_star;
    comp->num_dict_params = orig_num_dict_params;
    comp->num_default_params = orig_num_default_params;
}

// Emits the code that makes the function and returns its name without binding it. This lets
// compile_decorated apply its calls before the store. The function's body is compiled later, when
// the driver reaches its scope in the list.
qstr compile_funcdef_helper(compiler_t *comp, zy_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == ZY_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (zy_parse_node_t)pns, emit_options);
        pns->nodes[4] = (zy_parse_node_t)s; // the parser's blank slot
    }
    // Later passes take the scope from the tree instead of making a new one, so every pass works
    // on the same scope with the names gathered by the first. The tree must therefore live until
    // the last pass is over.
    scope_t *fscope = (scope_t *)pns->nodes[4];
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], RULE_typedargslist);
    return fscope->simple_name;
}

qstr compile_classdef_helper(compiler_t *comp, zy_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == ZY_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, (zy_parse_node_t)pns, emit_options);
        pns->nodes[3] = (zy_parse_node_t)s;
    }
    // The order on the stack is that of a call: the class builder, the function for the class
    // body, the class name, then the bases.
    EMIT(load_build_class);
    scope_t *cscope = (scope_t *)pns->nodes[3];
    close_over_variables_etc(comp, cscope, 0, 0);
    EMIT_ARG(load_const_str, cscope->simple_name);

    // `class C():` leaves an empty classdef_2 node: no bases.
    zy_parse_node_t parents = pns->nodes[1];
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(parents, RULE_classdef_2)) {
        parents = ZY_PARSE_NODE_NULL;
    }
    // The 2 counts the arguments already pushed, the body function and the name. For `class C(A,
    // B)` the call therefore has 4 positional arguments.
    compile_trailer_paren_helper(comp, parents, false, 2);
    return cscope->simple_name;
}

void compile_funcdef(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // A nested function takes over the emit options of the scope around it; the decorated form can
    // pass changed ones. The name is stored last, after the defaults have been evaluated.
    qstr fname = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, fname);
}

void compile_classdef(compiler_t *comp, zy_parse_node_struct_t *pns) {
    qstr cname = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, cname);
}

void compile_lambdef(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (comp->pass == ZY_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, (zy_parse_node_t)pns,
                                        comp->scope_cur->emit_options);
        pns->nodes[2] = (zy_parse_node_t)s;
    }
    // A lambda has a shorter node than a def: parameters in slot 0, the expression in 1 and the
    // scope in 2. It binds no name, so the function object stays on the stack as the value of the
    // expression.
    scope_t *this_scope = (scope_t *)pns->nodes[2];
    compile_funcdef_lambdef(comp, this_scope, pns->nodes[0], RULE_varargslist);
}

// ---- decorators ----

// A decorator whose dotted name starts with `zylo` is a directive to the compiler. Returns
// false for an ordinary decorator.
static bool compile_built_in_decorator(compiler_t *comp, size_t name_len,
                                       zy_parse_node_t *name_nodes, zy_parse_node_t pn_args,
                                       uint16_t *emit_options) {
    if (!ZY_PARSE_NODE_IS_ID(name_nodes[0]) ||
        ZY_PARSE_NODE_LEAF_ARG(name_nodes[0]) != ZY_QSTR_zylo) {
        return false;
    }
    // The directive must have exactly two parts, as in `zylo.bytecode`. Returning true after the
    // error means that the decorator was dealt with, so the caller does not also compile it as an
    // ordinary name.
    if (name_len != 2) {
        compile_syntax_error(comp, name_nodes[0], ZY_MSG(compile_invalid_zylo_decorator));
        return true;
    }
    qstr attr = ZY_PARSE_NODE_LEAF_ARG(name_nodes[1]);
    if (attr == ZY_QSTR_bytecode && ZY_PARSE_NODE_IS_NULL(pn_args)) {
        *emit_options = ZY_EMIT_OPT_BYTECODE;
        return true;
    }
    if (attr == ZY_QSTR_native || attr == ZY_QSTR_viper) {
        // Only the optional form is accepted: there is no machine-code emitter, so the
        // function stays bytecode.
        bool optional = false;
        // Accepts `@zylo.native(optional=True)` and the same for viper. The bare form, another
        // keyword or a value other than the literal True leaves optional false and leads to the
        // error below.
        if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn_args, RULE_trailer_paren)) {
            zy_parse_node_t arg = ((zy_parse_node_struct_t *)pn_args)->nodes[0];
            if (ZY_PARSE_NODE_IS_STRUCT_KIND(arg, RULE_argument)) {
                zy_parse_node_struct_t *pns_arg = (zy_parse_node_struct_t *)arg;
                optional = ZY_PARSE_NODE_IS_ID(pns_arg->nodes[0]) &&
                           ZY_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]) == ZY_QSTR_optional &&
                           ZY_PARSE_NODE_IS_TOKEN_KIND(pns_arg->nodes[1], ZY_TOKEN_KW_TRUE);
            }
        }
        if (optional) {
            // emit_options is left as it was, so an earlier directive or the enclosing scope's
            // setting still applies.
            return true;
        }
    }
    compile_syntax_error(comp, name_nodes[1], ZY_MSG(compile_invalid_zylo_decorator));
    return true;
}

void compile_decorated(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_t *nodes;
    size_t n = zy_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &nodes);
    // Starts from the enclosing scope's options; the directives found in the loop can change this
    // copy, which applies to the decorated body alone.
    uint16_t emit_options = comp->scope_cur->emit_options;

    size_t num_built_in_decorators = 0;
    for (size_t i = 0; i < n; i++) {
        zy_assert(ZY_PARSE_NODE_IS_STRUCT_KIND(nodes[i], RULE_decorator));
        zy_parse_node_struct_t *pns_decorator = (zy_parse_node_struct_t *)nodes[i];
        zy_parse_node_t *name_nodes;
        size_t name_len =
            zy_parse_node_extract_list(&pns_decorator->nodes[0], RULE_dotted_name, &name_nodes);
        if (compile_built_in_decorator(comp, name_len, name_nodes, pns_decorator->nodes[1],
                                       &emit_options)) {
            num_built_in_decorators++;
            continue;
        }
        // Decorators are evaluated top to bottom before the function or class is made, and each
        // result stays on the stack. For `@m.deco(3)` this loads m, reads the attribute deco, then
        // compiles the call with 3.
        compile_node(comp, name_nodes[0]);
        for (size_t j = 1; j < name_len; j++) {
            EMIT_ARG(attr, ZY_PARSE_NODE_LEAF_ARG(name_nodes[j]), ZY_EMIT_ATTR_LOAD);
        }
        if (!ZY_PARSE_NODE_IS_NULL(pns_decorator->nodes[1])) {
            compile_node(comp, pns_decorator->nodes[1]); // the call
        }
    }

    zy_parse_node_struct_t *pns_body = (zy_parse_node_struct_t *)pns->nodes[1];
    qstr body_name;
    if (ZY_PARSE_NODE_STRUCT_KIND(pns_body) == RULE_funcdef) {
        body_name = compile_funcdef_helper(comp, pns_body, emit_options);
    } else if (ZY_PARSE_NODE_STRUCT_KIND(pns_body) == RULE_async_funcdef) {
        // An async def wraps an ordinary funcdef node, which holds the slot for the scope.
        zy_parse_node_struct_t *pns0 = (zy_parse_node_struct_t *)pns_body->nodes[0];
        body_name = compile_funcdef_helper(comp, pns0, emit_options);
        scope_t *fscope = (scope_t *)pns0->nodes[4];
        // Setting the flags here is early enough, because the function's scope is compiled only
        // after the one that contains it. Each pass repeats the step without changing the result.
        fscope->scope_flags |= ZY_SCOPE_FLAG_GENERATOR | ZY_SCOPE_FLAG_ASYNC;
    } else {
        zy_assert(ZY_PARSE_NODE_STRUCT_KIND(pns_body) == RULE_classdef);
        body_name = compile_classdef_helper(comp, pns_body, emit_options);
    }

    // One call for each decorator left on the stack; directives pushed nothing and are subtracted.
    // With `@a` above `@b` the stack is a, b, f: the first call gives b(f), the second a(b(f)).
    for (size_t i = 0; i < n - num_built_in_decorators; i++) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    compile_store_id(comp, body_name);
}

// ---- global and nonlocal ----

void compile_declare_global(compiler_t *comp, zy_parse_node_t pn, id_info_t *id_info) {
    // A name already read, assigned or used as a parameter in this scope has another kind by now
    // and is refused. Repeating the same `global x` is accepted.
    if (id_info->kind != ID_INFO_KIND_UNDECIDED && id_info->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, ZY_MSG(compile_redefined_as_global));
        return;
    }
    id_info->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // Marks the entry found for the module as explicit too, so both scopes treat the name as the
    // same kind of global.
    id_info_t *id_global = scope_find_global(comp->scope_cur, id_info->qst);
    if (id_global != nullptr) {
        id_global->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void compile_declare_nonlocal(compiler_t *comp, zy_parse_node_t pn, id_info_t *id_info) {
    if (id_info->kind == ID_INFO_KIND_UNDECIDED) {
        // scope_check_to_close_over works on implicit globals, so the name takes that kind for the
        // moment. If the kind is unchanged afterwards, no enclosing function binds the name and
        // the declaration is an error.
        id_info->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id_info);
        if (id_info->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, ZY_MSG(compile_no_binding_for_nonlocal));
        }
    } else if (id_info->kind != ID_INFO_KIND_FREE) {
        // A second `nonlocal x` finds the entry already free and passes. Any other settled kind
        // means that the name was used or declared differently before this statement.
        compile_syntax_error(comp, pn, ZY_MSG(compile_redefined_as_nonlocal));
    }
}

void compile_declare_global_or_nonlocal(compiler_t *comp, zy_parse_node_t pn, id_info_t *id_info,
                                        bool is_global) {
    if (is_global) {
        compile_declare_global(comp, pn, id_info);
    } else {
        compile_declare_nonlocal(comp, pn, id_info);
    }
}

void compile_global_nonlocal_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // The declarations act only on the scope's name table, which is settled in the first pass, so
    // later passes have nothing to emit.
    if (comp->pass != ZY_PASS_SCOPE) {
        return;
    }
    bool is_global = ZY_PARSE_NODE_STRUCT_KIND(pns) == RULE_global_stmt;
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_nonlocal_at_module));
        return;
    }
    zy_parse_node_t *nodes;
    size_t n = zy_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &nodes);
    for (size_t i = 0; i < n; i++) {
        qstr qst = ZY_PARSE_NODE_LEAF_ARG(nodes[i]);
        // A new name comes back as UNDECIDED, while one seen before keeps its kind. The
        // declaration code uses that difference to detect a use before the declaration.
        id_info_t *id_info = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED);
        compile_declare_global_or_nonlocal(comp, (zy_parse_node_t)pns, id_info, is_global);
    }
}

// ---- per-scope passes ----

// Declares one parameter of a function or lambda (scope pass only).
static void compile_scope_func_lambda_param(compiler_t *comp, zy_parse_node_t pn, size_t pn_name,
                                            size_t pn_star, size_t pn_dbl_star) {
    scope_t *scope = comp->scope_cur;
    if (scope->scope_flags & ZY_SCOPE_FLAG_VARKEYWORDS) {
        // nothing may follow **kwargs
        compile_syntax_error(comp, pn, ZY_MSG(compile_invalid_param));
        return;
    }
    qstr param_name = ZY_QSTRnull;
    uint8_t param_flag = ID_FLAG_IS_PARAM;
    zy_parse_node_struct_t *pns = nullptr;
    if (ZY_PARSE_NODE_IS_STRUCT(pn)) {
        pns = (zy_parse_node_struct_t *)pn;
    }
    if (ZY_PARSE_NODE_IS_ID(pn) || (pns != nullptr && ZY_PARSE_NODE_STRUCT_KIND(pns) == pn_name)) {
        param_name =
            pns == nullptr ? ZY_PARSE_NODE_LEAF_ARG(pn) : ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
        // `def f(a, b, *, c, **k)` ends with 2 positional and 1 keyword-only parameter. k is
        // counted in neither and shows up as the VARKEYWORDS flag.
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    } else if (pns != nullptr && ZY_PARSE_NODE_STRUCT_KIND(pns) == pn_star) {
        // A second star of either form is refused, as in `def f(*a, *b)`.
        if (comp->have_star) {
            compile_syntax_error(comp, pn, ZY_MSG(compile_invalid_param));
            return;
        }
        comp->have_star = true;
        param_flag = ID_FLAG_IS_PARAM | ID_FLAG_IS_STAR_PARAM;
        zy_parse_node_t pn_star_name = pns->nodes[0];
        // param_name stays null here, so the block at the end declares nothing for a bare star.
        if (ZY_PARSE_NODE_IS_NULL(pn_star_name)) {
            // a bare `*`: keyword-only parameters follow
        } else if (ZY_PARSE_NODE_IS_ID(pn_star_name)) {
            scope->scope_flags |= ZY_SCOPE_FLAG_VARARGS;
            param_name = ZY_PARSE_NODE_LEAF_ARG(pn_star_name);
        } else {
            // An annotated `*args: T` wraps the name in one more node, whose first slot is the
            // name.
            zy_assert(ZY_PARSE_NODE_IS_STRUCT_KIND(pn_star_name, RULE_tfpdef));
            scope->scope_flags |= ZY_SCOPE_FLAG_VARARGS;
            param_name = ZY_PARSE_NODE_LEAF_ARG(((zy_parse_node_struct_t *)pn_star_name)->nodes[0]);
        }
    } else {
        zy_assert(pns != nullptr && ZY_PARSE_NODE_STRUCT_KIND(pns) == pn_dbl_star);
        if (pns == nullptr) {
            return;
        }
        param_name = ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
        param_flag = ID_FLAG_IS_PARAM | ID_FLAG_IS_DBL_STAR_PARAM;
        scope->scope_flags |= ZY_SCOPE_FLAG_VARKEYWORDS;
    }

    if (param_name != ZY_QSTRnull) {
        id_info_t *id_info = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_UNDECIDED);
        // Parameters are declared before the body is compiled, so a kind other than UNDECIDED can
        // only come from an earlier parameter of the same name, as in `def f(a, a)`.
        if (id_info->kind != ID_INFO_KIND_UNDECIDED) {
            compile_syntax_error(comp, pn, ZY_MSG(compile_repeated_arg));
            return;
        }
        id_info->kind = ID_INFO_KIND_LOCAL;
        id_info->flags = param_flag;
    }
}

static void compile_scope_params(compiler_t *comp, zy_parse_node_t pn_params, size_t list_kind,
                                 size_t pn_name, size_t pn_star, size_t pn_dbl_star) {
    // The flag belongs to one parameter list, and the previous list may have left it set.
    comp->have_star = false;
    zy_parse_node_t *nodes;
    size_t n = zy_parse_node_extract_list(&pn_params, list_kind, &nodes);
    for (size_t i = 0; i < n && comp->compile_error == ZY_OBJ_NULL; i++) {
        compile_scope_func_lambda_param(comp, nodes[i], pn_name, pn_star, pn_dbl_star);
    }
}

// Runs one pass over one scope; false when the emitter asks for the emit pass again.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    // Every pass walks the scope's tree again from the start, so the state that a pass builds up
    // is reset first. Labels restart at 0 so that the same construct gets the same label number in
    // each pass.
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    zy_emit_common_t *ec = &comp->emit_common;
    ec->pass = pass;
    // The count from the stack-size pass must be read here, before the reset below clears it. A
    // scope without children gets a null array.
    if (pass == ZY_PASS_CODE_SIZE) {
        // The stack-size pass counted this scope's children.
        ec->children = ec->ct_cur_child == 0 ? nullptr : m_new<zy_raw_code_t *>(ec->ct_cur_child);
        if (ec->children != nullptr) {
            memset(ec->children, 0, sizeof(zy_raw_code_t *) * ec->ct_cur_child);
        }
    }
    ec->ct_cur_child = 0;
    EMIT_ARG(start_pass, pass, scope);

    if (pass == ZY_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    if (scope->kind == SCOPE_MODULE) {
        // An expression for evaluation returns its own value. Any other module body is compiled as
        // statements, and None is returned at the end.
        if (ZY_PARSE_NODE_IS_STRUCT_KIND(scope->pn, RULE_eval_input)) {
            zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)scope->pn;
            compile_node(comp, pns->nodes[0]);
        } else {
            compile_node(comp, scope->pn);
            EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (scope->kind == SCOPE_FUNCTION) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)scope->pn;
        if (pass == ZY_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[1], RULE_typedargslist, RULE_typedargslist_name,
                                 RULE_typedargslist_star, RULE_typedargslist_dbl_star);
        }
        // nodes[2] is the return annotation, never evaluated
        compile_node(comp, pns->nodes[3]);
        // A fixed `return None` closes every function body, so execution cannot run off the end
        // when the source has no return on some path.
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        EMIT(return_value);
    } else if (scope->kind == SCOPE_LAMBDA) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)scope->pn;
        if (pass == ZY_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[0], RULE_varargslist, RULE_varargslist_name,
                                 RULE_varargslist_star, RULE_varargslist_dbl_star);
        }
        compile_node(comp, pns->nodes[1]);
        // A lambda holding a yield is a generator: it returns None, not its expression.
        if (scope->scope_flags & ZY_SCOPE_FLAG_GENERATOR) {
            EMIT(pop_top);
            EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else if (SCOPE_IS_COMP_LIKE(scope->kind)) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)scope->pn;
        zy_parse_node_struct_t *pns_comp_for = (zy_parse_node_struct_t *)pns->nodes[1];

        // The one parameter holds the outermost iterator; the empty name cannot clash with
        // any user variable.
        qstr qstr_arg = ZY_QSTR_;
        if (pass == ZY_PASS_SCOPE) {
            scope_find_or_add_id(scope, qstr_arg, ID_INFO_KIND_LOCAL);
            // The iterator is passed in as this argument by the code that makes the comprehension,
            // which is why the outermost iterable is not compiled in this scope.
            scope->num_pos_args = 1;
        }
        EMIT_ARG(set_source_line, pns->source_line);
        if (scope->kind == SCOPE_LIST_COMP) {
            EMIT_ARG(build, 0, ZY_EMIT_BUILD_LIST);
        } else if (scope->kind == SCOPE_DICT_COMP) {
            EMIT_ARG(build, 0, ZY_EMIT_BUILD_MAP);
        } else if (scope->kind == SCOPE_SET_COMP) {
            EMIT_ARG(build, 0, ZY_EMIT_BUILD_SET);
        }
        if (scope->kind == SCOPE_GEN_EXPR) {
            // An iterator slot group whose first slot is null holds an iterator object in its
            // second slot.
            EMIT(load_null);
            compile_load_id(comp, qstr_arg);
            EMIT(load_null);
            EMIT(load_null);
        } else {
            compile_load_id(comp, qstr_arg);
            EMIT_ARG(get_iter, true);
        }
        // Compiles the for and if clauses and, innermost, the element expression in nodes[0].
        compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
        // The container built at the start is still on the stack and is what the other
        // comprehension kinds return. A generator expression has none and returns None.
        if (scope->kind == SCOPE_GEN_EXPR) {
            EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        }
        EMIT(return_value);
    } else {
        zy_assert(scope->kind == SCOPE_CLASS);
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)scope->pn;
        if (pass == ZY_PASS_SCOPE) {
            // Declared before the body so that methods which refer to __class__ find a binding
            // here to close over.
            scope_find_or_add_id(scope, ZY_QSTR___class__, ID_INFO_KIND_LOCAL);
        }
        // Stores the global __name__ as the class's __module__, and then the class name as
        // __qualname__. The latter is the bare name: a class B nested in A gets "B". Both come
        // before the body, so the body can read or replace them.
        compile_load_id(comp, ZY_QSTR___name__);
        compile_store_id(comp, ZY_QSTR___module__);
        EMIT_ARG(load_const_str, ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
        compile_store_id(comp, ZY_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        id_info_t *id = scope_find(scope, ZY_QSTR___class__);
        // Still a plain local means that no inner function closed over __class__, so there is no
        // cell to hand to the class builder and None is returned instead.
        if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
            EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        } else {
            // The cell itself, which the class builder fills with the new class.
            EMIT_ARG(load_local, ZY_QSTR___class__, id->local_num, ZY_EMIT_IDOP_LOCAL_FAST);
        }
        EMIT(return_value);
    }

    bool pass_complete = true;
    // After an error the emitter's state may be incomplete, so the pass is not ended. It then
    // counts as complete, which also lets the repeat loop in compile_passes finish.
    if (comp->compile_error == ZY_OBJ_NULL) {
        pass_complete = zy_emit_bc_end_pass(comp->emit);
        zy_assert(comp->cur_except_level == 0);
    }
    // A handler abandoned by an error may leave the level raised.
    comp->cur_except_level = 0;
    return pass_complete;
}

// ---- driver ----

namespace {

// Everything the driver must release, kept together so the release also runs when an
// exception (MemoryError, the emitter's RuntimeError) leaves the compilation.
struct compile_cleanup_t {
    // Must stay the first member: the callback is registered by the address of this node, and
    // compile_cleanup_on_jump casts that address back to the whole struct.
    nlr_jump_callback_node_t node;
    compiler_t *comp;
    zy_parse_tree_t *tree;
};

// Frees the emitter, the tree and the scopes on both the normal and the exception path. It can run
// before an emitter exists, and it clears the pointers so that nothing freed stays reachable
// through comp.
void compile_release(compiler_t *comp, zy_parse_tree_t *tree) {
    if (comp->emit != nullptr) {
        zy_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    zy_parse_tree_clear(tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // The next link is read first because scope_free gives up the node that holds it.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
}

void compile_cleanup_on_jump(void *ctx) {
    compile_cleanup_t *c = static_cast<compile_cleanup_t *>(ctx);
    compile_release(c->comp, c->tree);
}

// Fills the context's single block: the string table (16-bit entries, rounded up to whole
// words) followed by the object table.
void compile_build_tables(compiler_t *comp, zy_module_context_t *context, size_t *n_qstr,
                          size_t *n_obj) {
    zy_emit_common_t *ec = &comp->emit_common;
    size_t nq = ec->qstr_map.used;
    size_t no = ec->const_obj_list.len;
    // With 3 strings of 2 bytes and 4-byte words, (6 + 3) / 4 gives 2 words. Rounding up keeps the
    // object table that follows aligned for whole objects.
    size_t q_words = (nq * sizeof(qstr_short_t) + sizeof(zy_obj_t) - 1) / sizeof(zy_obj_t);
    // Asks for one word when both tables are empty, so the allocation is not of size zero.
    zy_obj_t *block = m_new<zy_obj_t>(q_words + no == 0 ? 1 : q_words + no);
    qstr_short_t *qtab = reinterpret_cast<qstr_short_t *>(block);
    // The map is a hash table with gaps, so the loop runs over alloc slots and not over used ones.
    // Each entry's value is the index that the bytecode uses, so strings are placed by that number
    // and not in slot order.
    for (size_t i = 0; i < ec->qstr_map.alloc; i++) {
        if (zy_map_slot_is_filled(&ec->qstr_map, i)) {
            size_t idx = (size_t)ZY_OBJ_SMALL_INT_VALUE(ec->qstr_map.table[i].value);
            zy_assert(idx < nq);
            qtab[idx] = (qstr_short_t)ZY_OBJ_QSTR_VALUE(ec->qstr_map.table[i].key);
        }
    }
    zy_obj_t *otab = block + q_words;
    for (size_t i = 0; i < no; i++) {
        otab[i] = ec->const_obj_list.items[i];
    }
    // The string table begins at the start of the block and the object table lies inside it; they
    // are one allocation and must not be freed separately.
    context->constants.qstr_table = qtab;
    context->constants.obj_table = otab;
    // Both counts are optional; zy_compile passes null for them.
    if (n_qstr != nullptr) {
        *n_qstr = nq;
    }
    if (n_obj != nullptr) {
        *n_obj = no;
    }
}

// Runs every pass over every scope. Returns the module's raw code, or null with
// comp->compile_error set.
zy_raw_code_t *compile_passes(compiler_t *comp, zy_parse_tree_t *tree, qstr source_file) {
    // The module scope goes in first and heads the list. Its raw code is the result, through which
    // the functions inside it are reached.
    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, tree->root, ZY_EMIT_OPT_NONE);
    comp->emit = zy_emit_bc_new(&comp->emit_common);

    // Pass 1 over every scope, in list order: scopes found while compiling one are appended,
    // so enclosing scopes always come first.
    size_t max_num_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == ZY_OBJ_NULL;
         s = s->next) {
        compile_scope(comp, s, ZY_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            id_info_t *id = &s->id_info[i];
            // Done after the whole scope was read, because a binding near its end can still make
            // the name local. Enclosing scopes have been read already, so their bindings are
            // known. Names that remain implicit globals are looked up as such at run time.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        // The emitter is shared by all scopes, so its label storage is sized for the scope that
        // needs the most: with 3, 10 and 4 labels the limit is 10.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }

    if (comp->compile_error == ZY_OBJ_NULL) {
        // Waits until every scope has been read, because an inner scope can still turn an outer
        // local into a cell, and slot numbers depend on the final kinds.
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            scope_compute_slots(s);
        }
        zy_emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    }

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == ZY_OBJ_NULL;
         s = s->next) {
        // Each scope goes through the remaining passes in order: the stack-size pass counts
        // children, the code-size pass allocates room for them, and the emit pass writes the code.
        // An error in one skips those that follow.
        compile_scope(comp, s, ZY_PASS_STACK_SIZE);
        if (comp->compile_error == ZY_OBJ_NULL) {
            compile_scope(comp, s, ZY_PASS_CODE_SIZE);
        }
        if (comp->compile_error == ZY_OBJ_NULL) {
            // The body is empty because the call does the work: the emit pass is repeated until
            // the emitter reports that nothing more is needed.
            while (!compile_scope(comp, s, ZY_PASS_EMIT)) {
            }
        }
    }

    if (comp->compile_error != ZY_OBJ_NULL) {
        // A last resort for errors that got no line on the way out: the line of the scope that was
        // being compiled is used. The traceback entry then names the file, that line and the
        // scope.
        compile_error_set_line(comp, comp->scope_cur->pn);
        zy_obj_exception_add_traceback(comp->compile_error, source_file, comp->compile_error_line,
                                       comp->scope_cur->simple_name);
        return nullptr;
    }
    return module_scope->raw_code;
}

} // namespace

// Compiles a parse tree into raw code and fills the caller's context with its tables. It consumes
// the tree, which is released on success and on failure alike, so the caller must not use it
// afterwards. Syntax errors and exceptions from below leave by a raise, so a normal return has
// valid code.
zy_raw_code_t *zy_compile_to_raw_code(zy_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      zy_module_context_t *context, size_t *n_qstr, size_t *n_obj) {
    compiler_t comp_state;
    memset(&comp_state, 0, sizeof(comp_state));
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    // Zero would be a usable label, since numbering starts at 0, so being outside a loop needs its
    // own value.
    comp->break_label = INVALID_LABEL;
    comp->continue_label = INVALID_LABEL;

    context->module.base.type = &zy_type_module;
    // Captures the dictionary that is current for this thread now, so a caller who wants other
    // globals must set them before compiling.
    context->module.globals = ZY_STATE_THREAD(dict_globals);
    context->constants.qstr_table = nullptr;
    context->constants.obj_table = nullptr;

    compile_cleanup_t cleanup;
    cleanup.comp = comp;
    cleanup.tree = tree;
    // Registered before anything is allocated for the emitter, so an exception in any later step
    // still releases the tree and whatever scopes exist.
    nlr_push_jump_callback(&cleanup.node, compile_cleanup_on_jump);

    zy_emit_common_init(&comp->emit_common);
    // The source file name is always string 0: tracebacks find it there.
    zy_emit_common_use_qstr(&comp->emit_common, source_file);

    zy_raw_code_t *rc = compile_passes(comp, tree, source_file);
    if (rc != nullptr) {
        // Must come before the release and the two frees below, as it copies from the map and the
        // list that they empty. After a compile error there is no code and the context's tables
        // stay null.
        compile_build_tables(comp, context, n_qstr, n_obj);
    }

    // Release the emitter, the tree and the scopes, then raise a pending compile error.
    nlr_pop_jump_callback(true);
    zy_map_deinit(&comp->emit_common.qstr_map);
    m_free(comp->emit_common.const_obj_list.items);
    // Raised last, once the working storage is gone and the cleanup callback is off the chain, so
    // the jump cannot release anything twice.
    if (comp->compile_error != ZY_OBJ_NULL) {
        nlr_raise(comp->compile_error);
    }
    return rc;
}

zy_obj_t zy_compile(zy_parse_tree_t *tree, qstr source_file, bool is_repl) {
    // The context is allocated on the heap and not in this frame, because the returned function
    // keeps using its globals and constant tables after this call.
    zy_module_context_t *context = m_new<zy_module_context_t>(1);
    zy_raw_code_t *rc =
        zy_compile_to_raw_code(tree, source_file, is_repl, context, nullptr, nullptr);
    // Wraps the module's code as a function without defaults. Nothing has run yet: the caller
    // executes the module by calling the result.
    return zy_make_function_from_proto_fun(rc, context, nullptr);
}
