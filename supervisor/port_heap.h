#pragma once
// The port heap: memory that outlives an interpreter run (the Python stack, the collector's heap
// areas, supervisor buffers). Each port places it over its free RAM; on the board that is
// everything between the end of static data and the machine stack.

#include <cstddef>

// Creates (or re-creates, dropping every allocation) the heap over the port's region.
void port_heap_init(void);

// NULL on failure and for 0 bytes. Results are 16-byte aligned. dma_capable is part of the
// board contract and ignored here: every block comes from the same RAM.
void *port_malloc(size_t size, bool dma_capable);
// NULL and pointers that the port heap does not hold are ignored.
void port_free(void *ptr);
// The largest size port_malloc can satisfy now.
size_t port_heap_get_largest_free_size(void);

// Bounds of the port-heap region: [bottom, top).
void *port_heap_get_bottom(void);
void *port_heap_get_top(void);

#ifdef ZARNIC_HOST
// Host only: the region's size in bytes for the next port_heap_init (the board's by default).
void port_heap_set_size(size_t bytes);
#endif
