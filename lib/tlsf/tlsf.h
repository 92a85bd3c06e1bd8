#pragma once
// Two-level segregated-fit allocator: O(1) malloc and free over one caller-supplied region,
// used for the port heap (memory that outlives an interpreter run, and the collector's areas).
//
// Design note
// - The control record `zy_tlsf_t` sits at the start of the region; the pool of blocks follows.
// - Every block starts with an 8-byte header {prev_phys, size|bits} and its total size is a
//   multiple of 16, so every pointer handed out is 16-byte aligned (ZY_TLSF_ALIGN) on the board
//   and on the host alike. A block of total size T can hold T - 8 bytes (ZY_TLSF_OVERHEAD).
// - Free blocks sit on segregated lists indexed by (first level = power of two, second level =
//   one of 32 linear steps inside it); two bitmaps find a non-empty list in constant time.
//   Sizes below 512 bytes have one list per 16-byte step.
// - A freed block is merged with both physical neighbours at once, so no two free blocks are
//   ever adjacent. A zero-sized, always-used sentinel header ends the pool.
// - malloc first looks for a list whose every block fits (request rounded up to the next list
//   boundary); failing that it tries the first block of the request's own list, which lets a
//   lone large free block be handed out whole.

#include <cstddef>
#include <cstdint>

struct zy_tlsf_t;

// Alignment of every returned pointer and the granule of block sizes.
constexpr size_t ZY_TLSF_ALIGN = 16;
// Bytes of each block spent on its header.
constexpr size_t ZY_TLSF_OVERHEAD = 8;
// The largest single request the allocator accepts (blocks stay below 1 GiB).
constexpr size_t ZY_TLSF_MAX_REQUEST = (size_t(1) << 30) - ZY_TLSF_ALIGN - ZY_TLSF_OVERHEAD;

// Lays out an allocator over [mem, mem + bytes): the control record, then one free block covering
// the rest. Returns NULL when the region is too small to hold the record and one block. A region
// larger than the largest block size is used only up to that size.
zy_tlsf_t *zy_tlsf_create(void *mem, size_t bytes);

// NULL when nothing fits and for 0 bytes. The result is ZY_TLSF_ALIGN-aligned.
void *zy_tlsf_malloc(zy_tlsf_t *ctl, size_t bytes);

// NULL is ignored; so are pointers outside the pool and blocks already free (a double free
// cannot corrupt the lists).
void zy_tlsf_free(zy_tlsf_t *ctl, void *ptr);

// ptr NULL behaves as malloc; bytes 0 frees and returns NULL. Shrinks in place and grows in place
// into a following free block; otherwise moves. On failure returns NULL and leaves ptr intact.
void *zy_tlsf_realloc(zy_tlsf_t *ctl, void *ptr, size_t bytes);

// Bytes usable at ptr (at least what was asked for; a multiple of 16 minus the header).
size_t zy_tlsf_usable_size(const void *ptr);

// The largest request that zy_tlsf_malloc can satisfy right now (0 when nothing is free):
// malloc(largest) succeeds and malloc(largest + 1) fails.
size_t zy_tlsf_largest_free(const zy_tlsf_t *ctl);

// Bytes in free blocks (payload only), summed over the pool.
size_t zy_tlsf_total_free(const zy_tlsf_t *ctl);

// Calls fn for every block of the pool in address order with its payload pointer, usable size
// and whether it is allocated.
typedef void (*zy_tlsf_walker_t)(void *ptr, size_t size, bool used, void *user);
void zy_tlsf_walk(const zy_tlsf_t *ctl, zy_tlsf_walker_t fn, void *user);

// Verifies every invariant of the pool and the free lists; false on any inconsistency.
bool zy_tlsf_check(const zy_tlsf_t *ctl);
