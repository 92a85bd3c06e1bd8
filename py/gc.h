#pragma once
// The garbage-collected heap: a conservative, non-moving mark-and-sweep collector over 16-byte
// blocks, in one or more areas. The first area is handed to gc_init; further areas are taken
// from the port heap when an allocation fails even after a collection, and returned when a
// collection leaves them empty.
//
// Per area: an allocation table (2 bits per block: free/head/tail/mark), a finaliser table and
// a collect table (1 bit per block: has __del__, contents may hold pointers), then the pool.

#include "py/misc.h"

#define BYTES_PER_BLOCK (ZYLO_BYTES_PER_BLOCK)
#define WORDS_PER_BLOCK (BYTES_PER_BLOCK / sizeof(uintptr_t))

// Allocation-table kinds.
enum : uint8_t { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };

// Collector allocation flags.
enum : unsigned { GC_ALLOC_FLAG_HAS_FINALISER = 1, GC_ALLOC_FLAG_DO_NOT_COLLECT = 2 };

// gc_lock_depth: bit 0 means a collection runs; each explicit lock adds 2.
#define GC_COLLECT_FLAG     (1)
#define GC_LOCK_DEPTH_SHIFT (1)

struct zy_state_mem_area_t {
    zy_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

void gc_init(void *start, void *end);
void gc_deinit();

void gc_lock();
void gc_unlock();
bool gc_is_locked();

void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();

void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
size_t gc_nbytes(const void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);

void gc_info(gc_info_t *info);
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible();
size_t gc_get_max_new_split();

// Hooks the collector calls; the runtime provides them.
// Runs the __del__ of an object being collected (exceptions printed and swallowed).
void gc_run_finaliser(void *obj);
// Marks the roots outside the state record and the stacks (background callbacks, atexit
// registrations, USB HID devices); may do nothing.
void gc_collect_port_roots();

// What the collector has done since gc_init, for the host's `--gc-stats` report. The clock is
// set by whoever wants the figures (NULL: collections are counted but not timed).
struct gc_stats_t {
    uint64_t (*clock_ns)();
    uint32_t collections;
    uint64_t collect_ns;
};
extern gc_stats_t gc_stats;

#if ZYLO_DEBUG_ALLOC_FAIL
// Test hook: when non-zero, counts down on every gc_alloc and fails the allocation that brings
// it to zero.
extern size_t gc_debug_fail_countdown;
#endif
