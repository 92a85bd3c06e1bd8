// Interned strings: the two read-only pools, lookup, and interning into dynamic pools whose
// text lives in shared heap chunks.

#include "py/qstr.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

#include "genhdr/qstrdata.generated.h"

static_assert(ZY_QSTRnumber_of < (1u << 16), "qstr numbers must fit 16 bits");
static_assert(ZY_QSTR___xor__ == 216 && ZY_QSTR_append == 60 && ZY_QSTR_utf_hyphen_8 == 161,
              "the static pool numbering is fixed");

// Read-only pools: packed form (blob + offsets). Both record the initial dynamic-pool
// capacity as their alloc, which seeds the doubling of the dynamic pools.
static const qstr_pool_t qstr_static_pool = {
    nullptr,
    0,
    0,
    ZYLO_ALLOC_QSTR_ENTRIES_INIT,
    qstr_static_pool_len,
    const_cast<qstr_hash_t *>(qstr_static_hashes),
    nullptr,
    qstr_static_blob,
    qstr_static_offsets,
};

static const qstr_pool_t qstr_main_pool = {
    &qstr_static_pool,
    qstr_static_pool_len,
    1,
    ZYLO_ALLOC_QSTR_ENTRIES_INIT,
    qstr_main_pool_len,
    const_cast<qstr_hash_t *>(qstr_main_hashes),
    nullptr,
    qstr_main_blob,
    qstr_main_offsets,
};

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    size_t hash = 5381;
    for (const uint8_t *top = data + len; data < top; data++) {
        hash = (hash * 33) ^ *data;
    }
    hash &= 0xFF;
    // 0 means "not computed" for string objects, so it is never a hash.
    return hash == 0 ? 1 : hash;
}

void qstr_init() {
    ZY_STATE_VM(last_pool) = &qstr_main_pool;
    ZY_STATE_VM(qstr_last_chunk) = nullptr;
    ZY_STATE_VM(qstr_last_alloc) = 0;
    ZY_STATE_VM(qstr_last_used) = 0;
}

void qstr_reset() {
    qstr_init();
}

static inline const char *pool_entry(const qstr_pool_t *pool, size_t i, size_t *len) {
    if (pool->blob != nullptr) {
        *len = pool->offsets[i + 1] - pool->offsets[i] - 1;
        return pool->blob + pool->offsets[i];
    }
    *len = pool->lengths[i];
    return pool->qstrs[i];
}

// The newest pool; before the first qstr_init (messages printed early at boot) the read-only
// pools are already usable.
static inline const qstr_pool_t *newest_pool() {
    const qstr_pool_t *pool = ZY_STATE_VM(last_pool);
    return pool != nullptr ? pool : &qstr_main_pool;
}

static const qstr_pool_t *find_pool(qstr q, size_t *index) {
    const qstr_pool_t *pool = newest_pool();
    while (pool != nullptr) {
        if (q >= pool->total_prev_len) {
            *index = q - pool->total_prev_len;
            zy_assert(*index < pool->len);
            return pool;
        }
        pool = pool->prev;
    }
    zy_assert(false);
    return nullptr;
}

size_t qstr_hash(qstr q) {
    size_t i = 0;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool->hashes[i];
}

size_t qstr_len(qstr q) {
    size_t i = 0, len;
    const qstr_pool_t *pool = find_pool(q, &i);
    pool_entry(pool, i, &len);
    return len;
}

const char *qstr_str(qstr q) {
    size_t i = 0, len;
    const qstr_pool_t *pool = find_pool(q, &i);
    return pool_entry(pool, i, &len);
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    size_t i = 0;
    const qstr_pool_t *pool = find_pool(q, &i);
    return reinterpret_cast<const uint8_t *>(pool_entry(pool, i, len));
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return ZY_QSTR_;
    }
    size_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), str_len);
    for (const qstr_pool_t *pool = newest_pool(); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t lo = 0, hi = pool->len - 1;
        if (pool->is_sorted) {
            // Narrow by comparing the query's bytes only, as strncmp over its length does; the
            // scan below then checks length and hash.
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                size_t elen;
                const char *e = pool_entry(pool, mid, &elen);
                if (strncmp(str, e, str_len) > 0) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
        }
        for (size_t i = lo; i <= hi; i++) {
            size_t elen;
            const char *e = pool_entry(pool, i, &elen);
            if (pool->hashes[i] == hash && elen == str_len && memcmp(e, str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return ZY_QSTRnull;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != ZY_QSTRnull) {
        return q;
    }
    if (len > 255) {
        zy_raise_msg(&zy_type_RuntimeError, ZY_MSG(name_too_long));
    }

    size_t n_bytes = len + 1;
    uint8_t *chunk = ZY_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && ZY_STATE_VM(qstr_last_used) + n_bytes > ZY_STATE_VM(qstr_last_alloc)) {
        // Try to grow the chunk where it is; a chunk that cannot grow is trimmed to what it
        // uses and forgotten.
        size_t new_alloc = ZY_STATE_VM(qstr_last_alloc) + n_bytes;
        if (m_realloc_maybe(chunk, new_alloc, false) != nullptr) {
            ZY_STATE_VM(qstr_last_alloc) = new_alloc;
        } else {
            m_realloc_maybe(chunk, ZY_STATE_VM(qstr_last_used), false);
            ZY_STATE_VM(qstr_last_chunk) = nullptr;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        // Text is raw data: not scanned by the collector, and taking it must not collect.
        size_t al = n_bytes < ZYLO_ALLOC_QSTR_CHUNK_INIT ? ZYLO_ALLOC_QSTR_CHUNK_INIT : n_bytes;
        chunk = static_cast<uint8_t *>(gc_alloc(al, GC_ALLOC_FLAG_DO_NOT_COLLECT));
        if (chunk == nullptr) {
            al = n_bytes;
            chunk = static_cast<uint8_t *>(gc_alloc(al, GC_ALLOC_FLAG_DO_NOT_COLLECT));
            if (chunk == nullptr) {
                m_malloc_fail(n_bytes);
            }
        }
        ZY_STATE_VM(qstr_last_chunk) = chunk;
        ZY_STATE_VM(qstr_last_alloc) = al;
        ZY_STATE_VM(qstr_last_used) = 0;
    }

    char *text = reinterpret_cast<char *>(chunk + ZY_STATE_VM(qstr_last_used));
    ZY_STATE_VM(qstr_last_used) += n_bytes;
    memcpy(text, str, len);
    text[len] = '\0';
    size_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len);

    const qstr_pool_t *last = ZY_STATE_VM(last_pool);
    qstr_pool_t *pool;
    if (last->len >= last->alloc || last->blob != nullptr) {
        // A new pointer-form pool with twice the capacity: header and pointers, then hashes,
        // then lengths, all in one block.
        size_t new_alloc = last->alloc * 2;
        size_t bytes = sizeof(qstr_pool_t) + new_alloc * (sizeof(const char *) + 2);
        pool = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (pool == nullptr) {
            // The text's chunk would be unreachable without a pool entry.
            ZY_STATE_VM(qstr_last_chunk) = nullptr;
            zy_raise_msg_varg(&zy_type_MemoryError, ZY_MSG(qstr_pool_alloc_failed), (int)new_alloc);
        }
        pool->prev = last;
        pool->total_prev_len = last->total_prev_len + last->len;
        pool->is_sorted = 0;
        pool->alloc = new_alloc;
        pool->len = 0;
        pool->hashes = reinterpret_cast<qstr_hash_t *>(&pool->qstrs[new_alloc]);
        pool->lengths = pool->hashes + new_alloc;
        pool->blob = nullptr;
        pool->offsets = nullptr;
        ZY_STATE_VM(last_pool) = pool;
    } else {
        pool = const_cast<qstr_pool_t *>(last);
    }
    size_t at = pool->len;
    pool->hashes[at] = (qstr_hash_t)hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes,
                    size_t *n_total_bytes) {
    *n_pool = *n_qstr = *n_str_data_bytes = *n_total_bytes = 0;
    for (const qstr_pool_t *pool = ZY_STATE_VM(last_pool); pool != nullptr && pool->blob == nullptr;
         pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += sizeof(qstr_pool_t) + pool->alloc * (sizeof(const char *) + 2);
    }
    *n_total_bytes += *n_str_data_bytes;
}
