#pragma once
// vstr_t: a growable byte buffer on the heap, or a fixed caller buffer that never grows
// (writing past a fixed buffer raises RuntimeError and keeps what is there). Contents are not
// NUL-terminated unless vstr_null_terminated_str is asked for.

#include "py/misc.h"

struct zy_print_t;

struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

// A fixed vstr over a local array.
#define VSTR_FIXED(vstr, alloc)                                                                    \
    vstr_t vstr;                                                                                   \
    char vstr##_buf[(alloc)];                                                                      \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, zy_print_t *print);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}
inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
inline size_t vstr_len(vstr_t *vstr) {
    return vstr->len;
}
void vstr_hint_size(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
void vstr_ensure_extra(vstr_t *vstr, size_t size);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, uint8_t v);
void vstr_add_char(vstr_t *vstr, unichar chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);

// A builder that starts over a caller's buffer (usually on the stack) and moves its contents to
// the heap the first time they outgrow it: short texts are built without touching the heap.
// While in the caller's buffer the vstr is fixed, so it must only be written through the
// channel set up here or vstr_spill_add_strn; once moved it is an ordinary heap builder.
void vstr_init_print_spill(vstr_t *vstr, size_t alloc, char *buf, zy_print_t *print);
void vstr_spill_add_strn(vstr_t *vstr, const char *str, size_t len);
