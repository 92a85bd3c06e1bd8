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

qstr qstr_find_strn(const char *str, size_t str_len); // 0 if not found
// The same lookup, also giving the text's hash (as qstr_compute_hash would) so that a string
// object built after a failed lookup need not hash its text a second time.
qstr qstr_find_strn_and_hash(const char *str, size_t str_len, size_t *hash);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

// Number of pools and entries, for tests and gc info.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes,
                    size_t *n_total_bytes);
