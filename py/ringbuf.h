#pragma once
// A byte ring buffer: one producer (an interrupt handler, say) and one consumer, with the
// bytes on the collected heap. The buffer itself takes no locks: a consumer that shares it
// with an interrupt handler masks interrupts around its calls.
//
// Design note. `count` says how full the buffer is, so every one of the `size` bytes holds
// data (no slot is kept free to tell full from empty); the put and get positions wrap at
// `size`.

#include <cstddef>
#include <cstdint>

struct ringbuf_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t iget; // the oldest byte
    uint32_t count;
};

// Allocates the storage (MemoryError when the heap cannot give it) and empties the buffer.
void ringbuf_alloc(ringbuf_t *r, uint32_t capacity);
// Frees the storage; the buffer holds nothing and takes nothing afterwards.
void ringbuf_deinit(ringbuf_t *r);

// The calls below cannot raise or allocate.
void ringbuf_clear(ringbuf_t *r);
inline uint32_t ringbuf_num_filled(const ringbuf_t *r) {
    return r->count;
}
inline uint32_t ringbuf_num_empty(const ringbuf_t *r) {
    return r->size - r->count;
}
// The next byte, or -1 when empty.
int ringbuf_get(ringbuf_t *r);
// Appends c; -1 (and c dropped) when full.
int ringbuf_put(ringbuf_t *r, uint8_t c);
// Up to len bytes into / out of data; the number moved.
uint32_t ringbuf_get_n(ringbuf_t *r, uint8_t *data, uint32_t len);
uint32_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, uint32_t len);
