// Host port heap: the allocator runs over a region the size of the board's free RAM, so that a
// program that runs out of memory on the board runs out here too. `--heap-size` may change it.

#include "supervisor/port_heap.h"

#include "lib/tlsf/tlsf.h"

#include <cstdint>
#include <sys/mman.h>

namespace {

// The board's port heap runs from the end of static data to the machine stack's limit.
constexpr uintptr_t BOARD_HEAP_BOTTOM = 0x200082B0;
constexpr uintptr_t BOARD_HEAP_TOP = 0x200F9C00;
constexpr size_t BOARD_HEAP_SIZE = BOARD_HEAP_TOP - BOARD_HEAP_BOTTOM;
static_assert(BOARD_HEAP_SIZE % 16 == 0);

// Both board bounds are 16-byte aligned, so a 16-aligned region gives the allocator exactly the
// board's layout and the same free sizes.
alignas(16) uint8_t heap_static[BOARD_HEAP_SIZE];

size_t heap_wanted = BOARD_HEAP_SIZE; // size for the next init
uint8_t *heap_mapped = nullptr;       // a region larger than the static one, when asked for
size_t heap_mapped_size = 0;

uint8_t *heap_bottom = nullptr;
size_t heap_size = 0;
zy_tlsf_t *heap_ctl = nullptr;

zy_tlsf_t *heap() {
    if (!heap_ctl) {
        port_heap_init();
    }
    return heap_ctl;
}

} // namespace

void port_heap_set_size(size_t bytes) {
    heap_wanted = bytes;
}

void port_heap_init(void) {
    size_t size = heap_wanted;
    if (size <= BOARD_HEAP_SIZE) {
        if (heap_mapped) {
            munmap(heap_mapped, heap_mapped_size);
            heap_mapped = nullptr;
        }
        heap_bottom = heap_static;
    } else {
        if (heap_mapped && heap_mapped_size != size) {
            munmap(heap_mapped, heap_mapped_size);
            heap_mapped = nullptr;
        }
        if (!heap_mapped) {
            void *m =
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m != MAP_FAILED) {
                heap_mapped = static_cast<uint8_t *>(m);
                heap_mapped_size = size;
            }
        }
        if (heap_mapped) {
            heap_bottom = heap_mapped;
        } else {
            // The host cannot give that much: fall back to the board's size.
            heap_bottom = heap_static;
            size = BOARD_HEAP_SIZE;
        }
    }
    heap_size = size;
    heap_ctl = zy_tlsf_create(heap_bottom, heap_size);
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    zy_tlsf_t *ctl = heap();
    return ctl ? zy_tlsf_malloc(ctl, size) : nullptr;
}

void port_free(void *ptr) {
    if (ptr && heap_ctl) {
        zy_tlsf_free(heap_ctl, ptr);
    }
}

size_t port_heap_get_largest_free_size(void) {
    zy_tlsf_t *ctl = heap();
    return ctl ? zy_tlsf_largest_free(ctl) : 0;
}

void *port_heap_get_bottom(void) {
    heap();
    return heap_bottom;
}

void *port_heap_get_top(void) {
    heap();
    return heap_bottom + heap_size;
}
