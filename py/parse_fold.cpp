// Constant folding of the parser: arithmetic and bitwise expressions whose operands are
// numbers become their value while the tree is built, and module constants (errno.ENOENT)
// become numbers. An operation that raises is simply left for run time.

#include "py/parse_impl.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// The number held by a constant operand (a small int, or an int or float constant), else null.
zy_obj_t get_number(zy_parse_node_t pn) {
    if (ZY_PARSE_NODE_IS_SMALL_INT(pn)) {
        return ZY_OBJ_NEW_SMALL_INT(ZY_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        zy_obj_t o = (zy_obj_t)((zy_parse_node_struct_t *)pn)->nodes[0];
        if (zy_obj_is_int(o) || zy_obj_is_float(o)) {
            return o;
        }
    }
    return ZY_OBJ_NULL;
}

zy_binary_op_t binary_op_for_rule(uint8_t rule_id) {
    switch (rule_id) {
    case RULE_expr:
        return ZY_BINARY_OP_OR;
    case RULE_xor_expr:
        return ZY_BINARY_OP_XOR;
    case RULE_and_expr:
        return ZY_BINARY_OP_AND;
    default:
        return ZY_BINARY_OP_POWER;
    }
}

// The object the module-constant table has for a name, or null.
zy_obj_t module_for_name(qstr name) {
    // The errno module's constants fold into numbers.
    if (name == ZY_QSTR_errno) {
        return ZY_OBJ_FROM_PTR(&zy_module_errno);
    }
    return ZY_OBJ_NULL;
}

// Evaluates the operation described by the operands; null when it cannot be folded. May raise.
zy_obj_t evaluate_unprotected(uint8_t rule_id, const zy_parse_node_t *ops, size_t n) {
    zy_obj_t result = ZY_OBJ_NULL;
    switch (rule_id) {
    case RULE_expr:
    case RULE_xor_expr:
    case RULE_and_expr:
    case RULE_power: {
        zy_binary_op_t op = binary_op_for_rule(rule_id);
        zy_obj_t acc = get_number(ops[0]);
        for (size_t i = 1; acc != ZY_OBJ_NULL && i < n; ++i) {
            zy_obj_t rhs = get_number(ops[i]);
            acc = rhs == ZY_OBJ_NULL ? ZY_OBJ_NULL : zy_binary_op(op, acc, rhs);
        }
        result = acc;
        break;
    }
    case RULE_shift_expr:
    case RULE_arith_expr:
    case RULE_term: {
        // Operands alternate with operator tokens.
        zy_obj_t acc = get_number(ops[0]);
        for (size_t i = 1; acc != ZY_OBJ_NULL && i + 1 < n; i += 2) {
            zy_obj_t rhs = get_number(ops[i + 1]);
            if (rhs == ZY_OBJ_NULL || !ZY_PARSE_NODE_IS_TOKEN(ops[i])) {
                acc = ZY_OBJ_NULL;
                break;
            }
            size_t tok = ZY_PARSE_NODE_LEAF_ARG(ops[i]);
            acc = zy_binary_op((zy_binary_op_t)(tok - 36), acc, rhs);
        }
        result = acc;
        break;
    }
    case RULE_factor_2: {
        zy_obj_t arg = get_number(ops[1]);
        if (arg == ZY_OBJ_NULL || !ZY_PARSE_NODE_IS_TOKEN(ops[0])) {
            break;
        }
        size_t tok = ZY_PARSE_NODE_LEAF_ARG(ops[0]);
        if (tok == ZY_TOKEN_OP_PLUS) {
            result = zy_unary_op(ZY_UNARY_OP_POSITIVE, arg);
        } else if (tok == ZY_TOKEN_OP_MINUS) {
            result = zy_unary_op(ZY_UNARY_OP_NEGATIVE, arg);
        } else if (tok == ZY_TOKEN_OP_TILDE && zy_obj_is_int(arg)) {
            result = zy_unary_op(ZY_UNARY_OP_INVERT, arg);
        }
        break;
    }
    case RULE_atom_expr_normal: {
        // name.attribute on a module of the module-constant table.
        if (n != 2 || !ZY_PARSE_NODE_IS_ID(ops[0]) ||
            !ZY_PARSE_NODE_IS_STRUCT_KIND(ops[1], RULE_trailer_period)) {
            break;
        }
        zy_obj_t module = module_for_name(ZY_PARSE_NODE_LEAF_ARG(ops[0]));
        if (module == ZY_OBJ_NULL) {
            break;
        }
        zy_parse_node_t attr = ((zy_parse_node_struct_t *)ops[1])->nodes[0];
        zy_obj_t dest[2] = {ZY_OBJ_NULL, ZY_OBJ_NULL};
        zy_load_method_maybe(module, ZY_PARSE_NODE_LEAF_ARG(attr), dest);
        if (dest[0] != ZY_OBJ_NULL && dest[1] == ZY_OBJ_NULL &&
            (zy_obj_is_int(dest[0]) || zy_obj_is_float(dest[0]))) {
            result = dest[0];
        }
        break;
    }
    default:
        break;
    }
    return result;
}

// Runs under a handler: an operation that raises leaves the expression for run time, and so
// does one whose result is complex.
zy_obj_t evaluate(uint8_t rule_id, const zy_parse_node_t *ops, size_t n) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t result = evaluate_unprotected(rule_id, ops, n);
        nlr_pop();
        if (result != ZY_OBJ_NULL && zy_obj_is_type(result, &zy_type_complex)) {
            return ZY_OBJ_NULL;
        }
        return result;
    }
    return ZY_OBJ_NULL;
}

} // namespace

bool zy_parse_fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args) {
    switch (rule_id) {
    case RULE_expr:
    case RULE_xor_expr:
    case RULE_and_expr:
    case RULE_power:
    case RULE_shift_expr:
    case RULE_arith_expr:
    case RULE_term:
    case RULE_factor_2:
    case RULE_atom_expr_normal:
        break;
    default:
        return false;
    }
    if (num_args < 2) {
        return false;
    }
    zy_obj_t value = evaluate(rule_id, zy_parse_result_top(parser, num_args), num_args);
    if (value == ZY_OBJ_NULL) {
        return false;
    }
    zy_parse_drop_results(parser, num_args);
    zy_parse_push_result(parser, zy_parse_make_const_object_optimised(parser, 0, value));
    return true;
}
