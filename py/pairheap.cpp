// Pairing heaps (see pairheap.h for the links).

#include "py/pairheap.h"

namespace {

zy_pairheap_t *tagged(zy_pairheap_t *parent) {
    return reinterpret_cast<zy_pairheap_t *>(reinterpret_cast<uintptr_t>(parent) | 1);
}

bool is_tagged(const zy_pairheap_t *link) {
    return (reinterpret_cast<uintptr_t>(link) & 1) != 0;
}

zy_pairheap_t *untagged(zy_pairheap_t *link) {
    return reinterpret_cast<zy_pairheap_t *>(reinterpret_cast<uintptr_t>(link) & ~(uintptr_t)1);
}

// Melds the sibling list that starts at child into one heap: pairs from the front, each pair
// melded into the accumulated heap. Later siblings are older, so ties go their way.
zy_pairheap_t *pairing(zy_pairheap_lt_t lt, zy_pairheap_t *child) {
    zy_pairheap_t *heap = nullptr;
    while (child != nullptr && !is_tagged(child)) {
        zy_pairheap_t *n1 = child;
        child = n1->next;
        n1->next = nullptr;
        zy_pairheap_t *n2 = nullptr;
        if (child != nullptr && !is_tagged(child)) {
            n2 = child;
            child = n2->next;
            n2->next = nullptr;
        }
        heap = zy_pairheap_meld(lt, heap, zy_pairheap_meld(lt, n1, n2));
    }
    if (heap != nullptr) {
        heap->next = nullptr;
    }
    return heap;
}

} // namespace

zy_pairheap_t *zy_pairheap_meld(zy_pairheap_lt_t lt, zy_pairheap_t *h1, zy_pairheap_t *h2) {
    if (h1 == nullptr) {
        return h2;
    }
    if (h2 == nullptr) {
        return h1;
    }
    if (lt(h1, h2)) {
        // h2 becomes the last child of h1.
        if (h1->child == nullptr) {
            h1->child = h2;
        } else {
            h1->child_last->next = h2;
        }
        h1->child_last = h2;
        h2->next = tagged(h1);
        return h1;
    }
    // h1 becomes the first child of h2.
    if (h2->child == nullptr) {
        h2->child_last = h1;
        h1->next = tagged(h2);
    } else {
        h1->next = h2->child;
    }
    h2->child = h1;
    return h2;
}

zy_pairheap_t *zy_pairheap_push(zy_pairheap_lt_t lt, zy_pairheap_t *heap, zy_pairheap_t *node) {
    zy_assert(node->child == nullptr && node->next == nullptr);
    return zy_pairheap_meld(lt, node, heap);
}

zy_pairheap_t *zy_pairheap_pop(zy_pairheap_lt_t lt, zy_pairheap_t *heap) {
    zy_assert(heap->next == nullptr);
    zy_pairheap_t *children = heap->child;
    heap->child = nullptr;
    heap->child_last = nullptr;
    return pairing(lt, children);
}

zy_pairheap_t *zy_pairheap_delete(zy_pairheap_lt_t lt, zy_pairheap_t *heap, zy_pairheap_t *node) {
    if (node == heap) {
        return zy_pairheap_pop(lt, heap);
    }
    if (node->next == nullptr) {
        return heap; // in no heap
    }
    // The parent is at the end of node's sibling list.
    zy_pairheap_t *last = node;
    while (!is_tagged(last->next)) {
        last = last->next;
    }
    zy_pairheap_t *parent = untagged(last->next);
    zy_pairheap_t *prev = nullptr;
    if (parent->child != node) {
        prev = parent->child;
        while (prev->next != node) {
            prev = prev->next;
        }
    }
    bool was_last = is_tagged(node->next);
    zy_pairheap_t *after = node->next; // a sibling, or the tagged parent link
    zy_pairheap_t *replacement = pairing(lt, node->child);
    if (replacement != nullptr) {
        replacement->next = after;
    } else {
        replacement = was_last ? nullptr : after;
    }
    // Link whatever takes node's place (its children's heap, else its next sibling).
    if (prev == nullptr) {
        parent->child = replacement;
    } else {
        prev->next = replacement != nullptr ? replacement : after;
    }
    if (was_last) {
        zy_pairheap_t *new_last = replacement != nullptr ? replacement : prev;
        parent->child_last = new_last;
        if (new_last == nullptr) {
            parent->child = nullptr;
        }
    }
    node->child = nullptr;
    node->child_last = nullptr;
    node->next = nullptr;
    return heap;
}
