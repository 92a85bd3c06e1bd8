// Pairing heaps: a randomised run of pushes, pops and deletions from anywhere against an ordered
// model, checking the order (equal keys first in, first out) and the links after every step.

#include "py/pairheap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

struct node_t {
    zy_pairheap_t ph; // first: the heap links to the node through it
    int key;
    int seq; // order of the push, for the expected order among equal keys
};

bool node_lt(const zy_pairheap_t *a, const zy_pairheap_t *b) {
    return reinterpret_cast<const node_t *>(a)->key < reinterpret_cast<const node_t *>(b)->key;
}

node_t *as_node(zy_pairheap_t *p) {
    return reinterpret_cast<node_t *>(p);
}

bool tagged(const zy_pairheap_t *p) {
    return (reinterpret_cast<uintptr_t>(p) & 1) != 0;
}

// Walks the heap checking the links: every child list ends with the tagged parent link,
// child_last is the last child, no child is less than its parent. Returns the node count.
size_t check_links(const zy_pairheap_t *h) {
    if (h == nullptr) {
        return 0;
    }
    size_t n = 1;
    const zy_pairheap_t *last = nullptr;
    for (const zy_pairheap_t *c = h->child; c != nullptr && !tagged(c); c = c->next) {
        EXPECT_FALSE(node_lt(c, h)) << "a child sorts before its parent";
        n += check_links(c);
        last = c;
        if (tagged(c->next)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(c->next) & ~(uintptr_t)1,
                      reinterpret_cast<uintptr_t>(h));
        } else {
            EXPECT_NE(c->next, nullptr) << "a child list that does not end at its parent";
        }
    }
    if (h->child != nullptr) {
        EXPECT_EQ(h->child_last, last);
    }
    return n;
}

TEST(PairHeap, RandomOperationsKeepOrderAndLinks) {
    std::mt19937 rng(1234);
    std::vector<node_t> nodes(300);
    std::set<std::pair<int, int>> model; // (key, seq) of the queued nodes
    std::vector<bool> queued(nodes.size(), false);
    zy_pairheap_t *heap = nullptr;
    int seq = 0;
    for (auto &n : nodes) {
        zy_pairheap_init_node(&n.ph);
    }
    for (int step = 0; step < 20000; step++) {
        size_t i = rng() % nodes.size();
        int op = rng() % 10;
        if (op < 5 && !queued[i]) {
            nodes[i].key = (int)(rng() % 20); // many equal keys
            nodes[i].seq = seq++;
            heap = zy_pairheap_push(node_lt, heap, &nodes[i].ph);
            model.insert({nodes[i].key, nodes[i].seq});
            queued[i] = true;
        } else if (op < 8 && heap != nullptr) {
            node_t *top = as_node(heap);
            ASSERT_EQ(std::make_pair(top->key, top->seq), *model.begin());
            heap = zy_pairheap_pop(node_lt, heap);
            model.erase(model.begin());
            queued[top - nodes.data()] = false;
            EXPECT_EQ(top->ph.child, nullptr);
            EXPECT_EQ(top->ph.next, nullptr);
        } else {
            // Deleting a node that is in no heap leaves the heap as it is.
            heap = zy_pairheap_delete(node_lt, heap, &nodes[i].ph);
            if (queued[i]) {
                model.erase({nodes[i].key, nodes[i].seq});
                queued[i] = false;
            }
            EXPECT_EQ(nodes[i].ph.child, nullptr);
            EXPECT_EQ(nodes[i].ph.next, nullptr);
        }
        ASSERT_EQ(check_links(heap), model.size());
        if (heap != nullptr) {
            ASSERT_EQ(heap->next, nullptr);
        }
    }
    // Draining gives every remaining node in order, equal keys in push order.
    while (heap != nullptr) {
        node_t *top = as_node(heap);
        ASSERT_EQ(std::make_pair(top->key, top->seq), *model.begin());
        model.erase(model.begin());
        heap = zy_pairheap_pop(node_lt, heap);
    }
    EXPECT_TRUE(model.empty());
}

TEST(PairHeap, MeldKeepsTheEarlierRootOnTies) {
    node_t a{}, b{};
    zy_pairheap_init_node(&a.ph);
    zy_pairheap_init_node(&b.ph);
    a.key = b.key = 5;
    // meld(newcomer, heap): the heap's root stays on top.
    zy_pairheap_t *h = zy_pairheap_meld(node_lt, &b.ph, &a.ph);
    EXPECT_EQ(h, &a.ph);
    EXPECT_EQ(a.ph.child, &b.ph);
    EXPECT_EQ(a.ph.child_last, &b.ph);
    EXPECT_EQ(zy_pairheap_meld(node_lt, nullptr, h), h);
    EXPECT_EQ(zy_pairheap_meld(node_lt, h, nullptr), h);
}

} // namespace
