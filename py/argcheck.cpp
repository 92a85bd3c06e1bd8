// Argument checking for built-in functions: positional counts against a signature word,
// parsing against descriptor tables, and the validators that name the offending argument.

#include "py/obj.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Unpacks a signature word: bit 0 says whether keywords are accepted, the 16 bits above it hold
// the maximum and the bits from 17 up hold the minimum. For example, 131078 is (1 << 17) | (3 <<
// 1), so it allows one to three positional arguments and no keywords.
void zy_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xFFFF;
    bool takes_kw = sig & 1;

    // Keywords are rejected before any counting, so a call wrong in both ways gets the keyword
    // error.
    if (n_kw > 0 && !takes_kw) {
        zy_raise_TypeError(ZY_MSG(function_no_kwargs));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            zy_raise_TypeError_varg(ZY_MSG(function_takes_d_args_d_given), (int)n_args_min,
                                    (int)n_args);
        }
    } else {
        // The shortfall is reported, not the minimum: one argument given where two are needed
        // reads as 1 missing. A maximum of ZY_OBJ_FUN_ARGS_MAX stands for no upper limit.
        if (n_args < n_args_min) {
            zy_raise_TypeError_varg(ZY_MSG(function_missing_d_args), (int)(n_args_min - n_args));
        } else if (n_args > n_args_max && n_args_max != ZY_OBJ_FUN_ARGS_MAX) {
            zy_raise_TypeError_varg(ZY_MSG(function_at_most_d_args_got_d), (int)n_args_max,
                                    (int)n_args);
        }
    }
}

// Fills out_vals[i] from allowed[i], so out_vals needs room for n_allowed entries. Positional
// values pair with descriptors by index, and the remaining descriptors are looked up by name. An
// error can leave out_vals partly filled.
void zy_arg_parse_all(size_t n_pos, const zy_obj_t *pos, zy_map_t *kws, size_t n_allowed,
                      const zy_arg_t *allowed, zy_arg_val_t *out_vals) {
    size_t pos_found = 0, kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        zy_obj_t given_arg;
        if (i < n_pos) {
            // Since pairing is by index, a positional value that lands on a keyword-only
            // descriptor means there were too many.
            if (allowed[i].flags & ZY_ARG_KW_ONLY) {
                zy_raise_TypeError(ZY_MSG(extra_positional_args));
            }
            pos_found++;
            given_arg = pos[i];
        } else {
            zy_map_elem_t *kw = nullptr;
            if (kws != nullptr) {
                kw = zy_map_lookup(kws, ZY_OBJ_NEW_QSTR(allowed[i].qst), ZY_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                if (allowed[i].flags & ZY_ARG_REQUIRED) {
                    zy_raise_TypeError_varg(ZY_MSG(q_argument_required), (qstr)allowed[i].qst);
                }
                // The default skips the conversion below, so the table must already hold it in the
                // union member that matches the descriptor's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given_arg = kw->value;
        }
        switch (allowed[i].flags & ZY_ARG_KIND_MASK) {
        case ZY_ARG_BOOL:
            out_vals[i].u_bool = zy_obj_is_true(given_arg);
            break;
        case ZY_ARG_INT:
            out_vals[i].u_int = zy_obj_get_int(given_arg);
            break;
        default:
            zy_assert((allowed[i].flags & ZY_ARG_KIND_MASK) == ZY_ARG_OBJ);
            out_vals[i].u_obj = given_arg;
            break;
        }
    }
    // The loop stops at n_allowed, so surplus positionals show up only here: with three given and
    // two descriptors, pos_found is 2.
    if (pos_found < n_pos) {
        zy_raise_TypeError(ZY_MSG(extra_positional_args));
    }
    // Keywords are never looked up for the first n_pos descriptors, so one that repeats a
    // positional argument stays uncounted and makes kws_found fall short.
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that matches no parameter from n_pos on; if every keyword
        // matches one, some keyword repeated a positional argument.
        for (size_t i = 0; i < kws->alloc; i++) {
            // Filled slots need not be contiguous, hence the walk over alloc instead of used.
            if (!zy_map_slot_is_filled(kws, i)) {
                continue;
            }
            zy_obj_t key = kws->table[i].key;
            bool matched = false;
            // Starting at n_pos leaves names already filled by position unmatched. With parameters
            // a and b, one positional value and a keyword a, the error names a.
            for (size_t j = n_pos; j < n_allowed; j++) {
                if (key == ZY_OBJ_NEW_QSTR(allowed[j].qst)) {
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                // A key that is not a qstr has no qstr value to extract, so ZY_QSTR_ takes its
                // place in the message.
                zy_raise_TypeError_varg(ZY_MSG(unexpected_kwarg_q), zy_obj_is_qstr(key)
                                                                        ? ZY_OBJ_QSTR_VALUE(key)
                                                                        : (qstr)ZY_QSTR_);
            }
        }
        // Reached when each key matches a descriptor yet the counts differ, as when one keyword
        // occurs twice: used is 2 but kws_found is 1.
        zy_raise_TypeError(ZY_MSG(extra_keyword_args));
    }
}

void zy_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const zy_obj_t *args, size_t n_allowed,
                               const zy_arg_t *allowed, zy_arg_val_t *out_vals) {
    zy_map_t kw_args;
    // Keyword entries directly follow the positionals, so with n_pos of 2 they start at args[2].
    // The map lives in this frame and serves only the call below.
    zy_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    zy_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// Like the other validators here, returns the accepted value unchanged so that a check can sit
// inside an expression.
zy_int_t zy_arg_validate_int(zy_int_t i, zy_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_d), arg_name, (int)required_i);
    }
    return i;
}

zy_int_t zy_arg_validate_int_min(zy_int_t i, zy_int_t min, qstr arg_name) {
    if (i < min) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_ge_d), arg_name, (int)min);
    }
    return i;
}

zy_int_t zy_arg_validate_int_max(zy_int_t i, zy_int_t max, qstr arg_name) {
    if (i > max) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_le_d), arg_name, (int)max);
    }
    return i;
}

// Both bounds are inclusive: 0 to 255 accepts 0 and 255 and rejects 256.
zy_int_t zy_arg_validate_int_range(zy_int_t i, zy_int_t min, zy_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_d_to_d), arg_name, (int)min, (int)max);
    }
    return i;
}

size_t zy_arg_validate_length(size_t len, size_t required_len, qstr arg_name) {
    if (len != required_len) {
        zy_raise_ValueError_varg(ZY_MSG(q_length_must_be_d), arg_name, (int)required_len);
    }
    return len;
}

size_t zy_arg_validate_length_min(size_t len, size_t min, qstr arg_name) {
    if (len < min) {
        zy_raise_ValueError_varg(ZY_MSG(q_length_must_be_ge_d), arg_name, (int)min);
    }
    return len;
}

size_t zy_arg_validate_length_max(size_t len, size_t max, qstr arg_name) {
    if (len > max) {
        zy_raise_ValueError_varg(ZY_MSG(q_length_must_be_le_d), arg_name, (int)max);
    }
    return len;
}

// Lengths are unsigned, so a negative number converted to size_t arrives as a huge length and
// fails the upper bound.
size_t zy_arg_validate_length_range(size_t len, size_t min, size_t max, qstr arg_name) {
    if (len < min || len > max) {
        zy_raise_ValueError_varg(ZY_MSG(q_length_must_be_d_to_d), arg_name, (int)min, (int)max);
    }
    return len;
}

// Differs from zy_arg_validate_int_range in raising IndexError and leaving the bounds out of the
// message. As max is inclusive, indexing four items from zero takes a max of 3.
zy_int_t zy_arg_validate_index_range(zy_int_t i, zy_int_t min, zy_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        zy_raise_IndexError_varg(ZY_MSG(q_out_of_range), arg_name);
    }
    return i;
}

zy_obj_t zy_arg_validate_type(zy_obj_t obj, const zy_obj_type_t *type, qstr arg_name) {
    // Types whose members live in the word itself cannot be checked by the record's type.
    zy_assert(type != &zy_type_bool && type != &zy_type_int && type != &zy_type_str &&
              type != &zy_type_NoneType && type != &zy_type_float);
    if (!zy_obj_is_exact_type(obj, type)) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), arg_name, (qstr)type->name,
                                (qstr)zy_obj_get_type_qstr(obj));
    }
    return obj;
}

// Strings need their own check because zy_arg_validate_type asserts that it is not given
// zy_type_str.
zy_obj_t zy_arg_validate_type_string(zy_obj_t obj, qstr arg_name) {
    if (!zy_obj_is_str(obj)) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), arg_name, (qstr)ZY_QSTR_str,
                                (qstr)zy_obj_get_type_qstr(obj));
    }
    return obj;
}

// Raises unconditionally, for callers that have already found the argument bad by a test of their
// own.
void zy_arg_error_invalid(qstr arg_name) {
    zy_raise_ValueError_varg(ZY_MSG(invalid_q), arg_name);
}

void zy_arg_error_unimpl_kw() {
    zy_raise_NotImplementedError(ZY_MSG(kwargs_not_implemented));
}
