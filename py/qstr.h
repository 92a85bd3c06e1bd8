#pragma once
// Interned strings. Every name is stored once and referred to by its number (a qstr); two
// names are equal exactly when their numbers are. Numbers 0-216 form the fixed static pool
// (shared with precompiled files), then the sorted main pool of built-in names, then dynamic
// pools that grow on the heap during a run and are forgotten at the next interpreter start.
//
// Invariants: pools are only appended to; a pool's first number is the total length of all
// older pools; text is always NUL-terminated in storage; hashes are one byte and never 0.

#include "py/misc.h"

typedef uintptr_t qstr;
typedef uint16_t qstr_short_t;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;
typedef uint16_t qstr_offset_t;

#include "genhdr/qstrdefs.generated.h"

#define QSTR_TOTAL() (ZY_STATE_VM(last_pool)->total_prev_len + ZY_STATE_VM(last_pool)->len)

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *blob;
    const qstr_offset_t *offsets;
    const char *qstrs[];
};

void qstr_init();
void qstr_reset();

size_t qstr_compute_hash(const uint8_t *data, size_t len);
// The whole word the hash is cut from: its low byte gives qstr_compute_hash (0 becoming 1), and
// its higher bits spread the keys of large hash tables.
size_t qstr_compute_hash_full(const uint8_t *data, size_t len);

qstr qstr_find_strn(const char *str, size_t str_len); // 0 if not found
// The same lookup, also giving the text's hash (as qstr_compute_hash would) so that a string
// object built after a failed lookup need not hash its text a second time.
qstr qstr_find_strn_and_hash(const char *str, size_t str_len, size_t *hash);
// The same lookup for a text about to become a string object, hashing it only when the lookup
// needs the hash: *hash is the text's hash, or 0 when it was not computed; when it was, and
// full is given, *full is the whole word it was cut from (qstr_compute_hash_full).
qstr qstr_find_strn_maybe_hash(const char *str, size_t str_len, size_t *hash,
                               size_t *full = nullptr);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

// The qstr of a one-byte ASCII text (c < 128), interning it when needed: qstr_from_strn for
// that text, answered from the one-character cache when it can be.
qstr qstr_from_char(uint8_t c);

size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);

// The run-time pools, oldest first, as qstr.cpp lists them for finding a number's pool without
// a walk (qstr.cpp describes the table); read here by the inline path of qstr_data.
extern const qstr_pool_t *qstr_dyn_pools[];
extern size_t qstr_dyn_count;
// qstr_data for the numbers its inline path does not answer (the read-only pools, and any
// pool the table does not list).
const uint8_t *qstr_data_other(qstr q, size_t *len);

// The bytes and length of a qstr. Text taken apart at run time is mostly run-time names, so
// their pools are looked up here: the k-th run-time pool (from 0) has twice the entries of the
// one before and starts 2 * ZYLO_ALLOC_QSTR_ENTRIES_INIT * (2^k - 1) numbers after the
// built-in ones.
inline const uint8_t *qstr_data(qstr q, size_t *len) {
    if (q >= ZY_QSTRnumber_of) {
        size_t k = 31 - __builtin_clz(static_cast<unsigned>(
                            (q - ZY_QSTRnumber_of) / (2 * ZYLO_ALLOC_QSTR_ENTRIES_INIT) + 1));
        if (k < qstr_dyn_count) {
            const qstr_pool_t *pool = qstr_dyn_pools[k];
            size_t i = q - pool->total_prev_len;
            if (i < pool->len) {
                *len = pool->lengths[i];
                return reinterpret_cast<const uint8_t *>(pool->qstrs[i]);
            }
        }
    }
    return qstr_data_other(q, len);
}

// Number of pools and entries, for tests and gc info.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes,
                    size_t *n_total_bytes);
