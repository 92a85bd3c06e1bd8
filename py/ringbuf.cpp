// The byte ring buffer: see ringbuf.h.

#include "py/ringbuf.h"

#include "py/misc.h"

void ringbuf_alloc(ringbuf_t *r, uint32_t capacity) {
    r->buf = nullptr;
    r->size = 0;
    r->iget = r->count = 0;
    r->buf = static_cast<uint8_t *>(m_malloc(capacity));
    r->size = capacity;
}

void ringbuf_deinit(ringbuf_t *r) {
    uint8_t *buf = r->buf;
    r->buf = nullptr;
    r->size = 0;
    r->iget = r->count = 0;
    m_free(buf);
}

void ringbuf_clear(ringbuf_t *r) {
    r->iget = 0;
    r->count = 0;
}

int ringbuf_get(ringbuf_t *r) {
    if (r->count == 0) {
        return -1;
    }
    uint8_t c = r->buf[r->iget];
    r->iget = r->iget + 1 == r->size ? 0 : r->iget + 1;
    r->count--;
    return c;
}

int ringbuf_put(ringbuf_t *r, uint8_t c) {
    if (r->count == r->size) {
        return -1;
    }
    uint32_t iput = r->iget + r->count;
    if (iput >= r->size) {
        iput -= r->size;
    }
    r->buf[iput] = c;
    r->count++;
    return 0;
}

uint32_t ringbuf_get_n(ringbuf_t *r, uint8_t *data, uint32_t len) {
    uint32_t n = 0;
    while (n < len && r->count > 0) {
        data[n++] = (uint8_t)ringbuf_get(r);
    }
    return n;
}

uint32_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, uint32_t len) {
    uint32_t n = 0;
    while (n < len && ringbuf_put(r, data[n]) == 0) {
        n++;
    }
    return n;
}
