#pragma once
// Pairing heaps: a priority queue whose nodes are the first part of heap objects (asyncio's
// tasks), so that queueing allocates nothing.
//
// Design note. A node has a first child, a last child and a next link. The next link of a
// heap's root (and of a node in no heap) is null; the last child's next link is its parent's
// address with bit 0 set; every other child's next link is its next sibling. The less-than
// function is strict; among equal keys the node that was in the heap first stays on top, and
// nodes with equal keys leave in the order they came.

#include "py/obj.h"

struct zy_pairheap_t {
    zy_obj_base_t base;
    zy_pairheap_t *child;
    zy_pairheap_t *child_last;
    zy_pairheap_t *next;
};

typedef bool (*zy_pairheap_lt_t)(const zy_pairheap_t *a, const zy_pairheap_t *b);

// A detached node: no children, in no heap.
inline void zy_pairheap_init_node(zy_pairheap_t *node) {
    node->child = nullptr;
    node->child_last = nullptr;
    node->next = nullptr;
}

zy_pairheap_t *zy_pairheap_meld(zy_pairheap_lt_t lt, zy_pairheap_t *h1, zy_pairheap_t *h2);
// node must be detached.
zy_pairheap_t *zy_pairheap_push(zy_pairheap_lt_t lt, zy_pairheap_t *heap, zy_pairheap_t *node);
// Removes the root (heap must not be empty); the root is left detached.
zy_pairheap_t *zy_pairheap_pop(zy_pairheap_lt_t lt, zy_pairheap_t *heap);
// Removes node wherever it is in heap; a node in no heap leaves the heap as it is.
zy_pairheap_t *zy_pairheap_delete(zy_pairheap_lt_t lt, zy_pairheap_t *heap, zy_pairheap_t *node);
