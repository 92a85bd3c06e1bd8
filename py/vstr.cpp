// The growable byte buffer.
//
// Invariants: len <= alloc; buf holds alloc bytes (NULL only after vstr_clear); a fixed buffer
// belongs to the caller and is never reallocated or freed. Every operation that can fail
// (MemoryError from the heap, RuntimeError on a full fixed buffer) fails before touching the
// contents, so a caller that catches the error still has the text it had.

#include "py/vstr.h"

#include "py/mpprint.h"
#include "py/runtime.h"

namespace {

ZY_NORETURN void vstr_fixed_overflow() {
    zy_raise_msg(&zy_type_RuntimeError, nullptr);
}

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// Appends need, always at least 16 spare bytes, rounded so that the block stays a multiple of 8.
size_t vstr_grown_size(size_t len, size_t size) {
    size_t want = len + size;
    if (want < len || want + 24 < want) {
        m_malloc_fail(SIZE_MAX); // the request cannot be expressed in a size_t
    }
    return ((want + 16) & ~static_cast<size_t>(7)) + 8;
}

} // namespace

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    char *buf = m_new<char>(alloc);
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_init_print(vstr_t *vstr, size_t alloc, zy_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new<vstr_t>(1);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t new_alloc = vstr->alloc + size;
    if (new_alloc < size) {
        m_malloc_fail(SIZE_MAX);
    }
    char *new_buf = m_renew<char>(vstr->buf, new_alloc);
    char *p = new_buf + vstr->alloc;
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
    return p;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    if (vstr->len + size <= vstr->alloc && vstr->len + size >= size) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t new_alloc = vstr_grown_size(vstr->len, size);
    char *new_buf = m_renew<char>(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size);
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t v) {
    if (vstr->len < vstr->alloc) [[likely]] {
        vstr->buf[vstr->len++] = static_cast<char>(v);
        return;
    }
    char *p = vstr_add_len(vstr, 1);
    *p = static_cast<char>(v);
}

// UTF-8 of chr into out (4 bytes of room); returns the byte count.
static size_t vstr_utf8_encode(unichar chr, uint8_t *out) {
    zy_assert(chr < 0x110000);
    if (chr < 0x80) {
        out[0] = static_cast<uint8_t>(chr);
        return 1;
    }
    if (chr < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (chr >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (chr & 0x3F));
        return 2;
    }
    if (chr < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (chr >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((chr >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (chr & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (chr >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((chr >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((chr >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (chr & 0x3F));
    return 4;
}

void vstr_add_char(vstr_t *vstr, unichar chr) {
    uint8_t enc[4];
    size_t n = vstr_utf8_encode(chr, enc);
    memcpy(vstr_add_len(vstr, n), enc, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    if (len <= vstr->alloc - vstr->len) [[likely]] {
        // Room enough: nothing moves, and the move copes with a source inside the buffer.
        zy_move_bytes(vstr->buf + vstr->len, str, len);
        vstr->len += len;
        return;
    }
    // The source may lie inside our own buffer, which growing can move: remember its offset.
    const char *old_buf = vstr->buf;
    bool inside = vstr->buf != nullptr && str >= old_buf && str < old_buf + vstr->alloc;
    size_t offset = inside ? static_cast<size_t>(str - old_buf) : 0;
    vstr_ensure_extra(vstr, len);
    if (inside) {
        str = vstr->buf + offset;
    }
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    char *p = vstr_ins_blank_bytes(vstr, byte_pos, 1);
    *p = static_cast<char>(b);
}

// Inserts the UTF-8 form of chr at the byte position char_pos.
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    uint8_t enc[4];
    size_t n = vstr_utf8_encode(chr, enc);
    memcpy(vstr_ins_blank_bytes(vstr, char_pos, n), enc, n);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    if (bytes_to_cut >= vstr->len) {
        vstr->len = 0;
        return;
    }
    memmove(vstr->buf, vstr->buf + bytes_to_cut, vstr->len - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut >= vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut,
            vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    zy_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    zy_vprintf(&print, fmt, ap);
    va_end(ap);
}

// vstr_spill_add_strn when the piece does not fit in the room there is.
static ZY_NOINLINE void vstr_spill_grow_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (vstr->fixed_buf) {
        // To the heap, with room for this and as much again; the caller's buffer stays valid,
        // so a source inside it is still readable.
        size_t new_alloc = vstr_grown_size(vstr->len, len);
        if (new_alloc < 2 * vstr->alloc) {
            new_alloc = 2 * vstr->alloc;
        }
        char *heap = m_new<char>(new_alloc);
        memcpy(heap, vstr->buf, vstr->len);
        vstr->buf = heap;
        vstr->alloc = new_alloc;
        vstr->fixed_buf = false;
    }
    vstr_add_strn(vstr, str, len);
}

// The common case of a spill append: the piece fits.
static inline void vstr_spill_put(vstr_t *vstr, const char *str, size_t len) {
    if (len <= vstr->alloc - vstr->len) [[likely]] {
        zy_move_bytes(vstr->buf + vstr->len, str, len);
        vstr->len += len;
        return;
    }
    vstr_spill_grow_add_strn(vstr, str, len);
}

void vstr_spill_add_strn(vstr_t *vstr, const char *str, size_t len) {
    vstr_spill_put(vstr, str, len);
}

namespace {
void vstr_spill_print_strn(void *data, const char *str, size_t len) {
    vstr_spill_put(static_cast<vstr_t *>(data), str, len);
}
} // namespace

void vstr_init_print_spill(vstr_t *vstr, size_t alloc, char *buf, zy_print_t *print) {
    vstr_init_fixed_buf(vstr, alloc, buf);
    print->data = vstr;
    print->print_strn = vstr_spill_print_strn;
}
