// Helpers shared by every sequence type: slice bounds for copying, extraction with any step,
// repetition with its size checks, lexicographic comparison, and the index/count bodies.

#include "py/objseq.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

bool zy_seq_get_fast_slice_indexes(size_t len, zy_obj_t slice, zy_bound_slice_t *indexes) {
    zy_obj_slice_indices(slice, (zy_int_t)len, indexes);
    // Make [start, stop) (step > 0) or [stop, start] (step < 0) an empty range when the
    // bounds cross, so that callers can copy stop - start items without further checks.
    if (indexes->step < 0) {
        indexes->stop += 1;
        if (indexes->stop > indexes->start + 1) {
            indexes->stop = indexes->start + 1;
        }
    } else if (indexes->stop < indexes->start) {
        indexes->stop = indexes->start;
    }
    return indexes->step == 1;
}

zy_obj_t zy_seq_extract_slice(const zy_obj_t *items, const zy_bound_slice_t *bound) {
    zy_int_t start = bound->start, stop = bound->stop, step = bound->step;
    zy_obj_t res = zy_obj_new_list(0, nullptr);
    if (step < 0) {
        for (; start >= stop; start += step) {
            zy_obj_list_append(res, items[start]);
        }
    } else {
        for (; start < stop; start += step) {
            zy_obj_list_append(res, items[start]);
        }
    }
    return res;
}

size_t zy_seq_multiply_len(size_t item_size, size_t count) {
    uint64_t n = (uint64_t)item_size * (uint64_t)count;
    if (n > (uint64_t)INT32_MAX) {
        zy_raise_msg(&zy_type_OverflowError, ZY_MSG(seq_repeat_too_long));
    }
    return (size_t)n;
}

void zy_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest) {
    size_t block = item_size * len;
    uint8_t *d = static_cast<uint8_t *>(dest);
    for (size_t i = 0; i < times; i++) {
        memcpy(d, items, block);
        d += block;
    }
}

size_t zy_seq_obj_array_bytes(size_t n, size_t header) {
    // The size is computed in 64 bits so that a huge count fails like any allocation the heap
    // cannot serve, instead of wrapping round to a small block.
    uint64_t bytes = (uint64_t)n * sizeof(zy_obj_t) + header;
    if (bytes > (uint64_t)SIZE_MAX) {
        m_malloc_fail(SIZE_MAX);
    }
    return (size_t)bytes;
}

// Turns less and less-or-equal into more and more-or-equal with the operands swapped.
template <typename T>
static void seq_cmp_normalise(zy_binary_op_t *op, const T **d1, size_t *l1, const T **d2,
                              size_t *l2) {
    if (*op == ZY_BINARY_OP_LESS || *op == ZY_BINARY_OP_LESS_EQUAL) {
        const T *td = *d1;
        *d1 = *d2;
        *d2 = td;
        size_t tl = *l1;
        *l1 = *l2;
        *l2 = tl;
        *op = *op == ZY_BINARY_OP_LESS ? ZY_BINARY_OP_MORE : ZY_BINARY_OP_MORE_EQUAL;
    }
}

// With the common part equal, the lengths decide.
static bool seq_cmp_lengths(zy_binary_op_t op, size_t len1, size_t len2) {
    if (op == ZY_BINARY_OP_MORE) {
        return len1 > len2;
    }
    if (op == ZY_BINARY_OP_MORE_EQUAL) {
        return len1 >= len2;
    }
    return len1 == len2;
}

bool zy_seq_cmp_bytes(zy_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2) {
    if (op == ZY_BINARY_OP_EQUAL) {
        return len1 == len2 && memcmp(data1, data2, len1) == 0;
    }
    seq_cmp_normalise(&op, &data1, &len1, &data2, &len2);
    size_t min_len = len1 < len2 ? len1 : len2;
    int res = min_len == 0 ? 0 : memcmp(data1, data2, min_len);
    if (res != 0) {
        return res > 0; // memcmp compares unsigned bytes
    }
    return seq_cmp_lengths(op, len1, len2);
}

int zy_seq_cmp_str_order(zy_obj_t a, zy_obj_t b) {
    if (a == b) {
        return 0; // the same record, or the same interned string
    }
    size_t l1, l2;
    const uint8_t *d1 = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(a, &l1));
    const uint8_t *d2 = reinterpret_cast<const uint8_t *>(zy_obj_str_get_data_no_check(b, &l2));
    size_t n = l1 < l2 ? l1 : l2;
    if (n > 16) {
        int res = memcmp(d1, d2, n);
        if (res != 0) {
            return res;
        }
    } else {
        // Keys and names are short: a byte loop beats the library call for them.
        for (size_t i = 0; i < n; i++) {
            if (d1[i] != d2[i]) {
                return (int)d1[i] - (int)d2[i];
            }
        }
    }
    return (l1 > l2) - (l1 < l2);
}

bool zy_seq_cmp_objs(zy_binary_op_t op, const zy_obj_t *items1, size_t len1, const zy_obj_t *items2,
                     size_t len2) {
    if (op == ZY_BINARY_OP_EQUAL && len1 != len2) {
        return false;
    }
    seq_cmp_normalise(&op, &items1, &len1, &items2, &len2);
    size_t min_len = len1 < len2 ? len1 : len2;
    for (size_t i = 0; i < min_len; i++) {
        zy_obj_t a = items1[i], b = items2[i];
        if (a & b & 1) {
            // Two small ints: equal words are equal values, and the order is the value order.
            if (a == b) {
                continue;
            }
            if (op == ZY_BINARY_OP_EQUAL) {
                return false;
            }
            if (op == ZY_BINARY_OP_MORE || op == ZY_BINARY_OP_MORE_EQUAL) {
                return ZY_OBJ_SMALL_INT_VALUE(a) > ZY_OBJ_SMALL_INT_VALUE(b);
            }
        }
        if (zy_obj_is_str(a) && zy_obj_is_str(b)) {
            // Two strs: their own equality and order, without the generic dispatch.
            int order = zy_seq_cmp_str_order(a, b);
            if (order == 0) {
                continue;
            }
            if (op == ZY_BINARY_OP_EQUAL) {
                return false;
            }
            return order > 0; // more and more-or-equal agree on an unequal pair
        }
        if (!zy_obj_equal(a, b)) {
            if (op == ZY_BINARY_OP_EQUAL) {
                return false;
            }
            return zy_binary_op(op, a, b) == zy_const_true;
        }
    }
    return seq_cmp_lengths(op, len1, len2);
}

zy_obj_t zy_seq_index_obj(const zy_obj_t *items, size_t len, size_t n_args, const zy_obj_t *args) {
    const zy_obj_type_t *type = zy_obj_get_type(args[0]);
    zy_obj_t value = args[1];
    size_t start = 0, stop = len;
    if (n_args >= 3) {
        start = zy_get_index(type, len, args[2], true);
        if (n_args >= 4) {
            stop = zy_get_index(type, len, args[3], true);
        }
    }
    for (size_t i = start; i < stop; i++) {
        if (zy_obj_equal(items[i], value)) {
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)i);
        }
    }
    zy_raise_ValueError(ZY_MSG(object_not_in_sequence));
}

zy_obj_t zy_seq_count_obj(const zy_obj_t *items, size_t len, zy_obj_t value) {
    zy_int_t count = 0;
    for (size_t i = 0; i < len; i++) {
        if (zy_obj_equal(items[i], value)) {
            count++;
        }
    }
    return ZY_OBJ_NEW_SMALL_INT(count);
}
