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

// The running value of the hash before it is cut to one byte: its low byte is the qstr hash
// and its higher bits feed the lookup filter below.
static inline size_t hash_full(const uint8_t *data, size_t len) {
    size_t hash = 5381;
    const uint8_t *top = data + len;
    // Four bytes per turn: the same chain of steps with a quarter of the loop overhead.
    for (; top - data >= 4; data += 4) {
        hash = (hash * 33) ^ data[0];
        hash = (hash * 33) ^ data[1];
        hash = (hash * 33) ^ data[2];
        hash = (hash * 33) ^ data[3];
    }
    for (; data < top; data++) {
        hash = (hash * 33) ^ *data;
    }
    return hash;
}

static inline size_t hash_byte(size_t full) {
    full &= 0xFF;
    // 0 means "not computed" for string objects, so it is never a hash.
    return full == 0 ? 1 : full;
}

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    return hash_byte(hash_full(data, len));
}

size_t qstr_compute_hash_full(const uint8_t *data, size_t len) {
    return hash_full(data, len);
}

// ---- lookup accelerators ----
//
// Most texts looked up are not interned (every new short string is checked), and a miss has
// to visit every pool. `qstr_filter` is a two-probe Bloom filter over the full hash: every
// interned text sets the bit of the low 13 bits of its full hash and the bit of the top 13
// bits of the full hash times an odd constant (which mixes all of its bits); either bit clear
// proves a miss without touching the pools. Bits are only ever added while the pools only
// grow, so the filter has no false negatives; qstr_init rebuilds it from the read-only pools.
// Until the first qstr_init, `qstr_filter_ready` is false and lookups search the pools in
// full.
//
// `qstr_char_cache` remembers the number of each one-byte ASCII text once it is known (0 when
// not yet known): characters taken from strings are interned one at a time and repeatedly.
// Numbers never change while the pools grow, and qstr_init clears the cache with the pools.
//
// `qstr_dyn_pools` lists the dynamic pools, oldest first, so that a number finds its pool
// without a walk. A new pool is made only when the newest is full and each has twice the
// entries of the one before, so the k-th dynamic pool (from 0) starts DYN_FIRST_ALLOC *
// (2^k - 1) numbers after the read-only pools. The entry so chosen is checked against the
// number, and anything the table does not answer is found by the walk from `last_pool`.
//
// `qstr_shape_filter` is a one-probe filter over the shape of a text: its length and its first,
// middle and last bytes. Every interned text sets its bit, so a clear bit proves a miss before
// the text is hashed; string objects made from texts it turns away compute their hash when it
// is first asked for.
//
// None of these is part of the pools: they change only which pools are searched, never the
// result.
constexpr size_t QSTR_FILTER_BITS = 8192;
static uint32_t qstr_filter[QSTR_FILTER_BITS / 32];
static uint32_t qstr_shape_filter[QSTR_FILTER_BITS / 32];
static bool qstr_filter_ready;
static qstr_short_t qstr_char_cache[128];

constexpr size_t QSTR_DYN_POOLS_MAX = 16;
constexpr size_t DYN_FIRST_ALLOC = 2 * ZYLO_ALLOC_QSTR_ENTRIES_INIT;
constexpr size_t DYN_FIRST_NUMBER = qstr_static_pool_len + qstr_main_pool_len;
static_assert(DYN_FIRST_NUMBER == ZY_QSTRnumber_of &&
                  DYN_FIRST_ALLOC == 2 * ZYLO_ALLOC_QSTR_ENTRIES_INIT,
              "qstr_data's inline path computes the pool table's positions the same way");
const qstr_pool_t *qstr_dyn_pools[QSTR_DYN_POOLS_MAX];
size_t qstr_dyn_count;

static_assert(QSTR_FILTER_BITS == 1u << 13, "the second probe takes the top 13 bits");

static inline size_t filter_bit_a(size_t full) {
    return full & (QSTR_FILTER_BITS - 1);
}

static inline size_t filter_bit_b(size_t full) {
    return static_cast<uint32_t>(static_cast<uint32_t>(full) * 0x9E3779B1u) >> (32 - 13);
}

static inline bool filter_bit(size_t bit) {
    return (qstr_filter[bit / 32] >> (bit % 32)) & 1;
}

static inline void filter_add(size_t full) {
    size_t a = filter_bit_a(full), b = filter_bit_b(full);
    qstr_filter[a / 32] |= 1u << (a % 32);
    qstr_filter[b / 32] |= 1u << (b % 32);
}

static inline bool filter_may_hold(size_t full) {
    return !qstr_filter_ready || (filter_bit(filter_bit_a(full)) && filter_bit(filter_bit_b(full)));
}

// The shape filter's bit for a text of 1..255 bytes.
static inline size_t shape_bit(const uint8_t *data, size_t len) {
    uint32_t key = static_cast<uint32_t>(len) | static_cast<uint32_t>(data[0]) << 8 |
                   static_cast<uint32_t>(data[len / 2]) << 16 |
                   static_cast<uint32_t>(data[len - 1]) << 24;
    return (key * 0x9E3779B1u) >> (32 - 13);
}

static inline void shape_add(const uint8_t *data, size_t len) {
    size_t bit = shape_bit(data, len);
    qstr_shape_filter[bit / 32] |= 1u << (bit % 32);
}

static inline bool shape_may_hold(const uint8_t *data, size_t len) {
    size_t bit = shape_bit(data, len);
    return !qstr_filter_ready || ((qstr_shape_filter[bit / 32] >> (bit % 32)) & 1);
}

static void filter_add_packed_pool(const qstr_pool_t *pool) {
    for (size_t i = 0; i < pool->len; i++) {
        size_t off = pool->offsets[i];
        size_t len = pool->offsets[i + 1] - off - 1;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(pool->blob + off);
        filter_add(hash_full(data, len));
        if (len > 0) {
            shape_add(data, len);
        }
    }
}

void qstr_init() {
    ZY_STATE_VM(last_pool) = &qstr_main_pool;
    ZY_STATE_VM(qstr_last_chunk) = nullptr;
    ZY_STATE_VM(qstr_last_alloc) = 0;
    ZY_STATE_VM(qstr_last_used) = 0;
    memset(qstr_filter, 0, sizeof(qstr_filter));
    memset(qstr_shape_filter, 0, sizeof(qstr_shape_filter));
    memset(qstr_char_cache, 0, sizeof(qstr_char_cache));
    qstr_dyn_count = 0;
    filter_add_packed_pool(&qstr_static_pool);
    filter_add_packed_pool(&qstr_main_pool);
    qstr_filter_ready = true;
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

// The walk from the newest pool, for numbers the pool table does not answer.
ZY_NOINLINE static const qstr_pool_t *find_pool_walk(qstr q, size_t *index) {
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

static inline __attribute__((always_inline)) const qstr_pool_t *find_pool(qstr q, size_t *index) {
    // The two read-only pools are always the oldest, so their numbers need no walk through
    // the dynamic pools.
    if (q < qstr_static_pool_len) {
        *index = q;
        return &qstr_static_pool;
    }
    if (q < DYN_FIRST_NUMBER) {
        *index = q - qstr_static_pool_len;
        return &qstr_main_pool;
    }
    size_t d = q - DYN_FIRST_NUMBER;
    size_t k = 31 - __builtin_clz(static_cast<unsigned>(d / DYN_FIRST_ALLOC + 1));
    if (k < qstr_dyn_count) {
        const qstr_pool_t *pool = qstr_dyn_pools[k];
        size_t i = q - pool->total_prev_len;
        if (i < pool->len) {
            *index = i;
            return pool;
        }
    }
    return find_pool_walk(q, index);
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

const uint8_t *qstr_data_other(qstr q, size_t *len) {
    // The same search as find_pool with each pool's storage form known on its path (the
    // inline part in qstr.h has tried the pool table already, so this repeats only that test).
    if (q >= DYN_FIRST_NUMBER) {
        size_t k =
            31 - __builtin_clz(static_cast<unsigned>((q - DYN_FIRST_NUMBER) / DYN_FIRST_ALLOC + 1));
        if (k < qstr_dyn_count) {
            const qstr_pool_t *pool = qstr_dyn_pools[k];
            size_t i = q - pool->total_prev_len;
            if (i < pool->len) {
                *len = pool->lengths[i];
                return reinterpret_cast<const uint8_t *>(pool->qstrs[i]);
            }
        }
    } else {
        const qstr_pool_t *pool = &qstr_static_pool;
        if (q >= qstr_static_pool_len) {
            pool = &qstr_main_pool;
            q -= qstr_static_pool_len;
        }
        size_t off = pool->offsets[q];
        *len = pool->offsets[q + 1] - off - 1;
        return reinterpret_cast<const uint8_t *>(pool->blob + off);
    }
    size_t i = 0;
    const qstr_pool_t *pool = find_pool_walk(q, &i);
    return reinterpret_cast<const uint8_t *>(pool_entry(pool, i, len));
}

// First entry in [from, to) of a pool holding exactly these bytes, or -1. Only entries whose
// one-byte hash matches are looked at further, so the scan runs over the pool's hash array
// (memchr) and touches the text of about one entry in 256.
static ptrdiff_t pool_scan(const qstr_pool_t *pool, size_t from, size_t to, const char *str,
                           size_t str_len, uint8_t hash) {
    const qstr_hash_t *hashes = pool->hashes;
    const qstr_hash_t *p = hashes + from;
    const qstr_hash_t *top = hashes + to;
    while (p < top) {
        p = static_cast<const qstr_hash_t *>(memchr(p, hash, top - p));
        if (p == nullptr) {
            break;
        }
        size_t i = p - hashes;
        size_t elen;
        const char *e = pool_entry(pool, i, &elen);
        if (elen == str_len && memcmp(e, str, str_len) == 0) {
            return i;
        }
        p++;
    }
    return -1;
}

// strncmp(str, e, n) > 0 for the binary search of the sorted pool: bytes compare unsigned and
// the comparison ends at a NUL in either text, as strncmp's does.
static inline bool query_after_entry(const char *str, const char *e, size_t n) {
    for (size_t k = 0; k < n; k++) {
        uint8_t a = static_cast<uint8_t>(str[k]), b = static_cast<uint8_t>(e[k]);
        if (a != b) {
            return a > b;
        }
        if (a == 0) {
            return false;
        }
    }
    return false;
}

// The pool search proper, for a text of 1..255 bytes whose full hash is known.
static qstr find_in_pools(const char *str, size_t str_len, size_t full) {
    uint8_t hash = hash_byte(full);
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
                if (query_after_entry(str, e, str_len)) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
        }
        ptrdiff_t i = pool_scan(pool, lo, hi + 1, str, str_len, hash);
        if (i >= 0) {
            return pool->total_prev_len + i;
        }
    }
    return ZY_QSTRnull;
}

// A cached one-byte text's number, checked against the pools' extent so that a cache entry
// can never name a qstr that does not exist.
static inline qstr char_cache_get(uint8_t c) {
    qstr q = qstr_char_cache[c];
    const qstr_pool_t *pool = newest_pool();
    return q < pool->total_prev_len + pool->len ? q : (qstr)ZY_QSTRnull;
}

// The search behind find_hashed's filter, which also fills the one-byte text cache.
ZY_NOINLINE static qstr find_hashed_search(const char *str, size_t str_len, size_t full) {
    qstr q = find_in_pools(str, str_len, full);
    uint8_t c = static_cast<uint8_t>(str[0]);
    if (str_len == 1 && c < 128 && q != ZY_QSTRnull && q <= UINT16_MAX) {
        qstr_char_cache[c] = static_cast<qstr_short_t>(q);
    }
    return q;
}

// Lookup of a text of 1..255 bytes with its full hash; filters, then searches. Inline: most
// texts are answered by the cache or turned away by the filter.
static inline qstr find_hashed(const char *str, size_t str_len, size_t full) {
    uint8_t c = static_cast<uint8_t>(str[0]);
    if (str_len == 1 && c < 128) {
        qstr q = char_cache_get(c);
        if (q != ZY_QSTRnull) {
            return q;
        }
    }
    if (!filter_may_hold(full)) {
        return ZY_QSTRnull;
    }
    return find_hashed_search(str, str_len, full);
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return ZY_QSTR_;
    }
    // Lengths are stored in one byte, so nothing longer was ever interned (and the text of a
    // long string need not be hashed here).
    if (str_len > 255) {
        return ZY_QSTRnull;
    }
    return find_hashed(str, str_len, hash_full(reinterpret_cast<const uint8_t *>(str), str_len));
}

qstr qstr_find_strn_and_hash(const char *str, size_t str_len, size_t *hash) {
    size_t full = hash_full(reinterpret_cast<const uint8_t *>(str), str_len);
    *hash = hash_byte(full);
    if (str_len == 0) {
        return ZY_QSTR_;
    }
    if (str_len > 255) {
        return ZY_QSTRnull;
    }
    return find_hashed(str, str_len, full);
}

qstr qstr_find_strn_maybe_hash(const char *str, size_t str_len, size_t *hash, size_t *full_out) {
    *hash = 0;
    if (str_len == 0) {
        return ZY_QSTR_;
    }
    if (str_len > 255) {
        return ZY_QSTRnull;
    }
    const uint8_t *data = reinterpret_cast<const uint8_t *>(str);
    if (str_len == 1 && data[0] < 128) {
        qstr q = char_cache_get(data[0]);
        if (q != ZY_QSTRnull) {
            return q;
        }
    }
    if (!shape_may_hold(data, str_len)) {
        return ZY_QSTRnull;
    }
    size_t full = hash_full(data, str_len);
    *hash = hash_byte(full);
    if (full_out != nullptr) {
        *full_out = full;
    }
    if (!filter_may_hold(full)) {
        return ZY_QSTRnull;
    }
    return find_hashed_search(str, str_len, full);
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

// Interning of a text of 1..255 bytes that no pool holds yet.
ZY_NOINLINE static qstr qstr_add(const char *str, size_t len, size_t full) {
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
    size_t hash = hash_byte(full);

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
        if (qstr_dyn_count < QSTR_DYN_POOLS_MAX) {
            qstr_dyn_pools[qstr_dyn_count++] = pool;
        }
    } else {
        pool = const_cast<qstr_pool_t *>(last);
    }
    size_t at = pool->len;
    pool->hashes[at] = (qstr_hash_t)hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool->len = at + 1;
    filter_add(full);
    shape_add(reinterpret_cast<const uint8_t *>(text), len);
    qstr q = pool->total_prev_len + at;
    if (len == 1 && static_cast<uint8_t>(str[0]) < 128 && q <= UINT16_MAX) {
        qstr_char_cache[static_cast<uint8_t>(str[0])] = static_cast<qstr_short_t>(q);
    }
    return q;
}

qstr qstr_from_char(uint8_t c) {
    qstr q = char_cache_get(c);
    if (q != ZY_QSTRnull) {
        return q;
    }
    char text = static_cast<char>(c);
    return qstr_from_strn(&text, 1);
}

qstr qstr_from_strn(const char *str, size_t len) {
    if (len == 0) {
        return ZY_QSTR_;
    }
    if (len == 1 && static_cast<uint8_t>(str[0]) < 128) {
        // Characters taken from strings come here one at a time: a known one needs no hash.
        qstr q = char_cache_get(static_cast<uint8_t>(str[0]));
        if (q != ZY_QSTRnull) {
            return q;
        }
    }
    if (len > 255) {
        zy_raise_msg(&zy_type_RuntimeError, ZY_MSG(name_too_long));
    }
    size_t full = hash_full(reinterpret_cast<const uint8_t *>(str), len);
    qstr q = find_hashed(str, len, full);
    if (q != ZY_QSTRnull) {
        return q;
    }
    return qstr_add(str, len, full);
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
