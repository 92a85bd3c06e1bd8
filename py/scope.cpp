// Scope records: creation, identifier lookup, closing over enclosing variables and slot
// numbering.

#include "py/scope.h"

#include "py/emitglue.h"

namespace {

// Fixed block names of the scopes that have no name of their own, by scope kind.
constexpr uint16_t scope_fixed_names[] = {
    ZY_QSTR__lt_module_gt_,   ZY_QSTRnull,
    ZY_QSTR__lt_lambda_gt_,   ZY_QSTR__lt_listcomp_gt_,
    ZY_QSTR__lt_dictcomp_gt_, ZY_QSTR__lt_setcomp_gt_,
    ZY_QSTR__lt_genexpr_gt_,  ZY_QSTRnull,
};
static_assert(ZY_ARRAY_SIZE(scope_fixed_names) == SCOPE_FUNCTION + 1);

} // namespace

scope_t *scope_new(scope_kind_t kind, zy_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = static_cast<scope_t *>(m_malloc0(sizeof(scope_t)));
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // The name is the first child of the funcdef / classdef node.
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        zy_assert(ZY_PARSE_NODE_IS_ID(pns->nodes[0]));
        scope->simple_name = (uint16_t)ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    } else {
        scope->simple_name = scope_fixed_names[kind];
    }
    scope->raw_code = zy_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ZYLO_ALLOC_SCOPE_ID_INIT;
    scope->id_info = m_new<id_info_t>(ZYLO_ALLOC_SCOPE_ID_INIT);
    return scope;
}

void scope_free(scope_t *scope) {
    m_free(scope->id_info);
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        scope->id_info = m_renew(scope->id_info, scope->id_info_alloc + ZYLO_ALLOC_SCOPE_ID_INC);
        scope->id_info_alloc += ZYLO_ALLOC_SCOPE_ID_INC;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// The name is bound in a function-like scope further out: every scope in between that does not
// know it passes it through as a free variable, and the binding scope keeps it in a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    zy_assert(scope->parent != nullptr);
    for (scope_t *s = scope->parent;; s = s->parent) {
        zy_assert(s->parent != nullptr); // the module scope is never reached
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_UNDECIDED);
        if (id->kind == ID_INFO_KIND_UNDECIDED) {
            id->kind = ID_INFO_KIND_FREE;
            continue;
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        } else {
            zy_assert(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
        }
        return;
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 != nullptr) {
            if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL ||
                id2->kind == ID_INFO_KIND_FREE) {
                id->kind = ID_INFO_KIND_FREE;
                scope_close_over_in_parents(scope, id->qst);
            }
            return;
        }
    }
}

void scope_compute_slots(scope_t *scope) {
    // *args goes after every other plain parameter, so that the slot order is positional and
    // keyword-only parameters, then *args, then **kwargs.
    if (scope->scope_flags & ZY_SCOPE_FLAG_VARARGS) {
        id_info_t *id_param = nullptr;
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (id_param != nullptr) {
                    id_info_t temp = *id_param;
                    *id_param = *id;
                    *id = temp;
                }
                break;
            }
            if (id_param == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                id_param = id;
            }
        }
    }

    // Locals and parameters (a parameter keeps its slot even when it became a cell).
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == ZY_QSTR___class__) {
            continue;
        }
        if (SCOPE_IS_FUNC_LIKE(scope->kind) && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    // Cells that are not parameters come right after the locals.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    // Free variables take the first slots, in the order the parent holds them, because the
    // closure passes them as hidden leading positional arguments.
    if (scope->parent != nullptr) {
        uint16_t num_free = 0;
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; i++) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; j++) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    zy_assert(!(id->flags & ID_FLAG_IS_PARAM));
                    id->local_num = num_free++;
                }
            }
        }
        if (num_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; i++) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                    id->local_num += num_free;
                }
            }
            scope->num_pos_args += num_free;
            scope->num_locals += num_free;
        }
    }
}
