// Two-level segregated-fit allocator (see tlsf.h for the design note).

#include "lib/tlsf/tlsf.h"

#include <bit>
#include <cstring>

namespace {

constexpr unsigned ALIGN_LOG = 4;
static_assert(ZY_TLSF_ALIGN == size_t(1) << ALIGN_LOG);
// Second level: 32 lists per power of two, so a list's blocks differ by at most 1/32 of their size.
constexpr unsigned SL_LOG = 5;
constexpr unsigned SL_COUNT = 1u << SL_LOG;
// Below SMALL every 16-byte size step has its own list (first level 0).
constexpr unsigned SMALL_LOG = SL_LOG + ALIGN_LOG;
constexpr size_t SMALL = size_t(1) << SMALL_LOG;
// Blocks stay below 2^30 bytes, so first-level indices run from 0 to 21.
constexpr unsigned MAX_BLOCK_LOG = 30;
constexpr unsigned FL_COUNT = MAX_BLOCK_LOG - SMALL_LOG + 1;
constexpr size_t MAX_BLOCK = (size_t(1) << MAX_BLOCK_LOG) - ZY_TLSF_ALIGN;
static_assert(ZY_TLSF_MAX_REQUEST == MAX_BLOCK - ZY_TLSF_OVERHEAD);
static_assert(SL_COUNT <= 32 && FL_COUNT <= 32, "bitmaps are 32-bit words");

constexpr size_t BIT_FREE = 1;      // this block is free and on a list
constexpr size_t BIT_PREV_FREE = 2; // the physically previous block is free (prev_phys is valid)
constexpr size_t BITS = ZY_TLSF_ALIGN - 1;

// The header occupies the first 8 bytes; the list links exist only in free blocks, where they
// use the first payload bytes. That sets the minimum block size to 16.
struct block_t {
    block_t *prev_phys;
    size_t size_bits;
    block_t *next_free;
    block_t *prev_free;
};
static_assert(offsetof(block_t, next_free) == ZY_TLSF_OVERHEAD);
constexpr size_t MIN_BLOCK = ZY_TLSF_ALIGN;
static_assert(sizeof(block_t) <= MIN_BLOCK);

} // namespace

struct zy_tlsf_t {
    uint32_t fl_bitmap;           // bit f: some list of first level f is non-empty
    uint32_t sl_bitmap[FL_COUNT]; // bit s of word f: list (f, s) is non-empty
    block_t *blocks[FL_COUNT][SL_COUNT];
    block_t *first;    // lowest block of the pool
    block_t *sentinel; // zero-sized used header just past the last block
};

namespace {

size_t block_size(const block_t *b) {
    return b->size_bits & ~BITS;
}
bool block_is_free(const block_t *b) {
    return (b->size_bits & BIT_FREE) != 0;
}
void block_set_size(block_t *b, size_t size) {
    b->size_bits = size | (b->size_bits & BITS);
}
block_t *block_next(const block_t *b) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(b) + block_size(b));
}
void *block_payload(block_t *b) {
    return reinterpret_cast<char *>(b) + ZY_TLSF_OVERHEAD;
}
block_t *block_from_payload(const void *p) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(p) - ZY_TLSF_OVERHEAD);
}

unsigned msb(size_t x) {
    return unsigned(std::bit_width(x)) - 1;
}

// The list that holds blocks of this size.
void mapping(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL) {
        *fl = 0;
        *sl = unsigned(size >> ALIGN_LOG);
    } else {
        unsigned m = msb(size);
        *fl = m - SMALL_LOG + 1;
        *sl = unsigned(size >> (m - SL_LOG)) - SL_COUNT;
    }
}

// The smallest block size that list (fl, sl) can hold.
size_t class_start(unsigned fl, unsigned sl) {
    if (fl == 0) {
        return size_t(sl) << ALIGN_LOG;
    }
    unsigned m = fl + SMALL_LOG - 1;
    return (size_t(1) << m) + (size_t(sl) << (m - SL_LOG));
}

// Total block size for a request: payload plus header, in whole granules.
size_t adjust_request(size_t bytes) {
    return (bytes + ZY_TLSF_OVERHEAD + ZY_TLSF_ALIGN - 1) & ~BITS;
}

void list_insert(zy_tlsf_t *ctl, block_t *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    block_t *head = ctl->blocks[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head) {
        head->prev_free = b;
    }
    ctl->blocks[fl][sl] = b;
    ctl->fl_bitmap |= 1u << fl;
    ctl->sl_bitmap[fl] |= 1u << sl;
}

void list_remove(zy_tlsf_t *ctl, block_t *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        ctl->blocks[fl][sl] = b->next_free;
        if (!b->next_free) {
            ctl->sl_bitmap[fl] &= ~(1u << sl);
            if (!ctl->sl_bitmap[fl]) {
                ctl->fl_bitmap &= ~(1u << fl);
            }
        }
    }
}

// First block of the first non-empty list at or above (fl, sl).
block_t *find_suitable(const zy_tlsf_t *ctl, unsigned fl, unsigned sl) {
    if (fl >= FL_COUNT) {
        return nullptr;
    }
    uint32_t sl_map = ctl->sl_bitmap[fl] & (~0u << sl);
    if (!sl_map) {
        uint32_t fl_map = fl + 1 < 32 ? ctl->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (!fl_map) {
            return nullptr;
        }
        fl = unsigned(std::countr_zero(fl_map));
        sl_map = ctl->sl_bitmap[fl];
    }
    return ctl->blocks[fl][unsigned(std::countr_zero(sl_map))];
}

// A header swallowed by a merge is left looking free, so that a stale pointer to it (a second
// free after the merge) is refused like any other double free.
void bury_header(block_t *b) {
    b->size_bits = BIT_FREE;
}

// Marks b (a block on no list) free, merges it with both neighbours and files it.
void release_block(zy_tlsf_t *ctl, block_t *b) {
    if (b->size_bits & BIT_PREV_FREE) {
        block_t *prev = b->prev_phys;
        list_remove(ctl, prev);
        block_set_size(prev, block_size(prev) + block_size(b));
        bury_header(b);
        b = prev;
    }
    block_t *next = block_next(b);
    if (block_is_free(next)) {
        list_remove(ctl, next);
        block_set_size(b, block_size(b) + block_size(next));
        bury_header(next);
    }
    b->size_bits |= BIT_FREE;
    next = block_next(b);
    next->prev_phys = b;
    next->size_bits |= BIT_PREV_FREE;
    list_insert(ctl, b);
}

// Cuts b (on no list, about to be or already in use) down to `size` bytes when the rest can
// form a block of its own; the rest is released (and so merged with a free successor).
void trim_block(zy_tlsf_t *ctl, block_t *b, size_t size) {
    size_t total = block_size(b);
    if (total - size < MIN_BLOCK) {
        return;
    }
    block_set_size(b, size);
    block_t *rest = block_next(b);
    rest->size_bits = total - size; // previous (b) is in use
    block_t *after = block_next(rest);
    after->size_bits &= ~BIT_PREV_FREE; // re-established by release_block
    release_block(ctl, rest);
}

void mark_used(block_t *b) {
    b->size_bits &= ~BIT_FREE;
    block_next(b)->size_bits &= ~BIT_PREV_FREE;
}

// ptr is the payload of an allocated block of this pool (cheap plausibility test).
bool owns_allocation(const zy_tlsf_t *ctl, const void *ptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (p < reinterpret_cast<uintptr_t>(ctl->first) + ZY_TLSF_OVERHEAD ||
        p >= reinterpret_cast<uintptr_t>(ctl->sentinel) || (p & BITS) != 0) {
        return false;
    }
    return !block_is_free(block_from_payload(ptr));
}

uintptr_t round_up(uintptr_t x, uintptr_t a) {
    return (x + a - 1) & ~(a - 1);
}

} // namespace

zy_tlsf_t *zy_tlsf_create(void *mem, size_t bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    if (!mem || bytes > UINTPTR_MAX - start) {
        return nullptr;
    }
    uintptr_t limit = start + bytes;
    uintptr_t base = round_up(start, ZY_TLSF_ALIGN);
    // Headers sit 8 bytes below a 16-byte boundary so that payloads sit on one.
    uintptr_t first =
        round_up(base + sizeof(zy_tlsf_t) + ZY_TLSF_OVERHEAD, ZY_TLSF_ALIGN) - ZY_TLSF_OVERHEAD;
    if (first < base || limit < first + MIN_BLOCK + ZY_TLSF_OVERHEAD) {
        return nullptr;
    }
    uintptr_t sentinel = ((limit - 2 * ZY_TLSF_OVERHEAD) & ~uintptr_t(BITS)) + ZY_TLSF_OVERHEAD;
    if (sentinel - first > MAX_BLOCK) {
        sentinel = first + MAX_BLOCK;
    }
    if (sentinel < first + MIN_BLOCK) {
        return nullptr;
    }

    zy_tlsf_t *ctl = reinterpret_cast<zy_tlsf_t *>(base);
    memset(ctl, 0, sizeof(*ctl));
    ctl->first = reinterpret_cast<block_t *>(first);
    ctl->sentinel = reinterpret_cast<block_t *>(sentinel);
    ctl->sentinel->prev_phys = nullptr;
    ctl->sentinel->size_bits = 0;
    ctl->first->prev_phys = nullptr;
    ctl->first->size_bits = sentinel - first;
    release_block(ctl, ctl->first);
    return ctl;
}

void *zy_tlsf_malloc(zy_tlsf_t *ctl, size_t bytes) {
    if (bytes == 0 || bytes > ZY_TLSF_MAX_REQUEST) {
        return nullptr;
    }
    size_t size = adjust_request(bytes);
    unsigned fl, sl;
    // Good fit: round the size up to the next list boundary so that any block found fits.
    size_t search = size;
    if (search >= SMALL) {
        search += (size_t(1) << (msb(search) - SL_LOG)) - 1;
    }
    mapping(search, &fl, &sl);
    block_t *b = find_suitable(ctl, fl, sl);
    if (!b) {
        // The request's own list may still hold a block large enough: try its first block.
        mapping(size, &fl, &sl);
        block_t *head = ctl->blocks[fl][sl];
        if (head && block_size(head) >= size) {
            b = head;
        }
    }
    if (!b) {
        return nullptr;
    }
    list_remove(ctl, b);
    trim_block(ctl, b, size);
    mark_used(b);
    return block_payload(b);
}

void zy_tlsf_free(zy_tlsf_t *ctl, void *ptr) {
    if (!ptr || !owns_allocation(ctl, ptr)) {
        return;
    }
    release_block(ctl, block_from_payload(ptr));
}

void *zy_tlsf_realloc(zy_tlsf_t *ctl, void *ptr, size_t bytes) {
    if (!ptr) {
        return zy_tlsf_malloc(ctl, bytes);
    }
    if (bytes == 0) {
        zy_tlsf_free(ctl, ptr);
        return nullptr;
    }
    if (bytes > ZY_TLSF_MAX_REQUEST || !owns_allocation(ctl, ptr)) {
        return nullptr;
    }
    block_t *b = block_from_payload(ptr);
    size_t size = adjust_request(bytes);
    size_t current = block_size(b);
    if (size <= current) {
        trim_block(ctl, b, size);
        return ptr;
    }
    block_t *next = block_next(b);
    if (block_is_free(next) && current + block_size(next) >= size) {
        list_remove(ctl, next);
        block_set_size(b, current + block_size(next));
        bury_header(next);
        block_next(b)->size_bits &= ~BIT_PREV_FREE;
        trim_block(ctl, b, size);
        return ptr;
    }
    void *moved = zy_tlsf_malloc(ctl, bytes);
    if (!moved) {
        return nullptr;
    }
    size_t keep = current - ZY_TLSF_OVERHEAD;
    memcpy(moved, ptr, keep < bytes ? keep : bytes);
    release_block(ctl, b);
    return moved;
}

size_t zy_tlsf_usable_size(const void *ptr) {
    return ptr ? block_size(block_from_payload(ptr)) - ZY_TLSF_OVERHEAD : 0;
}

size_t zy_tlsf_largest_free(const zy_tlsf_t *ctl) {
    size_t biggest = 0;
    for (const block_t *b = ctl->first; b != ctl->sentinel; b = block_next(b)) {
        if (block_is_free(b) && block_size(b) > biggest) {
            biggest = block_size(b);
        }
    }
    if (!biggest) {
        return 0;
    }
    // The biggest block's list is the highest non-empty one. A request up to that list's lower
    // bound is served by the rounded search; one up to the size of the list's first block by
    // the fallback in zy_tlsf_malloc. Anything larger fails.
    unsigned fl, sl;
    mapping(biggest, &fl, &sl);
    size_t best = class_start(fl, sl);
    const block_t *head = ctl->blocks[fl][sl];
    if (head && block_size(head) > best) {
        best = block_size(head);
    }
    return best - ZY_TLSF_OVERHEAD;
}

size_t zy_tlsf_total_free(const zy_tlsf_t *ctl) {
    size_t total = 0;
    for (const block_t *b = ctl->first; b != ctl->sentinel; b = block_next(b)) {
        if (block_is_free(b)) {
            total += block_size(b) - ZY_TLSF_OVERHEAD;
        }
    }
    return total;
}

void zy_tlsf_walk(const zy_tlsf_t *ctl, zy_tlsf_walker_t fn, void *user) {
    for (block_t *b = ctl->first; b != ctl->sentinel; b = block_next(b)) {
        fn(block_payload(b), block_size(b) - ZY_TLSF_OVERHEAD, !block_is_free(b), user);
    }
}

bool zy_tlsf_check(const zy_tlsf_t *ctl) {
    const uintptr_t lo = reinterpret_cast<uintptr_t>(ctl->first);
    const uintptr_t hi = reinterpret_cast<uintptr_t>(ctl->sentinel);
    if (lo >= hi || ((lo + ZY_TLSF_OVERHEAD) & BITS) || ((hi + ZY_TLSF_OVERHEAD) & BITS)) {
        return false;
    }
    // Bound on any list's length, so that a cycle cannot hang the check.
    const size_t max_blocks = (hi - lo) / MIN_BLOCK;

    // Physical walk: sizes, boundary bits and back links; every free block is on its own list.
    size_t free_blocks = 0;
    bool prev_free = false;
    const block_t *prev = nullptr;
    const block_t *b = ctl->first;
    while (b != ctl->sentinel) {
        uintptr_t at = reinterpret_cast<uintptr_t>(b);
        size_t size = block_size(b);
        if (size < MIN_BLOCK || size > hi - at) {
            return false;
        }
        if (((b->size_bits & BIT_PREV_FREE) != 0) != prev_free) {
            return false;
        }
        if (prev_free && b->prev_phys != prev) {
            return false;
        }
        bool is_free = block_is_free(b);
        if (is_free) {
            if (prev_free) {
                return false; // two neighbours left unmerged
            }
            unsigned fl, sl;
            mapping(size, &fl, &sl);
            if (fl >= FL_COUNT) {
                return false;
            }
            const block_t *e = ctl->blocks[fl][sl];
            size_t steps = 0;
            while (e && e != b && ++steps <= max_blocks) {
                e = e->next_free;
            }
            if (e != b) {
                return false;
            }
            ++free_blocks;
        }
        prev_free = is_free;
        prev = b;
        b = block_next(b);
    }
    const block_t *s = ctl->sentinel;
    if (block_size(s) != 0 || block_is_free(s) ||
        ((s->size_bits & BIT_PREV_FREE) != 0) != prev_free || (prev_free && s->prev_phys != prev)) {
        return false;
    }

    // Lists: well-linked, correctly filed, in the pool, matching the bitmaps, and together no
    // longer than the number of free blocks found above (so they hold exactly those blocks).
    size_t listed = 0;
    for (unsigned fl = 0; fl < FL_COUNT; ++fl) {
        if (((ctl->fl_bitmap >> fl) & 1) != (ctl->sl_bitmap[fl] != 0)) {
            return false;
        }
        for (unsigned sl = 0; sl < SL_COUNT; ++sl) {
            const block_t *e = ctl->blocks[fl][sl];
            if (((ctl->sl_bitmap[fl] >> sl) & 1) != (e != nullptr)) {
                return false;
            }
            const block_t *back = nullptr;
            for (; e; e = e->next_free) {
                uintptr_t at = reinterpret_cast<uintptr_t>(e);
                if (at < lo || at >= hi || ((at + ZY_TLSF_OVERHEAD) & BITS) || !block_is_free(e) ||
                    e->prev_free != back || ++listed > free_blocks) {
                    return false;
                }
                unsigned efl, esl;
                mapping(block_size(e), &efl, &esl);
                if (efl != fl || esl != sl) {
                    return false;
                }
                back = e;
            }
        }
    }
    if (FL_COUNT < 32 && (ctl->fl_bitmap >> FL_COUNT) != 0) {
        return false;
    }
    return listed == free_blocks;
}
