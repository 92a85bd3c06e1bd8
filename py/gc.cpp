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

#if ZYLO_DEBUG_ALLOC_FAIL
size_t gc_debug_fail_countdown;
#endif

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

inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
inline void bit_set(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] |= static_cast<uint8_t>(1u << (block % BLOCKS_PER_FTB));
}
inline void bit_clear(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] &= static_cast<uint8_t>(~(1u << (block % BLOCKS_PER_FTB)));
}

inline uint8_t *block_ptr(const zy_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}
inline size_t block_of(const zy_state_mem_area_t *area, const void *ptr) {
    return static_cast<size_t>(static_cast<const uint8_t *>(ptr) - area->gc_pool_start) /
           BYTES_PER_BLOCK;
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

// If the word addresses the head of an unmarked allocation, marks it and returns its area and
// block; pointers into the middle of an allocation do not count.
inline zy_state_mem_area_t *gc_try_mark(uintptr_t word, size_t *block_out) {
    if (word & (BYTES_PER_BLOCK - 1)) {
        return nullptr;
    }
    void *ptr = reinterpret_cast<void *>(word);
    zy_state_mem_area_t *area = gc_area_of(ptr);
    if (area == nullptr) {
        return nullptr;
    }
    size_t block = block_of(area, ptr);
    if (atb_get_kind(area, block) != AT_HEAD) {
        return nullptr;
    }
    atb_set_kind(area, block, AT_MARK);
    *block_out = block;
    return area;
}

// Traces everything reachable from a marked block without recursion. Newly marked blocks go
// on the fixed mark stack; when it is full they stay marked but untraced and gc_stack_overflow
// asks gc_collect_end to rescan the tables for them.
void gc_mark_subtree(zy_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        size_t n_blocks = 1;
        size_t area_blocks = area_num_blocks(area);
        while (block + n_blocks < area_blocks && atb_get_kind(area, block + n_blocks) == AT_TAIL) {
            n_blocks++;
        }
        zy_assert(block_ptr(area, block + n_blocks) <= area->gc_pool_end);
        if (bit_get(area->gc_collect_table_start, block)) {
            const uintptr_t *words = reinterpret_cast<const uintptr_t *>(block_ptr(area, block));
            size_t n_words = n_blocks * WORDS_PER_BLOCK;
            for (size_t i = 0; i < n_words; i++) {
                size_t child;
                zy_state_mem_area_t *child_area = gc_try_mark(words[i], &child);
                if (child_area == nullptr) {
                    continue;
                }
                if (sp < ZYLO_ALLOC_GC_STACK_SIZE) {
                    ZY_STATE_MEM(gc_block_stack)[sp] = child;
                    ZY_STATE_MEM(gc_area_stack)[sp] = child_area;
                    sp++;
                } else {
                    ZY_STATE_MEM(gc_stack_overflow) = true;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = ZY_STATE_MEM(gc_block_stack)[sp];
        area = ZY_STATE_MEM(gc_area_stack)[sp];
    }
}

inline void gc_mark_word(uintptr_t word) {
    size_t block;
    zy_state_mem_area_t *area = gc_try_mark(word, &block);
    if (area != nullptr) {
        gc_mark_subtree(area, block);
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
    for (uintptr_t p = lo; p < hi; p += sizeof(uintptr_t)) {
        gc_mark_word(*reinterpret_cast<volatile const uintptr_t *>(p));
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

void gc_sweep() {
    bool released = false;
    zy_state_mem_area_t *prev = nullptr;
    zy_state_mem_area_t *area = gc_first_area();
    while (area != nullptr) {
        zy_state_mem_area_t *next = area->next;
        bool any_live = false;
        size_t last_live = 0;
        if (area_num_blocks(area) != 0) {
            zy_assert(area->gc_last_used_block < area_num_blocks(area));
            bool in_live = false;
            for (size_t block = 0; block <= area->gc_last_used_block; block++) {
                switch (atb_get_kind(area, block)) {
                case AT_MARK:
                    atb_set_kind(area, block, AT_HEAD);
                    in_live = true;
                    any_live = true;
                    last_live = block;
                    break;
                case AT_HEAD:
                    atb_set_kind(area, block, AT_FREE);
                    in_live = false;
                    break;
                case AT_TAIL:
                    if (in_live) {
                        last_live = block;
                    } else {
                        atb_set_kind(area, block, AT_FREE);
                    }
                    break;
                default:
                    in_live = false;
                    break;
                }
            }
        }
        area->gc_last_used_block = last_live;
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
    for (size_t i = 0; i < len; i++) {
        gc_mark_word(reinterpret_cast<uintptr_t>(ptrs[i]));
    }
}

void gc_collect_ptr(void *ptr) {
    gc_mark_word(reinterpret_cast<uintptr_t>(ptr));
}

void gc_collect_end() {
    while (ZY_STATE_MEM(gc_stack_overflow)) {
        ZY_STATE_MEM(gc_stack_overflow) = false;
        for (zy_state_mem_area_t *area = gc_first_area(); area != nullptr; area = area->next) {
            size_t n = area_num_blocks(area);
            for (size_t block = 0; block < n; block++) {
                if (atb_get_kind(area, block) == AT_MARK) {
                    gc_mark_subtree(area, block);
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
    ZY_STATE_THREAD(gc_lock_depth) &= static_cast<uint16_t>(~GC_COLLECT_FLAG);
}

void gc_collect() {
    // Without a heap there is nothing to do; inside a collection (a finaliser asking for one)
    // starting another would corrupt the marks of the running one.
    if (!gc_alloc_possible() || (ZY_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG)) {
        return;
    }
    gc_collect_start();
    gc_collect_regs_and_stack();
    gc_collect_port_roots();
    gc_collect_end();
}

// ---- allocation ----

// Blocks for n bytes, without the overflow of rounding up first.
static inline size_t gc_blocks_for(size_t n_bytes) {
    return n_bytes / BYTES_PER_BLOCK + (n_bytes % BYTES_PER_BLOCK != 0);
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    size_t n_blocks = gc_blocks_for(n_bytes);
    if (n_blocks == 0) {
        return nullptr;
    }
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

    zy_state_mem_area_t *area;
    size_t end_block;
    for (;;) {
        for (area = ZY_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
            size_t n_free = 0;
            const uint8_t *atb = area->gc_alloc_table_start;
            size_t len = area->gc_alloc_table_byte_len;
            for (size_t i = area->gc_last_free_atb_index; i < len; i++) {
                // Runs of table bytes whose blocks are all in use are passed a word at a time:
                // they only end the current run.
                if ((i & 3) == 0 && i + 4 <= len) {
                    uint32_t w;
                    memcpy(&w, atb + i, sizeof(w));
                    if (((w | (w >> 1)) & 0x55555555u) == 0x55555555u) {
                        n_free = 0;
                        i += 3;
                        continue;
                    }
                }
                uint8_t a = atb[i];
                if (((a | (a >> 1)) & 0x55) == 0x55) {
                    n_free = 0;
                    continue;
                }
                if (a == 0 && n_free + BLOCKS_PER_ATB < n_blocks) {
                    // A whole free byte that cannot finish the run yet.
                    n_free += BLOCKS_PER_ATB;
                    continue;
                }
                for (size_t j = 0; j < BLOCKS_PER_ATB; j++) {
                    if (((a >> (2 * j)) & 3) == AT_FREE) {
                        if (++n_free >= n_blocks) {
                            end_block = i * BLOCKS_PER_ATB + j;
                            goto found;
                        }
                    } else {
                        n_free = 0;
                    }
                }
            }
            if (n_blocks == 1) {
                // Nothing free in this area: later searches skip it until something is freed.
                area->gc_last_free_atb_index = len;
            }
        }
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (!added && gc_try_add_area(n_blocks)) {
            added = true;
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
    atb_set_kind(area, start_block, AT_HEAD);
    for (size_t b = start_block + 1; b <= end_block; b++) {
        atb_set_kind(area, b, AT_TAIL);
    }
    void *ret = block_ptr(area, start_block);
    memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(area->gc_finaliser_table_start, start_block);
    } else {
        bit_clear(area->gc_finaliser_table_start, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        bit_clear(area->gc_collect_table_start, start_block);
    } else {
        bit_set(area->gc_collect_table_start, start_block);
    }
    return ret;
}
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
    if (area != ZY_STATE_MEM(gc_last_free_area)) {
        ZY_STATE_MEM(gc_last_free_area) = gc_first_area();
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = block / BLOCKS_PER_ATB;
    }
    size_t n = area_num_blocks(area);
    atb_set_kind(area, block, AT_FREE);
    for (size_t b = block + 1; b < n && atb_get_kind(area, b) == AT_TAIL; b++) {
        atb_set_kind(area, b, AT_FREE);
    }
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
    size_t n = area_num_blocks(area);
    size_t n_blocks = 1;
    while (block + n_blocks < n && atb_get_kind(area, block + n_blocks) == AT_TAIL) {
        n_blocks++;
    }
    return n_blocks * BYTES_PER_BLOCK;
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
    size_t n_existing = 1;
    while (block + n_existing < area_blocks && atb_get_kind(area, block + n_existing) == AT_TAIL) {
        n_existing++;
    }
    size_t n_free = 0;
    while (n_existing + n_free < new_blocks && block + n_existing + n_free < area_blocks &&
           atb_get_kind(area, block + n_existing + n_free) == AT_FREE) {
        n_free++;
    }

    if (new_blocks == n_existing) {
        return ptr;
    }
    if (new_blocks < n_existing) {
        for (size_t b = block + new_blocks; b < block + n_existing; b++) {
            atb_set_kind(area, b, AT_FREE);
        }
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
        for (size_t b = block + n_existing; b < block + new_blocks; b++) {
            atb_set_kind(area, b, AT_TAIL);
        }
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
