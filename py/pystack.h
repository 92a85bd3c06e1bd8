#pragma once
// The Python stack: a bump allocator for call frames beside the heap. A non-local exit resets
// it to the level saved in the handler, so frames abandoned by an exception go at once.

#include "py/misc.h"

void zy_pystack_init(void *start, void *end);
void *zy_pystack_alloc(size_t n_bytes);
void zy_pystack_free(void *ptr);
size_t zy_pystack_usage();
size_t zy_pystack_limit();
