// The garbage-collected heap: area layout, block search, mark-and-sweep collection and the
// finaliser pass. See py/gc.h for the table layout.
//
// Invariants kept here:
// - Every allocation is a HEAD block followed by zero or more TAIL blocks in one area; MARK
//   only exists while GC_COLLECT_FLAG is set (between gc_collect_start and the sweep).
// - In each area, every table byte before gc_last_free_atb_index describes used blocks only,
//   and no block after gc_last_used_block is in use.
// - gc_last_free_area is NULL only before the first gc_init since power-up.

#include "py/gc.h"

#include "py/zystate.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if ZYLO_DEBUG_ALLOC_FAIL
size_t gc_debug_fail_countdown;
#endif

gc_stats_t gc_stats;

namespace {

constexpr size_t BLOCKS_PER_ATB = 4;
constexpr size_t BLOCKS_PER_FTB = 8;
constexpr size_t BITS_PER_BYTE = 8;
// Bits of tables and pool per byte of allocation table: 8 (allocation) + 4 (finaliser) +
// 4 (collect) + 4 blocks of 128 bits.
constexpr size_t AREA_BITS_PER_ATB_BYTE =
    BITS_PER_BYTE + 2 * BLOCKS_PER_ATB + BLOCKS_PER_ATB * BYTES_PER_BLOCK * BITS_PER_BYTE;
static_assert(AREA_BITS_PER_ATB_BYTE == 528);
static_assert(BYTES_PER_BLOCK == 16, "pointers are recognised by 16-byte alignment");

inline zy_state_mem_area_t *gc_first_area() {
    return &ZY_STATE_MEM(area);
}

inline size_t area_num_blocks(const zy_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}

// ---- table accessors ----

inline unsigned atb_get_kind(const zy_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) &
           3;
}

inline void atb_set_kind(zy_state_mem_area_t *area, size_t block, unsigned kind) {
    uint8_t *b = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    *b = static_cast<uint8_t>((*b & ~(3u << shift)) | (kind << shift));
}

// Sets blocks [first, end) to one kind, whole table bytes at a time in the middle.
inline void atb_set_kind_run(zy_state_mem_area_t *area, size_t first, size_t end, unsigned kind) {
    size_t b = first;
    while (b < end && b % BLOCKS_PER_ATB != 0) {
        atb_set_kind(area, b++, kind);
    }
    if (b + BLOCKS_PER_ATB <= end) {
        size_t n_bytes = (end - b) / BLOCKS_PER_ATB;
        memset(&area->gc_alloc_table_start[b / BLOCKS_PER_ATB], static_cast<int>(kind * 0x55u),
               n_bytes);
        b += n_bytes * BLOCKS_PER_ATB;
    }
    while (b < end) {
        atb_set_kind(area, b++, kind);
    }
}

inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
inline void bit_set(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] |= static_cast<uint8_t>(1u << (block % BLOCKS_PER_FTB));
}
inline void bit_clear(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] &= static_cast<uint8_t>(~(1u << (block % BLOCKS_PER_FTB)));
}

// Sweeping and searching look at the allocation table 32 bits at a time: 16 blocks, block b of
// the word at bits 2b and 2b+1 (the table is little-endian, block 4k+j of the area in byte k at
// shift 2j). With only its even bits kept, a word is a mask of 16 blocks in which bit 2b stands
// for block b.
constexpr uint32_t ATW_EVEN_BITS = 0x55555555u;
constexpr size_t BLOCKS_PER_ATW = 16;
constexpr size_t BYTES_PER_ATW = sizeof(uint32_t);

// Table word w of an area; bytes past the end of the table read as `pad` bytes.
inline uint32_t atw_load(const uint8_t *atb, size_t len, size_t w, uint8_t pad) {
    size_t i = w * BYTES_PER_ATW;
    uint32_t v;
    if (ZY_LIKELY(i + BYTES_PER_ATW <= len)) {
        memcpy(&v, atb + i, sizeof(v));
        return v;
    }
    v = 0;
    for (size_t k = 0; k < BYTES_PER_ATW; k++) {
        uint32_t byte = i + k < len ? atb[i + k] : pad;
        v |= byte << (8 * k);
    }
    return v;
}

// Stores table word w, leaving alone what lies past the end of the table.
inline void atw_store(uint8_t *atb, size_t len, size_t w, uint32_t v) {
    size_t i = w * BYTES_PER_ATW;
    if (ZY_LIKELY(i + BYTES_PER_ATW <= len)) {
        memcpy(atb + i, &v, sizeof(v));
        return;
    }
    for (size_t k = 0; i + k < len; k++) {
        atb[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

inline uint8_t *block_ptr(const zy_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}
inline size_t block_of(const zy_state_mem_area_t *area, const void *ptr) {
    return static_cast<size_t>(static_cast<const uint8_t *>(ptr) - area->gc_pool_start) /
           BYTES_PER_BLOCK;
}

// ---- search hints for runs of several blocks ----
//
// The single-block search starts at gc_last_free_atb_index, which always points at or before the
// first free block. A search for n > 1 blocks starting there would pass over every isolated free
// block a collection left behind, on every allocation. So for each small run length the
// collector also remembers how far the last search for it got: hint (area A, byte S) for length
// n means that no run of n or more free blocks starts, counting from each area's own
// gc_last_free_atb_index, in an area from gc_last_free_area up to A, nor in A before byte S.
// Starting the search there therefore finds exactly the run the full search would find. The
// hint for n also holds for any longer run. Lengths 2 to 8 have one hint each; a few more
// hints remember the longest lengths asked for recently (a program slicing or building lists
// of one size asks for the same length again and again); other lengths use the hint for 8.
//
// Allocation only uses blocks, which keeps every hint true. Freeing can create runs, so every
// path that frees blocks adjusts or forgets the hints; a collection forgets them all.
constexpr size_t GC_RUN_HINT_MIN = 2;
constexpr size_t GC_RUN_HINT_MAX = 8;
constexpr size_t GC_RUN_HINT_SMALL = GC_RUN_HINT_MAX - GC_RUN_HINT_MIN + 1;
constexpr size_t GC_RUN_HINT_LONG = 4;

struct gc_run_hint_t {
    zy_state_mem_area_t *area; // NULL: no hint, search from gc_last_free_area
    size_t atb_index;
    size_t n_blocks; // the run length the hint is about
};

// Zero-initialised, so no constructor runs; reset by gc_init for every interpreter run.
gc_run_hint_t gc_run_hints[GC_RUN_HINT_SMALL + GC_RUN_HINT_LONG];
size_t gc_run_hint_long_next; // the long-run hint to replace next

// The hint a search for n_blocks may start from, and (through *update) the one its result may
// be recorded in: only a hint about exactly n_blocks can take it.
inline gc_run_hint_t *gc_run_hint_for(size_t n_blocks, gc_run_hint_t **update) {
    if (n_blocks <= GC_RUN_HINT_MAX) {
        gc_run_hint_t *h = &gc_run_hints[n_blocks - GC_RUN_HINT_MIN];
        h->n_blocks = n_blocks;
        *update = h;
        return h;
    }
    for (size_t i = GC_RUN_HINT_SMALL; i < GC_RUN_HINT_SMALL + GC_RUN_HINT_LONG; i++) {
        if (gc_run_hints[i].n_blocks == n_blocks) {
            *update = &gc_run_hints[i];
            return &gc_run_hints[i];
        }
    }
    gc_run_hint_t *h = &gc_run_hints[GC_RUN_HINT_SMALL + gc_run_hint_long_next];
    gc_run_hint_long_next = (gc_run_hint_long_next + 1) % GC_RUN_HINT_LONG;
    h->area = nullptr;
    h->n_blocks = n_blocks;
    *update = h;
    return &gc_run_hints[GC_RUN_HINT_MAX - GC_RUN_HINT_MIN];
}

void gc_run_hints_forget() {
    memset(gc_run_hints, 0, sizeof(gc_run_hints));
    gc_run_hint_long_next = 0;
}

// ---- when collections run ----
//
// Besides the collection an allocation that finds no room runs, a collection runs once the
// allowance set by the last one has been allocated: the larger of a fixed minimum and the live
// data that collection left, scaled. Short-lived objects then keep reusing the same low blocks
// instead of spreading over the whole heap between collections, so long-lived small objects stay
// packed at the bottom and long runs stay free above them for large tables; and a program with much
// live data is collected only after allocating about as much again, so the cost of marking stays in
// proportion.
//
// When a collection leaves less free space than the allowance, the heap is too small for the
// data it holds (or, with little live data, so small that it would be collected again after a
// few kilobytes): the next allocation that finds no room grows the heap before collecting
// again. So the heap settles at about the live data plus the allowance, within what the port
// heap has.
size_t gc_alloc_budget;    // blocks that may be allocated before the next collection
size_t gc_alloc_allowance; // the budget the last collection set
bool gc_grow_first;        // the last collection freed little: grow before collecting
size_t gc_live_blocks;     // blocks in use after the last sweep (counted by the sweep)

constexpr size_t GC_ALLOWANCE_MIN_BLOCKS = ZYLO_GC_ALLOWANCE_MIN / BYTES_PER_BLOCK;

void gc_policy_reset() {
    gc_alloc_allowance = GC_ALLOWANCE_MIN_BLOCKS;
    gc_alloc_budget = GC_ALLOWANCE_MIN_BLOCKS;
    gc_grow_first = false;
    gc_live_blocks = 0;
}

// Charges an allocation of n blocks made by the slow path to the budget.
inline void gc_budget_take(size_t n_blocks) {
    gc_alloc_budget = gc_alloc_budget > n_blocks ? gc_alloc_budget - n_blocks : 0;
}

// Blocks from `block` on in `area` became free. A run of n that now starts before block 4S must
// reach the freed block through fewer than n old free blocks, so it starts after block - n: the
// hint in this area moves back to that point. Runs may appear in any area, and this one's place
// in the list relative to another hint's area is unknown, so hints elsewhere are dropped.
void gc_run_hints_note_freed(const zy_state_mem_area_t *area, size_t block) {
    for (gc_run_hint_t &hint : gc_run_hints) {
        gc_run_hint_t *h = &hint;
        if (h->area == nullptr) {
            continue;
        }
        if (h->area != area) {
            h->area = nullptr;
            continue;
        }
        size_t n = h->n_blocks;
        size_t safe = block + 1 > n ? (block + 1 - n) / BLOCKS_PER_ATB : 0;
        if (safe < h->atb_index) {
            h->atb_index = safe;
        }
    }
}

// ---- area layout ----

// Lays out tables and pool over [start, end) and zeroes the tables.
void gc_setup_area(zy_state_mem_area_t *area, uint8_t *start, uint8_t *end) {
    size_t total = static_cast<size_t>(end - start);
    size_t atb_len = total == 0 ? 0 : ((total - 1) * BITS_PER_BYTE) / AREA_BITS_PER_ATB_BYTE;
    uint8_t *pool_end = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(end) &
                                                    ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    size_t ftb_len;
    for (;;) {
        ftb_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
        // The table length assumes the whole range; when the end is not on a block boundary
        // the rounding can make the pool reach back into the tables. One block row less then.
        if (atb_len == 0 || pool_end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK >=
                                start + atb_len + 1 + 2 * ftb_len) {
            break;
        }
        atb_len--;
    }

    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = atb_len;
    // One gap byte separates the allocation table from the bit tables.
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start + ftb_len;
    area->gc_pool_end = pool_end;
    area->gc_pool_start = pool_end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    zy_assert(atb_len == 0 || area->gc_pool_start >= area->gc_collect_table_start + ftb_len);

    memset(start, 0, atb_len + 1 + 2 * ftb_len);
    area->next = nullptr;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
}

void gc_recompute_pool_bounds() {
    zy_state_mem_area_t *area = gc_first_area();
    uint8_t *lo = area->gc_pool_start;
    uint8_t *hi = area->gc_pool_end;
    for (area = area->next; area != nullptr; area = area->next) {
        if (area->gc_pool_start < lo) {
            lo = area->gc_pool_start;
        }
        if (area->gc_pool_end > hi) {
            hi = area->gc_pool_end;
        }
    }
    ZY_STATE_MEM(area_pool_min) = lo;
    ZY_STATE_MEM(area_pool_max) = hi;
}

// Bytes of port heap an area needs to hold a pool of at least k blocks.
size_t gc_area_size_for_blocks(size_t k) {
    size_t blocks = (k + 3) & ~(size_t)3;
    size_t bytes = blocks * BYTES_PER_BLOCK + blocks / BLOCKS_PER_ATB +
                   2 * ((blocks + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB) + 68;
    return bytes & ~(size_t)(BYTES_PER_BLOCK - 1);
}

// Takes a new area from the port heap, big enough for n_blocks and, when the port heap has the
// room, as big as the whole heap so far (the heap roughly doubles each time).
bool gc_try_add_area(size_t n_blocks) {
    if (n_blocks > SIZE_MAX / (2 * BYTES_PER_BLOCK)) {
        return false; // no memory could hold it, and its size would not even be representable
    }
    size_t needed = gc_area_size_for_blocks(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (avail < needed) {
        return false;
    }
    size_t total_blocks = 0;
    zy_state_mem_area_t *last = nullptr;
    for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
        total_blocks += area_num_blocks(area);
        last = area;
    }
    size_t want = gc_area_size_for_blocks(total_blocks);
    if (want < needed) {
        want = needed;
    }
    if (want > avail) {
        want = avail;
    }
    uint8_t *mem = static_cast<uint8_t *>(port_malloc(want, false));
    if (mem == nullptr) {
        return false;
    }
    auto *area = reinterpret_cast<zy_state_mem_area_t *>(mem);
    gc_setup_area(area, mem + sizeof(zy_state_mem_area_t), mem + want);
    last->next = area;
    if (area->gc_pool_start < ZY_STATE_MEM(area_pool_min)) {
        ZY_STATE_MEM(area_pool_min) = area->gc_pool_start;
    }
    if (area->gc_pool_end > ZY_STATE_MEM(area_pool_max)) {
        ZY_STATE_MEM(area_pool_max) = area->gc_pool_end;
    }
    return true;
}

// ---- marking ----

// The area whose pool holds ptr, or NULL.
zy_state_mem_area_t *gc_area_of(const void *ptr) {
    const uint8_t *p = static_cast<const uint8_t *>(ptr);
    if (p < ZY_STATE_MEM(area_pool_min) || p >= ZY_STATE_MEM(area_pool_max)) {
        return nullptr;
    }
    for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
        if (p >= area->gc_pool_start && p < area->gc_pool_end) {
            return area;
        }
    }
    return nullptr;
}

// The number of TAIL blocks that follow the head at `block`, sixteen blocks per step. Table
// bytes past the end read as free, which ends the count at the last block of the area.
size_t gc_count_tails(const zy_state_mem_area_t *area, size_t block) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t len = area->gc_alloc_table_byte_len;
    size_t b = block + 1;
    size_t w = b / BLOCKS_PER_ATW;
    size_t n_words = (len + BYTES_PER_ATW - 1) / BYTES_PER_ATW;
    // Bit 2k of `other` is set when block k of the word is not a TAIL (10).
    uint32_t from = ~uint32_t{0} << (2 * (b % BLOCKS_PER_ATW));
    for (; w < n_words; w++, from = ~uint32_t{0}) {
        uint32_t v = atw_load(atb, len, w, 0);
        uint32_t other = ~((v >> 1) & ~v) & ATW_EVEN_BITS & from;
        if (other != 0) {
            return w * BLOCKS_PER_ATW + static_cast<size_t>(__builtin_ctz(other)) / 2 - b;
        }
    }
    return area_num_blocks(area) - b;
}

// An area as marking sees it: bounds kept as an offset range so that one unsigned comparison
// tests a candidate, and the tables it reads.
struct gc_mark_area_t {
    zy_state_mem_area_t *area;
    uintptr_t pool_start;
    uintptr_t pool_span;
    uint8_t *atb;
    const uint8_t *collect;
};

inline void gc_mark_area_set(gc_mark_area_t *m, zy_state_mem_area_t *area) {
    m->area = area;
    m->pool_start = reinterpret_cast<uintptr_t>(area->gc_pool_start);
    m->pool_span = static_cast<uintptr_t>(area->gc_pool_end - area->gc_pool_start);
    m->atb = area->gc_alloc_table_start;
    m->collect = area->gc_collect_table_start;
}

// Turns an unmarked HEAD into MARK; false for any other kind. HEAD (01) becomes MARK (11) by
// setting the high bit.
inline bool gc_mark_block(uint8_t *atb, size_t block) {
    uint8_t *byte = &atb[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    unsigned a = *byte;
    if (((a >> shift) & 3) != AT_HEAD) {
        return false;
    }
    *byte = static_cast<uint8_t>(a | (2u << shift));
    return true;
}

// Undoes gc_mark_block: the block is HEAD again.
inline void gc_unmark_block(uint8_t *atb, size_t block) {
    atb[block / BLOCKS_PER_ATB] &= static_cast<uint8_t>(~(2u << (2 * (block % BLOCKS_PER_ATB))));
}

// The slow half of the candidate test: a 16-byte aligned word within [area_pool_min,
// area_pool_max) that is not in the areas tried first. The area whose pool holds it, if any.
ZY_NOINLINE zy_state_mem_area_t *gc_area_of_candidate(uintptr_t word) {
    for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
        uintptr_t start = reinterpret_cast<uintptr_t>(area->gc_pool_start);
        if (word - start < static_cast<uintptr_t>(area->gc_pool_end - area->gc_pool_start)) {
            return area;
        }
    }
    return nullptr;
}

// The candidate test of a word: 16-byte aligned and within [heap_lo, heap_lo + heap_span)
// before any area is looked at. Tagged words (small ints, interned strings, immediates) are
// never aligned, and most aligned words that are not heap pointers (NULL, type and other
// static records) fall outside the heap range.
struct gc_word_filter_t {
    uintptr_t heap_lo;
    uintptr_t heap_span;
#if defined(__SSE2__)
    // The same test on four words at once. Lanes compare as signed numbers, so the offset from
    // heap_lo and the span are both biased by 2^31.
    __m128i low_bits; // BYTES_PER_BLOCK - 1 in each lane
    __m128i lo;       // heap_lo + 2^31
    __m128i span;     // heap_span - 2^31
#endif
};

inline gc_word_filter_t gc_word_filter() {
    gc_word_filter_t f;
    f.heap_lo = reinterpret_cast<uintptr_t>(ZY_STATE_MEM(area_pool_min));
    f.heap_span = reinterpret_cast<uintptr_t>(ZY_STATE_MEM(area_pool_max)) - f.heap_lo;
#if defined(__SSE2__)
    static_assert(sizeof(uintptr_t) == sizeof(int32_t));
    f.low_bits = _mm_set1_epi32(BYTES_PER_BLOCK - 1);
    f.lo = _mm_set1_epi32(static_cast<int32_t>(f.heap_lo + 0x80000000u));
    f.span = _mm_set1_epi32(static_cast<int32_t>(f.heap_span - 0x80000000u));
#endif
    return f;
}

inline bool gc_is_candidate(const gc_word_filter_t &f, uintptr_t word) {
    return (word & (BYTES_PER_BLOCK - 1)) == 0 && word - f.heap_lo < f.heap_span;
}

// Calls fn on each candidate among words[0..3], in order, until it returns true (which is then
// returned). Marking spends most of its time here: the words it reads are mostly tagged values,
// NULL and pointers to static data. With vector instructions the four words are tested at once
// and only the candidates are looked at one by one.
template <typename Fn>
__attribute__((always_inline, no_sanitize_address, no_sanitize("undefined"))) inline bool
gc_for_each_candidate(const gc_word_filter_t &f, const uintptr_t *words, Fn &&fn) {
    // Read through volatile: for the machine stack these are other functions' frames.
    const volatile uintptr_t *v = words;
#if defined(__SSE2__)
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
    __m128i aligned = _mm_cmpeq_epi32(_mm_and_si128(x, f.low_bits), _mm_setzero_si128());
    __m128i in_range = _mm_cmplt_epi32(_mm_sub_epi32(x, f.lo), f.span);
    unsigned m =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(aligned, in_range))));
    for (; m != 0; m &= m - 1) {
        if (fn(v[__builtin_ctz(m)])) {
            return true;
        }
    }
    return false;
#else
    for (size_t k = 0; k < 4; k++) {
        uintptr_t w = v[k];
        if (gc_is_candidate(f, w) && fn(w)) {
            return true;
        }
    }
    return false;
#endif
}

// How many allocations may have their scan paused at once (see gc_mark_subtree).
constexpr size_t GC_MARK_PAUSE_SLOTS = 8;

// Traces everything reachable from a marked block without recursion.
//
// Each newly marked head that may hold pointers goes on the fixed mark stack (raw data needs
// no tracing, so it is only marked). When the stack is full, the scan of the allocation being
// traced pauses at the word that found the new head: that head is left unmarked, the rest of
// the allocation is remembered in one of a few pause slots, and the stack is emptied first;
// the scan resumes (and finds the head again) once the stack is empty. Only when all pause
// slots are taken as well does a new head stay marked but untraced, with gc_stack_overflow
// asking gc_collect_end to rescan the tables for it. So an allocation with many children
// (a long list of objects) does not overflow the stack, and a long chain never did.
void gc_mark_subtree(zy_state_mem_area_t *area, size_t block) {
    // Areas are neither added nor removed while marking, so the filter bounds stay put.
    const gc_word_filter_t filter = gc_word_filter();
    size_t *const block_stack = ZY_STATE_MEM(gc_block_stack);
    zy_state_mem_area_t **const area_stack = ZY_STATE_MEM(gc_area_stack);
    // `cur` is the area of the allocation being traced, whose children usually sit in the same
    // pool; `alt` is the area the last candidate outside it was found in.
    gc_mark_area_t cur;
    gc_mark_area_t alt;
    gc_mark_area_set(&cur, area);
    alt = cur;
    const uintptr_t *paused_at[GC_MARK_PAUSE_SLOTS];
    const uintptr_t *paused_end[GC_MARK_PAUSE_SLOTS];
    size_t n_paused = 0;
    size_t sp = 0;
    for (;;) {
        const uintptr_t *words = nullptr;
        const uintptr_t *words_end = nullptr;
        // Raw data (big-number digits, text, buffers) is not scanned, so its length is not
        // needed either.
        if (bit_get(cur.collect, block)) {
            // Most allocations are one block: the following block is then not a TAIL.
            size_t n_blocks = 1;
            size_t next = block + 1;
            if (next < area_num_blocks(cur.area) &&
                ((cur.atb[next / BLOCKS_PER_ATB] >> (2 * (next % BLOCKS_PER_ATB))) & 3) ==
                    AT_TAIL) {
                n_blocks = gc_count_tails(cur.area, block) + 1;
                zy_assert(block + n_blocks <= area_num_blocks(cur.area));
            }
            words = reinterpret_cast<const uintptr_t *>(cur.pool_start + block * BYTES_PER_BLOCK);
            words_end = words + n_blocks * WORDS_PER_BLOCK;
        }
        // One candidate word of the allocation: true when the scan has to pause at its block.
        auto visit = [&](uintptr_t w) __attribute__((always_inline))->bool {
            const gc_mark_area_t *in;
            if (w - cur.pool_start < cur.pool_span) {
                in = &cur;
            } else if (w - alt.pool_start < alt.pool_span) {
                in = &alt;
            } else {
                zy_state_mem_area_t *a = gc_area_of_candidate(w);
                if (a == nullptr) {
                    return false;
                }
                gc_mark_area_set(&alt, a);
                in = &alt;
            }
            size_t child = (w - in->pool_start) / BYTES_PER_BLOCK;
            if (!gc_mark_block(in->atb, child) || !bit_get(in->collect, child)) {
                return false;
            }
            if (ZY_LIKELY(sp < ZYLO_ALLOC_GC_STACK_SIZE)) {
                block_stack[sp] = child;
                area_stack[sp] = in->area;
                sp++;
                return false;
            }
            if (n_paused < GC_MARK_PAUSE_SLOTS) {
                gc_unmark_block(in->atb, child);
                return true;
            }
            ZY_STATE_MEM(gc_stack_overflow) = true;
            return false;
        };
        for (;;) {
            // A block at a time; a paused scan resumes at the start of its block, where the
            // words already seen find nothing new.
            for (; words != words_end; words += WORDS_PER_BLOCK) {
                static_assert(WORDS_PER_BLOCK == 4);
                if (gc_for_each_candidate(filter, words, visit)) {
                    paused_at[n_paused] = words;
                    paused_end[n_paused] = words_end;
                    n_paused++;
                    break;
                }
            }
            if (sp != 0 || n_paused == 0) {
                break;
            }
            // The stack is empty: go on with the scan paused last.
            n_paused--;
            words = paused_at[n_paused];
            words_end = paused_end[n_paused];
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = block_stack[sp];
        zy_state_mem_area_t *a = area_stack[sp];
        if (a != cur.area) {
            gc_mark_area_set(&cur, a);
        }
    }
}

// The area the last root candidate was found in: root words (the machine stack above all)
// mostly point into one area, which is then tried before the list is walked. Cleared at both
// ends of a collection, so that it never outlives an area the sweep returns; its span is 0 then.
gc_mark_area_t gc_root_area;

void gc_root_area_forget() {
    memset(&gc_root_area, 0, sizeof(gc_root_area));
}

// Marks from one candidate word that passed the alignment and heap-range filter. Raw data has
// nothing to trace, so only a head that may hold pointers goes on to gc_mark_subtree.
ZY_NOINLINE void gc_mark_candidate(uintptr_t word) {
    if (word - gc_root_area.pool_start >= gc_root_area.pool_span) {
        zy_state_mem_area_t *area = gc_area_of_candidate(word);
        if (area == nullptr) {
            return;
        }
        gc_mark_area_set(&gc_root_area, area);
    }
    size_t block = (word - gc_root_area.pool_start) / BYTES_PER_BLOCK;
    if (gc_mark_block(gc_root_area.atb, block) && bit_get(gc_root_area.collect, block)) {
        gc_mark_subtree(gc_root_area.area, block);
    }
}

// Marks from every word of [ptrs, ptrs + len).
void gc_mark_words(void *const *ptrs, size_t len) {
    const gc_word_filter_t filter = gc_word_filter();
    auto visit = [](uintptr_t w) __attribute__((always_inline)) {
        gc_mark_candidate(w);
        return false;
    };
    const uintptr_t *words = reinterpret_cast<const uintptr_t *>(ptrs);
    size_t i = 0;
    for (; len - i >= 4; i += 4) {
        gc_for_each_candidate(filter, words + i, visit);
    }
    for (; i < len; i++) {
        if (gc_is_candidate(filter, words[i])) {
            gc_mark_candidate(words[i]);
        }
    }
}

// Scans the machine stack from the caller's frames up to stack_top. It reads every word of
// other functions' frames, red zones and padding included, so the sanitizers must not check
// these loads; the candidate words are then tested like any other root.
ZY_NOINLINE __attribute__((no_sanitize_address, no_sanitize("undefined"))) void
gc_collect_stack_below_caller() {
    // This frame lies below the frame that spilled the registers, so scanning from here
    // covers the spilled values and every caller frame.
    uintptr_t lo = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    lo &= ~(uintptr_t)(sizeof(uintptr_t) - 1);
    uintptr_t hi = reinterpret_cast<uintptr_t>(ZY_STATE_THREAD(stack_top));
    if (hi <= lo) {
        return;
    }
    const gc_word_filter_t filter = gc_word_filter();
    auto visit = [](uintptr_t w) __attribute__((always_inline)) {
        gc_mark_candidate(w);
        return false;
    };
    // Four words per step: most are return addresses, frame links and small values.
    constexpr uintptr_t STEP = 4 * sizeof(uintptr_t);
    uintptr_t p = lo;
    for (; hi - p >= STEP; p += STEP) {
        gc_for_each_candidate(filter, reinterpret_cast<const uintptr_t *>(p), visit);
    }
    for (; p < hi; p += sizeof(uintptr_t)) {
        uintptr_t w = *reinterpret_cast<volatile const uintptr_t *>(p);
        if (gc_is_candidate(filter, w)) {
            gc_mark_candidate(w);
        }
    }
}

// Callee-saved registers may hold the only reference to an object; forcing them into this
// frame makes the stack scan see them.
ZY_NOINLINE void gc_collect_regs_and_stack() {
    __builtin_unwind_init();
    gc_collect_stack_below_caller();
    // Keeps the call above from becoming a tail call, which would pop the spilled registers.
    __asm__ volatile("" ::: "memory");
}

// ---- sweeping ----

void gc_run_finalisers() {
    for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
        zy_assert(area->gc_last_used_block < area_num_blocks(area) || area_num_blocks(area) == 0);
        size_t last_byte = area->gc_last_used_block / BLOCKS_PER_FTB;
        uint8_t *ftb = area->gc_finaliser_table_start;
        for (size_t i = 0; i <= last_byte && area_num_blocks(area) != 0; i++) {
            // Most objects have no finaliser: pass empty table bytes sixteen (or four) at once.
            if ((i & 3) == 0) {
#if defined(__SSE2__)
                while (i + 16 <= last_byte + 1) {
                    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ftb + i));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) != 0xFFFF) {
                        break;
                    }
                    i += 16;
                }
#endif
                while (i + 4 <= last_byte + 1) {
                    uint32_t w;
                    memcpy(&w, ftb + i, sizeof(w));
                    if (w != 0) {
                        break;
                    }
                    i += 4;
                }
                if (i > last_byte) {
                    break;
                }
            }
            // Re-read the byte each time: a finaliser may free other objects.
            for (unsigned j = 0; j < BLOCKS_PER_FTB && ftb[i] != 0; j++) {
                if (!(ftb[i] & (1u << j))) {
                    continue;
                }
                size_t block = i * BLOCKS_PER_FTB + j;
                if (atb_get_kind(area, block) != AT_HEAD) {
                    continue;
                }
                void *obj = block_ptr(area, block);
                if (*static_cast<void **>(obj) != nullptr) {
                    gc_run_finaliser(obj);
                }
                bit_clear(ftb, block);
            }
        }
    }
}

// The sweep of one table word: MARK becomes HEAD, an unmarked HEAD becomes FREE and so do the
// TAILs that follow it, TAILs of a marked allocation stay. *in_live says on entry whether the
// allocation running into the word is live and on return whether the one running out of it is.
// The result is the swept word, in which exactly the live blocks are not free.
//
// A tail is live when the blocks back to the head of its allocation are all tails and that head
// is marked. With both bits of every tail block set, adding 1 at the low bit of the block after
// each marked head (and at block 0 when the previous word's last allocation is live) sends a
// carry through exactly the tails of live allocations, clearing them: they are the tail bits the
// sum no longer has. A carry stops at the first block that is not a tail, so carries never meet.
inline uint32_t gc_sweep_word(uint32_t v, bool *in_live) {
    uint32_t h = v >> 1;
    uint32_t marked = v & h & ATW_EVEN_BITS;
    if (marked == 0 && !*in_live) {
        // Nothing in this word survives.
        return 0;
    }
    uint32_t tail_bits = (h & ~v & ATW_EVEN_BITS) * 3;
    uint32_t live_tails = tail_bits & ~(tail_bits + ((marked << 2) | uint32_t{*in_live}));
    uint32_t out = marked | (live_tails & ~ATW_EVEN_BITS);
    *in_live = (out >> (2 * (BLOCKS_PER_ATW - 1))) != 0;
    return out;
}

// Sweeps the allocation table of one area up to gc_last_used_block, 16 blocks per step (see
// gc_sweep_word). Sets gc_last_used_block to the last live block and returns whether anything is
// live (a live tail needs a marked head, so that is whether any block is).
bool gc_sweep_area(zy_state_mem_area_t *area) {
    size_t n = area_num_blocks(area);
    if (n == 0) {
        area->gc_last_used_block = 0;
        return false;
    }
    zy_assert(area->gc_last_used_block < n);
    uint8_t *atb = area->gc_alloc_table_start;
    size_t len = area->gc_alloc_table_byte_len;
    size_t last = area->gc_last_used_block;
    size_t last_word = last / BLOCKS_PER_ATW;
    bool in_live = false;
    // The last word holding a live block, swept (0: none yet).
    size_t live_word = 0;
    uint32_t live_mask = 0;
    // Whole words before the last one: every byte of them lies inside the table.
    for (size_t w = 0; w < last_word; w++) {
        uint32_t v;
        memcpy(&v, atb + w * BYTES_PER_ATW, sizeof(v));
        if (v == 0) {
            in_live = false;
            continue;
        }
        uint32_t out = gc_sweep_word(v, &in_live);
        if (out != 0) {
            live_word = w;
            live_mask = out;
            gc_live_blocks +=
                static_cast<size_t>(__builtin_popcount((out | (out >> 1)) & ATW_EVEN_BITS));
        }
        if (out != v) {
            memcpy(atb + w * BYTES_PER_ATW, &out, sizeof(out));
        }
    }
    {
        // The last word: blocks after gc_last_used_block are not looked at (they are free
        // anyway), and the table may end inside it.
        uint32_t v = atw_load(atb, len, last_word, 0);
        uint32_t keep = ~uint32_t{0};
        if (last % BLOCKS_PER_ATW != BLOCKS_PER_ATW - 1) {
            keep = (uint32_t{1} << (2 * (last % BLOCKS_PER_ATW + 1))) - 1;
        }
        uint32_t out = gc_sweep_word(v & keep, &in_live);
        if (out != 0) {
            live_word = last_word;
            live_mask = out;
            gc_live_blocks +=
                static_cast<size_t>(__builtin_popcount((out | (out >> 1)) & ATW_EVEN_BITS));
        }
        out = (out & keep) | (v & ~keep);
        if (out != v) {
            atw_store(atb, len, last_word, out);
        }
    }
    if (live_mask == 0) {
        area->gc_last_used_block = 0;
        return false;
    }
    area->gc_last_used_block =
        live_word * BLOCKS_PER_ATW + (31 - static_cast<size_t>(__builtin_clz(live_mask))) / 2;
    return true;
}

void gc_sweep() {
    gc_live_blocks = 0;
    bool released = false;
    zy_state_mem_area_t *prev = nullptr;
    zy_state_mem_area_t *area = gc_first_area();
    while (area != nullptr) {
        zy_state_mem_area_t *next = area->next;
        bool any_live = gc_sweep_area(area);
        if (!any_live && area != gc_first_area()) {
            prev->next = next;
            port_free(area);
            released = true;
        } else {
            prev = area;
        }
        area = next;
    }
    if (released) {
        gc_recompute_pool_bounds();
    }
}

} // namespace

// ---- set-up and teardown ----

void gc_init(void *start, void *end) {
    zy_state_mem_area_t *area = gc_first_area();
    gc_setup_area(area, static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    ZY_STATE_MEM(area_pool_min) = area->gc_pool_start;
    ZY_STATE_MEM(area_pool_max) = area->gc_pool_end;
    ZY_STATE_MEM(gc_stack_overflow) = false;
    ZY_STATE_MEM(gc_auto_collect_enabled) = 1;
    ZY_STATE_THREAD(gc_lock_depth) = 0;
    ZY_STATE_MEM(gc_last_free_area) = area;
    gc_run_hints_forget();
    gc_stats.collections = 0;
    gc_stats.collect_ns = 0;
    gc_policy_reset();
}

void gc_deinit() {
    if (!gc_alloc_possible()) {
        return;
    }
    // Nothing is marked, so every allocation is garbage: all finalisers run, every block is
    // freed and every grown area goes back to the port heap.
    ZY_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    ZY_STATE_MEM(gc_stack_overflow) = false;
    gc_collect_end();
    memset(gc_first_area(), 0, sizeof(zy_state_mem_area_t));
    ZY_STATE_MEM(area_pool_min) = nullptr;
    ZY_STATE_MEM(area_pool_max) = nullptr;
}

bool gc_alloc_possible() {
    return ZY_STATE_MEM(area).gc_pool_start != nullptr;
}

size_t gc_get_max_new_split() {
    return port_heap_get_largest_free_size();
}

// ---- locking ----

void gc_lock() {
    ZY_STATE_THREAD(gc_lock_depth) += 1 << GC_LOCK_DEPTH_SHIFT;
}

void gc_unlock() {
    zy_assert(ZY_STATE_THREAD(gc_lock_depth) >= (1 << GC_LOCK_DEPTH_SHIFT));
    ZY_STATE_THREAD(gc_lock_depth) -= 1 << GC_LOCK_DEPTH_SHIFT;
}

bool gc_is_locked() {
    return ZY_STATE_THREAD(gc_lock_depth) != 0;
}

// ---- collection ----

void gc_collect_start() {
    zy_assert(!(ZY_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG));
    ZY_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    ZY_STATE_MEM(gc_stack_overflow) = false;
    gc_root_area_forget();

    // The root range of the state record: dict_locals (thread group) through vfs_mount_table
    // (VM group), both included.
    void **roots = reinterpret_cast<void **>(&zy_state_ctx.thread.dict_locals);
    void **roots_end = reinterpret_cast<void **>(&zy_state_ctx.vm.vfs_mount_table + 1);
    gc_collect_root(roots, static_cast<size_t>(roots_end - roots));

    uint8_t *py_start = ZY_STATE_THREAD(pystack_start);
    uint8_t *py_cur = ZY_STATE_THREAD(pystack_cur);
    if (py_start != nullptr && py_cur > py_start) {
        gc_collect_root(reinterpret_cast<void **>(py_start),
                        static_cast<size_t>(py_cur - py_start) / sizeof(void *));
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    gc_mark_words(ptrs, len);
}

void gc_collect_ptr(void *ptr) {
    gc_mark_words(&ptr, 1);
}

void gc_collect_end() {
    while (ZY_STATE_MEM(gc_stack_overflow)) {
        ZY_STATE_MEM(gc_stack_overflow) = false;
        for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
            const uint8_t *atb = area->gc_alloc_table_start;
            size_t len = area->gc_alloc_table_byte_len;
            size_t n_words = (len + BYTES_PER_ATW - 1) / BYTES_PER_ATW;
            for (size_t w = 0; w < n_words; w++) {
                // Bit 2b set for each MARK (11) block b of the word.
                uint32_t v = atw_load(atb, len, w, 0);
                uint32_t marked = v & (v >> 1) & ATW_EVEN_BITS;
                for (; marked != 0; marked &= marked - 1) {
                    size_t b = static_cast<size_t>(__builtin_ctz(marked)) / 2;
                    gc_mark_subtree(area, w * BLOCKS_PER_ATW + b);
                }
            }
        }
    }
    // Finalisers run while GC_COLLECT_FLAG is still set: they cannot allocate, but may free.
    gc_run_finalisers();
    gc_sweep();
    for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    ZY_STATE_MEM(gc_last_free_area) = gc_first_area();
    gc_run_hints_forget();
    gc_root_area_forget();
    ZY_STATE_THREAD(gc_lock_depth) &= static_cast<uint16_t>(~GC_COLLECT_FLAG);
}

void gc_collect() {
    // Without a heap there is nothing to do; inside a collection (a finaliser asking for one)
    // starting another would corrupt the marks of the running one.
    if (!gc_alloc_possible() || (ZY_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG)) {
        return;
    }
    uint64_t (*clock_ns)() = gc_stats.clock_ns;
    uint64_t started = clock_ns != nullptr ? clock_ns() : 0;
    gc_collect_start();
    gc_collect_regs_and_stack();
    gc_collect_port_roots();
    gc_collect_end();
    gc_stats.collections++;
    // The next allowance, from what the sweep left alive.
    size_t total = 0;
    for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
        total += area_num_blocks(area);
    }
    size_t live = gc_live_blocks;
    size_t scaled = live / 16 * ZYLO_GC_ALLOWANCE_LIVE_16THS;
    size_t allowance = scaled < GC_ALLOWANCE_MIN_BLOCKS ? GC_ALLOWANCE_MIN_BLOCKS : scaled;
    gc_alloc_allowance = allowance;
    gc_alloc_budget = allowance;
    // Freed little: less is free than the allowance.
    gc_grow_first = total - live < allowance;
    if (clock_ns != nullptr) {
        gc_stats.collect_ns += clock_ns() - started;
    }
}

// ---- allocation ----

// Blocks for n bytes, without the overflow of rounding up first.
static inline size_t gc_blocks_for(size_t n_bytes) {
    return n_bytes / BYTES_PER_BLOCK + (n_bytes % BYTES_PER_BLOCK != 0);
}

namespace {

// The free mask of table word w: bit 2b set when block b of the word is free. Bytes past the
// end of the table count as used.
inline uint32_t atw_free_mask(const uint8_t *atb, size_t len, size_t w) {
    uint32_t v = atw_load(atb, len, w, 0x55);
    return ~(v | (v >> 1)) & ATW_EVEN_BITS;
}

// Bit 2b of the result is set when blocks b .. b+n-1 of the word are all free (runs that would
// leave the word do not count). Doubles the window, then closes the rest with one overlapping
// step.
inline uint32_t atw_runs_of(uint32_t free_mask, size_t n) {
    uint32_t m = free_mask;
    size_t have = 1;
    while (2 * have <= n) {
        m &= m >> (2 * have);
        have *= 2;
    }
    if (have < n) {
        m &= m >> (2 * (n - have));
    }
    return m;
}

// First fit in one area: from table byte `from`, counts consecutive free
// blocks (the count starts at zero in each area and resets at every used block) and returns
// the block at which the count first reaches n, or SIZE_MAX. The same block a block-by-block
// scan finds, sixteen blocks per step.
size_t gc_find_free_run(const zy_state_mem_area_t *area, size_t from, size_t n) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t len = area->gc_alloc_table_byte_len;
    if (from >= len) {
        return SIZE_MAX;
    }
    size_t n_words = (len + sizeof(uint32_t) - 1) / sizeof(uint32_t);
    size_t w = from / sizeof(uint32_t);
    // Blocks of the first word that lie before the start byte are not looked at.
    uint32_t start_mask = ~uint32_t{0} << (8 * (from % sizeof(uint32_t)));
    size_t n_free = 0; // free blocks ending the previous word; always below n
    const size_t n_full = len / BYTES_PER_ATW;
    for (; w < n_words; w++) {
        uint32_t f;
        if (ZY_LIKELY(w < n_full)) {
            uint32_t v;
            memcpy(&v, atb + w * BYTES_PER_ATW, sizeof(v));
            f = ~(v | (v >> 1)) & ATW_EVEN_BITS;
        } else {
            f = atw_free_mask(atb, len, w);
        }
        f &= start_mask;
        start_mask = ~uint32_t{0};
        if (f == 0) {
            n_free = 0;
#if defined(__SSE2__)
            // Used blocks come in long stretches (the search starts at the first free block
            // or past runs already known too short): pass the next words sixteen bytes at a
            // time while none of them holds a free block (a block is free when neither of its
            // bits is set).
            const __m128i even = _mm_set1_epi32(static_cast<int32_t>(ATW_EVEN_BITS));
            while (w + 1 + 4 <= n_full) {
                __m128i x = _mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(atb + (w + 1) * BYTES_PER_ATW));
                __m128i used = _mm_and_si128(_mm_or_si128(x, _mm_srli_epi32(x, 1)), even);
                if (_mm_movemask_epi8(_mm_cmpeq_epi32(used, even)) != 0xFFFF) {
                    break;
                }
                w += 4;
            }
#endif
            continue;
        }
        size_t base = w * BLOCKS_PER_ATW;
        if (f == ATW_EVEN_BITS) {
            if (n_free + BLOCKS_PER_ATW >= n) {
                return base + (n - n_free) - 1;
            }
            n_free += BLOCKS_PER_ATW;
            continue;
        }
        uint32_t used = ~f & ATW_EVEN_BITS; // not zero here
        // The free blocks at the start of the word continue the run from the previous word.
        size_t lead = static_cast<size_t>(__builtin_ctz(used)) / 2;
        if (n_free + lead >= n) {
            return base + (n - n_free) - 1;
        }
        // A run inside the word; a word with a used block holds at most 15 free ones.
        if (n < BLOCKS_PER_ATW) {
            uint32_t m = atw_runs_of(f, n);
            if (m != 0) {
                return base + static_cast<size_t>(__builtin_ctz(m)) / 2 + n - 1;
            }
        }
        // The free blocks at the end of the word start the next run; fewer than n, or the
        // step above would have found them.
        n_free = (static_cast<size_t>(__builtin_clz(used)) - 1) / 2;
    }
    return SIZE_MAX;
}

// Records the flags of a newly allocated head block. Free blocks never carry a finaliser bit
// (freeing and the finaliser pass clear it), so only a set bit needs writing; the collect bit
// of a free block is stale and is written either way.
// The bit of a block in its finaliser and collect table bytes, by block % 8. Setting a bit
// takes it from here: a load where a variable shift would tie up the shift-count register on
// the allocation paths. Clearing one rotates ~1 instead, which costs the same either way.
constexpr uint8_t gc_block_bit[BLOCKS_PER_FTB] = {1, 2, 4, 8, 16, 32, 64, 128};

inline void gc_set_head_flags(zy_state_mem_area_t *area, size_t block, unsigned alloc_flags) {
    size_t byte = block / BLOCKS_PER_FTB;
    uint8_t *collect = &area->gc_collect_table_start[byte];
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        *collect =
            static_cast<uint8_t>(*collect & ~static_cast<uint8_t>(1u << (block % BLOCKS_PER_FTB)));
    } else {
        *collect = static_cast<uint8_t>(*collect | gc_block_bit[block % BLOCKS_PER_FTB]);
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        area->gc_finaliser_table_start[byte] |= gc_block_bit[block % BLOCKS_PER_FTB];
    }
}

// Where a search from area may start, given a run hint: the hint's area and table byte when
// that area is area itself or follows it, else area from its own start (*hint_index 0).
inline __attribute__((always_inline)) zy_state_mem_area_t *
gc_hint_start(zy_state_mem_area_t *area, const gc_run_hint_t *hint, size_t *hint_index) {
    if (hint->area != nullptr) {
        for (zy_state_mem_area_t *a = area; a != nullptr; a = a->next) {
            if (a == hint->area) {
                *hint_index = hint->atb_index;
                return a;
            }
        }
    }
    return area;
}

// The first free run of n_blocks from the first area searched onward (a hint, when given and
// its area is still at or after that one, lets the search start further in): the area, with
// the run's last block in *end_block, or null. A one-block search that finds nothing in an
// area marks it full, so that later searches skip it until something in it is freed.
inline __attribute__((always_inline)) zy_state_mem_area_t *gc_search_runs(zy_state_mem_area_t *area,
                                                                          const gc_run_hint_t *hint,
                                                                          size_t n_blocks,
                                                                          size_t *end_block) {
    size_t hint_index = 0;
    if (hint != nullptr) {
        area = gc_hint_start(area, hint, &hint_index);
    }
    for (; area != nullptr; area = area->next, hint_index = 0) {
        size_t from = area->gc_last_free_atb_index;
        if (hint_index > from) {
            from = hint_index;
        }
        *end_block = gc_find_free_run(area, from, n_blocks);
        if (*end_block != SIZE_MAX) {
            return area;
        }
        if (n_blocks == 1) {
            area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
        }
    }
    return nullptr;
}

// Everything but the common case of gc_alloc: any request that the first free block of the
// single-block hint byte cannot satisfy.
ZY_NOINLINE void *gc_alloc_slow(size_t n_blocks, unsigned alloc_flags) {
    if (ZY_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (ZY_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    // Between interpreter runs the first area is cleared; nothing can be allocated then.
    if (!gc_alloc_possible()) {
        return nullptr;
    }
#if ZYLO_DEBUG_ALLOC_FAIL
    if (gc_debug_fail_countdown != 0 && --gc_debug_fail_countdown == 0) {
        return nullptr;
    }
#endif

    bool collected = !ZY_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
#if ZYLO_DEBUG_GC_STRESS
    if (!collected) {
        gc_collect();
        collected = true;
    }
#endif

    if (gc_alloc_budget < n_blocks) {
        if (!collected) {
            // The allowance is used up.
            gc_collect();
            collected = true;
        } else {
            // Automatic collection is off: count a new allowance.
            gc_alloc_budget = gc_alloc_allowance;
        }
    }
    gc_budget_take(n_blocks);

    zy_state_mem_area_t *area;
    size_t end_block;
    bool add_failed = false;
    for (;;) {
        area = ZY_STATE_MEM(gc_last_free_area);
        gc_run_hint_t *update = nullptr;
        gc_run_hint_t *hint =
            n_blocks >= GC_RUN_HINT_MIN ? gc_run_hint_for(n_blocks, &update) : nullptr;
        area = gc_search_runs(area, hint, n_blocks, &end_block);
        if (area != nullptr) {
            if (update != nullptr) {
                // The run found is the first of its length, and is about to be used.
                update->area = area;
                update->atb_index = (end_block + 1) / BLOCKS_PER_ATB;
            }
            goto found;
        }
        // No room: collect, and grow if that does not help; but when the last collection left
        // the heap mostly live, grow first, since collecting again would free little.
        if (!collected && (!gc_grow_first || added || add_failed)) {
            gc_collect();
            collected = true;
        } else if (!added && !add_failed) {
            if (gc_try_add_area(n_blocks)) {
                added = true;
            } else {
                add_failed = true;
            }
        } else {
            return nullptr;
        }
    }

found : {
    size_t start_block = end_block - (n_blocks - 1);
    if (n_blocks == 1) {
        ZY_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (start_block + 1) / BLOCKS_PER_ATB;
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    size_t w = start_block / BLOCKS_PER_ATW;
    if (w == end_block / BLOCKS_PER_ATW) {
        // The whole run sits in one table word, all of it free: one OR writes the head and
        // the tails.
        unsigned shift = 2 * (start_block % BLOCKS_PER_ATW);
        uint32_t run = n_blocks == BLOCKS_PER_ATW ? ~uint32_t{0}
                                                  : ((uint32_t{1} << (2 * n_blocks)) - 1) << shift;
        uint32_t kinds =
            (run & ~ATW_EVEN_BITS & ~(uint32_t{3} << shift)) | (uint32_t{AT_HEAD} << shift);
        uint8_t *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        atw_store(atb, len, w, atw_load(atb, len, w, 0) | kinds);
    } else {
        // The run spans several table words, all of its blocks free: ORs write the head and
        // the tails of the first word and the tails of the last, and the words between are
        // all tails. Only the last word can reach past the end of the table.
        constexpr uint32_t all_tails = ~ATW_EVEN_BITS;
        unsigned shift = 2 * (start_block % BLOCKS_PER_ATW);
        uint8_t *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        uint32_t v;
        memcpy(&v, atb + w * BYTES_PER_ATW, sizeof(v));
        v |= ((all_tails << shift) & ~(uint32_t{3} << shift)) | (uint32_t{AT_HEAD} << shift);
        memcpy(atb + w * BYTES_PER_ATW, &v, sizeof(v));
        size_t last_w = end_block / BLOCKS_PER_ATW;
        for (w++; w < last_w; w++) {
            memcpy(atb + w * BYTES_PER_ATW, &all_tails, sizeof(all_tails));
        }
        unsigned end_bits = 2 * (end_block % BLOCKS_PER_ATW + 1);
        uint32_t last_kinds =
            end_bits == 32 ? all_tails : all_tails & ((uint32_t{1} << end_bits) - 1);
        atw_store(atb, len, last_w, atw_load(atb, len, last_w, 0) | last_kinds);
    }
    void *ret = block_ptr(area, start_block);
    memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
    zy_assert(!bit_get(area->gc_finaliser_table_start, start_block));
    gc_set_head_flags(area, start_block, alloc_flags);
    return ret;
}
}

// The preconditions of both fast paths below; anything else goes through gc_alloc_slow, which
// handles (or refuses) it.
inline bool gc_alloc_fast_ok() {
#if ZYLO_DEBUG_GC_STRESS
    return false;
#else
    return ZY_STATE_THREAD(gc_lock_depth) == 0
#if ZYLO_DEBUG_ALLOC_FAIL
           && gc_debug_fail_countdown == 0
#endif
        ;
#endif
}

constexpr size_t GC_FEW_MAX_BLOCKS = 4;
static_assert(GC_FEW_MAX_BLOCKS <= GC_RUN_HINT_MAX);

// The rest of an allocation of N blocks found from the hint for N: the table already holds the
// run. Records the hint and the last used block, zeroes the blocks and sets the flags.
template <size_t N>
__attribute__((always_inline)) inline void *
gc_alloc_run_done(zy_state_mem_area_t *area, gc_run_hint_t *hint, size_t start_block,
                  unsigned alloc_flags) {
    size_t end_block = start_block + N - 1;
    gc_alloc_budget -= N;
    // The run found is the first of its length, and is about to be used.
    hint->area = area;
    hint->atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    hint->n_blocks = N;
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    uintptr_t *words = reinterpret_cast<uintptr_t *>(block_ptr(area, start_block));
    // Written out rather than looped, so it stays stores rather than a memset call.
    for (size_t k = 0; k < N * WORDS_PER_BLOCK; k++) {
        words[k] = 0;
    }
    zy_assert(!bit_get(area->gc_finaliser_table_start, start_block));
    if (ZY_LIKELY(alloc_flags == 0)) {
        // A plain object, the usual request: only the collect bit to set.
        bit_set(area->gc_collect_table_start, start_block);
    } else {
        gc_set_head_flags(area, start_block, alloc_flags);
    }
    return words;
}

// Runs of N = 2 to 4 blocks: the search gc_alloc_slow makes before it would collect, with the
// run test and the table writes worked out for N. When no area has room, gc_alloc_slow starts
// over and does the rest.
template <size_t N> __attribute__((always_inline)) inline void *gc_alloc_run(unsigned alloc_flags) {
    static_assert(N >= GC_RUN_HINT_MIN && 2 * N <= BLOCKS_PER_ATW);
    zy_state_mem_area_t *area = ZY_STATE_MEM(gc_last_free_area);
    gc_run_hint_t *hint = &gc_run_hints[N - GC_RUN_HINT_MIN];
    if (ZY_LIKELY(gc_alloc_fast_ok() && area != nullptr && gc_alloc_budget >= N)) {
        // The hint counts only when its area is at or after the first area searched.
        size_t hint_index = 0;
        area = gc_hint_start(area, hint, &hint_index);
        for (; area != nullptr; area = area->next, hint_index = 0) {
            size_t from = area->gc_last_free_atb_index;
            if (hint_index > from) {
                from = hint_index;
            }
            uint8_t *atb = area->gc_alloc_table_start;
            const size_t len = area->gc_alloc_table_byte_len;
            const size_t n_full = len / BYTES_PER_ATW;
            const size_t n_words = (len + BYTES_PER_ATW - 1) / BYTES_PER_ATW;
            size_t w = from / BYTES_PER_ATW;
            // Blocks of the first word that lie before the start byte are not looked at.
            uint32_t start_mask = ~uint32_t{0} << (8 * (from % BYTES_PER_ATW));
            size_t n_free = 0; // free blocks ending the previous word; always below N
            for (; w < n_words; w++, start_mask = ~uint32_t{0}) {
                uint32_t v;
                if (ZY_LIKELY(w < n_full)) {
                    memcpy(&v, atb + w * BYTES_PER_ATW, sizeof(v));
                } else {
                    v = atw_load(atb, len, w, 0x55); // past the end counts as used
                }
                uint32_t f = ~(v | (v >> 1)) & ATW_EVEN_BITS & start_mask;
                size_t start_block;
                if (n_free != 0) {
                    // The run ending the previous word goes on into this one: it needs the
                    // first N - n_free blocks here, and ends before any run starting here.
                    uint32_t need = ((uint32_t{1} << (2 * (N - n_free))) - 1) & ATW_EVEN_BITS;
                    if ((f & need) == need) {
                        start_block = w * BLOCKS_PER_ATW - n_free;
                        atb_set_kind(area, start_block, AT_HEAD);
                        atb_set_kind_run(area, start_block + 1, start_block + N, AT_TAIL);
                        return gc_alloc_run_done<N>(area, hint, start_block, alloc_flags);
                    }
                }
                // Bit 2b set when blocks b .. b+N-1 of the word are all free.
                uint32_t m = f & (f >> 2);
                if constexpr (N >= 3) {
                    m &= f >> 4;
                }
                if constexpr (N >= 4) {
                    m &= f >> 6;
                }
                if (m != 0) {
                    unsigned shift = static_cast<unsigned>(__builtin_ctz(m));
                    start_block = w * BLOCKS_PER_ATW + shift / 2;
                    // Head, then tails: 0b01 for the first block of the run, 0b10 for the others.
                    constexpr uint32_t kinds =
                        (((uint32_t{1} << (2 * N)) - 1) & ~ATW_EVEN_BITS & ~3u) | uint32_t{AT_HEAD};
                    atw_store(atb, len, w, v | (kinds << shift));
                    return gc_alloc_run_done<N>(area, hint, start_block, alloc_flags);
                }
                // Not all free (m would be set), so some block is used; the free blocks after
                // the last used one start the next run.
                uint32_t used = ~f & ATW_EVEN_BITS;
                n_free = (static_cast<size_t>(__builtin_clz(used)) - 1) / 2;
            }
        }
    }
    return gc_alloc_slow(N, alloc_flags);
}

// Runs of 2 to 4 blocks (n_bytes in 17 .. 64).
ZY_NOINLINE void *gc_alloc_few(size_t n_bytes, unsigned alloc_flags) {
    if (n_bytes <= 2 * BYTES_PER_BLOCK) {
        return gc_alloc_run<2>(alloc_flags);
    }
    if (n_bytes <= 3 * BYTES_PER_BLOCK) {
        return gc_alloc_run<3>(alloc_flags);
    }
    return gc_alloc_run<4>(alloc_flags);
}

// For every table byte: the byte with its first free block turned into a HEAD (bits 0-7) and
// that block's place in the byte (bits 8-9); GC_TAKE_NONE when the byte has no free block.
constexpr uint16_t GC_TAKE_NONE = 0xFFFF;
struct gc_take_first_free_t {
    uint16_t entry[256];
};
constexpr gc_take_first_free_t gc_make_take_first_free() {
    gc_take_first_free_t t{};
    for (unsigned a = 0; a < 256; a++) {
        unsigned s = 0;
        while (s < BLOCKS_PER_ATB && ((a >> (2 * s)) & 3) != AT_FREE) {
            s++;
        }
        t.entry[a] = s == BLOCKS_PER_ATB
                         ? GC_TAKE_NONE
                         : static_cast<uint16_t>((a | (unsigned{AT_HEAD} << (2 * s))) | (s << 8));
    }
    return t;
}
constexpr gc_take_first_free_t gc_take_first_free = gc_make_take_first_free();

// One block: the first free block from the single-block hint byte on, which is what the full
// search finds. The hint byte usually holds one; otherwise the following bytes of the area are
// tried (the hint then moves past the full ones, so each is passed over once). Every other
// case leaves through a tail call, so this path needs few registers.
__attribute__((always_inline)) inline void *gc_alloc_one(unsigned alloc_flags) {
    zy_state_mem_area_t *area = ZY_STATE_MEM(gc_last_free_area);
    // Between interpreter runs the first area's record is clear, so its table length is 0 and
    // this path is not taken.
    if (ZY_LIKELY(gc_alloc_fast_ok() && area != nullptr && gc_alloc_budget != 0)) {
        uint8_t *atb = area->gc_alloc_table_start;
        const size_t len = area->gc_alloc_table_byte_len;
        for (size_t i = area->gc_last_free_atb_index; i < len; i++) {
            unsigned e = gc_take_first_free.entry[atb[i]];
            if (ZY_LIKELY(e != GC_TAKE_NONE)) {
                gc_alloc_budget--;
                atb[i] = static_cast<uint8_t>(e);
                size_t block = i * BLOCKS_PER_ATB + (e >> 8);
                // The next byte once the last block of this one is taken.
                area->gc_last_free_atb_index = (block + 1) / BLOCKS_PER_ATB;
                if (block > area->gc_last_used_block) {
                    area->gc_last_used_block = block;
                }
                gc_set_head_flags(area, block, alloc_flags);
                uintptr_t *words = reinterpret_cast<uintptr_t *>(block_ptr(area, block));
                for (size_t k = 0; k < WORDS_PER_BLOCK; k++) {
                    words[k] = 0;
                }
                return words;
            }
        }
    }
    return gc_alloc_slow(1, alloc_flags);
}

ZY_NOINLINE void *gc_alloc_one_plain() {
    return gc_alloc_one(0);
}
ZY_NOINLINE void *gc_alloc_one_raw() {
    return gc_alloc_one(GC_ALLOC_FLAG_DO_NOT_COLLECT);
}
ZY_NOINLINE void *gc_alloc_one_flags(unsigned alloc_flags) {
    return gc_alloc_one(alloc_flags);
}

// Requests of more than one block (and of none).
ZY_NOINLINE void *gc_alloc_blocks(size_t n_bytes, unsigned alloc_flags) {
    if (n_bytes - 1 < GC_FEW_MAX_BLOCKS * BYTES_PER_BLOCK) {
        return gc_alloc_few(n_bytes, alloc_flags);
    }
    if (n_bytes == 0) {
        return nullptr;
    }
    return gc_alloc_slow(gc_blocks_for(n_bytes), alloc_flags);
}

} // namespace

ZY_NOINLINE void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    // (n_bytes - 1 wraps for 0.) Each path is a function of its own, entered by a jump, so
    // that none pays for the registers of another. Plain objects and raw data, the two common
    // one-block requests, get their own copies of that path, which then keep no flags.
    if (ZY_UNLIKELY(n_bytes - 1 >= BYTES_PER_BLOCK)) {
        return gc_alloc_blocks(n_bytes, alloc_flags);
    }
    if (alloc_flags == 0) {
        return gc_alloc_one_plain();
    }
    if (alloc_flags == GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        return gc_alloc_one_raw();
    }
    return gc_alloc_one_flags(alloc_flags);
}

// Finds the area and head block of an allocation; a pointer that is not a head is a
// programming error.
static zy_state_mem_area_t *gc_head_of(const void *ptr, size_t *block_out) {
    zy_state_mem_area_t *area = gc_area_of(ptr);
    zy_assert(area != nullptr);
    zy_assert((reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) == 0);
    *block_out = block_of(area, ptr);
    return area;
}

void gc_free(void *ptr) {
    if (ptr == nullptr || ZY_STATE_THREAD(gc_lock_depth) >= (1 << GC_LOCK_DEPTH_SHIFT)) {
        return;
    }
    size_t block;
    zy_state_mem_area_t *area = gc_head_of(ptr, &block);
    unsigned kind = atb_get_kind(area, block);
    // A marked head can only be seen while a collection runs (a finaliser freeing a live object).
    zy_assert(kind == AT_HEAD ||
              (kind == AT_MARK && (ZY_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG)));

    bit_clear(area->gc_finaliser_table_start, block);
    gc_run_hints_note_freed(area, block);
    if (area != ZY_STATE_MEM(gc_last_free_area)) {
        ZY_STATE_MEM(gc_last_free_area) = gc_first_area();
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = block / BLOCKS_PER_ATB;
    }
    size_t n_tails = gc_count_tails(area, block);
    atb_set_kind_run(area, block, block + 1 + n_tails, AT_FREE);
}

size_t gc_nbytes(const void *ptr) {
    zy_state_mem_area_t *area = gc_area_of(ptr);
    if (area == nullptr || (reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) != 0) {
        return 0;
    }
    size_t block = block_of(area, ptr);
    unsigned kind = atb_get_kind(area, block);
    if (kind != AT_HEAD && kind != AT_MARK) {
        return 0;
    }
    return (gc_count_tails(area, block) + 1) * BYTES_PER_BLOCK;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (gc_is_locked()) {
        return nullptr;
    }
    size_t block;
    zy_state_mem_area_t *area = gc_head_of(ptr, &block);
    zy_assert(atb_get_kind(area, block) == AT_HEAD);

    size_t new_blocks = gc_blocks_for(n_bytes);
    size_t area_blocks = area_num_blocks(area);
    size_t n_existing = gc_count_tails(area, block) + 1;
    size_t n_free = 0;
    while (n_existing + n_free < new_blocks && block + n_existing + n_free < area_blocks &&
           atb_get_kind(area, block + n_existing + n_free) == AT_FREE) {
        n_free++;
    }

    if (new_blocks == n_existing) {
        return ptr;
    }
    if (new_blocks < n_existing) {
        atb_set_kind_run(area, block + new_blocks, block + n_existing, AT_FREE);
        gc_run_hints_note_freed(area, block + new_blocks);
        if (area != ZY_STATE_MEM(gc_last_free_area)) {
            ZY_STATE_MEM(gc_last_free_area) = gc_first_area();
        }
        size_t first_freed_byte = (block + new_blocks) / BLOCKS_PER_ATB;
        if (first_freed_byte < area->gc_last_free_atb_index) {
            area->gc_last_free_atb_index = first_freed_byte;
        }
        return ptr;
    }
    if (n_existing + n_free >= new_blocks) {
        atb_set_kind_run(area, block + n_existing, block + new_blocks, AT_TAIL);
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        memset(block_ptr(area, block + n_existing), 0, (new_blocks - n_existing) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    // ptr stays live in this frame across a collection the allocation may run.
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    memcpy(moved, ptr, n_existing * BYTES_PER_BLOCK);
    gc_free(ptr);
    return moved;
}

// ---- inspection ----

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    if (gc_alloc_possible()) {
        for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
            size_t n = area_num_blocks(area);
            info->total += static_cast<size_t>(area->gc_pool_end - area->gc_pool_start);
            size_t run_free = 0;
            size_t run_len = 0; // blocks of the allocation being walked
            for (size_t block = 0; block <= n; block++) {
                unsigned kind = block < n ? atb_get_kind(area, block) : unsigned{AT_FREE};
                if (kind != AT_TAIL && run_len != 0) {
                    // The allocation that was being walked ends here.
                    if (run_len == 1) {
                        info->num_1block++;
                    } else if (run_len == 2) {
                        info->num_2block++;
                    }
                    if (run_len > info->max_block) {
                        info->max_block = run_len;
                    }
                    run_len = 0;
                }
                if (block == n) {
                    break;
                }
                if (kind == AT_FREE) {
                    info->free += BYTES_PER_BLOCK;
                    if (++run_free > info->max_free) {
                        info->max_free = run_free;
                    }
                    continue;
                }
                run_free = 0;
                info->used += BYTES_PER_BLOCK;
                if (kind == AT_HEAD || kind == AT_MARK) {
                    run_len = 1;
                } else if (run_len != 0) {
                    run_len++;
                }
            }
        }
    }
    info->max_new_split = gc_get_max_new_split();
}

bool gc_ptr_on_heap(const void *ptr) {
    return gc_area_of(ptr) != nullptr;
}
