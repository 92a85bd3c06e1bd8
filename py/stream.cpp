// The stream protocol's helpers and the Python-level methods every stream shares: read,
// readinto, readline, readlines, write, seek, tell, flush, close, __exit__ and line iteration.
// Reads never take a byte beyond what they return (readline goes byte by byte, text reads
// count characters), so a stream can be shared with other readers.

#include "py/stream.h"

#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// ---- the protocol record ----

const zy_stream_p_t *zy_get_stream(zy_obj_t obj) {
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    if (!ZY_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    // Every protocol record starts with its 16-bit identifier.
    const zy_stream_p_t *p =
        static_cast<const zy_stream_p_t *>(ZY_OBJ_TYPE_GET_SLOT(type, protocol));
    if (p == nullptr || p->name != ZY_PROTOCOL_STREAM) {
        return nullptr;
    }
    return p;
}

const zy_stream_p_t *zy_get_stream_raise(zy_obj_t obj, int ops) {
    const zy_stream_p_t *p = zy_get_stream(obj);
    if (p == nullptr || ((ops & ZY_STREAM_OP_READ) && p->read == nullptr) ||
        ((ops & ZY_STREAM_OP_WRITE) && p->write == nullptr) ||
        ((ops & ZY_STREAM_OP_IOCTL) && p->ioctl == nullptr)) {
        zy_raise_msg(&zy_type_OSError, ZY_MSG(stream_operation_not_supported));
    }
    return p;
}

// ---- transfers ----

zy_uint_t zy_stream_rw(zy_obj_t stream, void *buf_in, zy_uint_t size, int *errcode,
                       unsigned flags) {
    const zy_stream_p_t *p = zy_get_stream(stream);
    uint8_t *buf = static_cast<uint8_t *>(buf_in);
    *errcode = 0;
    zy_uint_t done = 0;
    while (size > 0) {
        zy_uint_t out = (flags & ZY_STREAM_RW_WRITE) ? p->write(stream, buf, size, errcode)
                                                     : p->read(stream, buf, size, errcode);
        if (out == 0) {
            return done; // end of stream, or nothing accepted
        }
        if (out == ZY_STREAM_ERROR) {
            // "Nothing more right now" after some progress is a short transfer, not a failure.
            if (zy_is_nonblocking_error(*errcode) && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (flags & ZY_STREAM_RW_ONCE) {
            return out;
        }
        done += out;
        buf += out;
        size -= out;
    }
    return done;
}

zy_obj_t zy_stream_write(zy_obj_t self_in, const void *buf, size_t len, unsigned flags) {
    zy_get_stream_raise(self_in, ZY_STREAM_OP_WRITE);
    int errcode;
    zy_uint_t out = zy_stream_rw(self_in, const_cast<void *>(buf), len, &errcode, flags);
    if (errcode != 0) {
        if (zy_is_nonblocking_error(errcode)) {
            return zy_const_none;
        }
        zy_raise_OSError(errcode);
    }
    return zy_obj_new_int_from_uint(out);
}

void zy_stream_write_adaptor(void *self, const char *buf, size_t len) {
    zy_stream_write(ZY_OBJ_FROM_PTR(self), buf, len, ZY_STREAM_RW_WRITE);
}

// ---- control requests ----

zy_uint_t zy_stream_seek(zy_obj_t stream, zy_int_t offset, int whence, int *errcode) {
    const zy_stream_p_t *p = zy_get_stream_raise(stream, ZY_STREAM_OP_IOCTL);
    zy_stream_seek_t seek_s = {offset, whence};
    zy_uint_t res = p->ioctl(stream, ZY_STREAM_SEEK, (uintptr_t)&seek_s, errcode);
    if (res == ZY_STREAM_ERROR) {
        return ZY_STREAM_ERROR;
    }
    return (zy_uint_t)seek_s.offset;
}

static void stream_ioctl_or_raise(zy_obj_t stream, zy_uint_t request) {
    const zy_stream_p_t *p = zy_get_stream_raise(stream, ZY_STREAM_OP_IOCTL);
    int errcode;
    if (p->ioctl(stream, request, 0, &errcode) == ZY_STREAM_ERROR) {
        zy_raise_OSError(errcode);
    }
}

void zy_stream_flush(zy_obj_t stream) {
    stream_ioctl_or_raise(stream, ZY_STREAM_FLUSH);
}

void zy_stream_close(zy_obj_t stream) {
    stream_ioctl_or_raise(stream, ZY_STREAM_CLOSE);
}

// ---- read ----

// The whole rest of the stream, in chunks asked directly of the read function.
static zy_obj_t stream_readall(zy_obj_t self_in, const zy_stream_p_t *p) {
    vstr_t vstr;
    vstr_init(&vstr, ZY_STREAM_DEFAULT_BUFFER_SIZE);
    size_t total = 0;
    char *buf = vstr.buf;
    zy_uint_t room = ZY_STREAM_DEFAULT_BUFFER_SIZE;
    for (;;) {
        int errcode;
        zy_uint_t out = p->read(self_in, buf, room, &errcode);
        if (out == ZY_STREAM_ERROR) {
            if (zy_is_nonblocking_error(errcode)) {
                if (total == 0) {
                    vstr_clear(&vstr);
                    return zy_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            zy_raise_OSError(errcode);
        }
        if (out == 0) {
            break;
        }
        total += out;
        if (out < room) {
            buf += out;
            room -= out;
        } else {
            // The chunk came back full: room for another one after what was read.
            buf = vstr_extend(&vstr, ZY_STREAM_DEFAULT_BUFFER_SIZE);
            room = ZY_STREAM_DEFAULT_BUFFER_SIZE;
        }
    }
    vstr.len = total;
    if (p->is_text) {
        return zy_obj_new_str_from_vstr(&vstr);
    }
    return zy_obj_new_bytes_from_vstr(&vstr);
}

// Byte length of the UTF-8 sequence that starts with lead byte c (5 for bytes that cannot
// start one, so that a stray byte still makes progress).
static size_t stream_utf8_len(uint8_t c) {
    if (c < 0x80) {
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        return 2;
    }
    if ((c & 0xF0) == 0xE0) {
        return 3;
    }
    if ((c & 0xF8) == 0xF0) {
        return 4;
    }
    return 5;
}

// n characters from a text stream without reading a byte past them: each round asks for as
// many bytes as characters are still wanted, plus the bytes missing from a character that the
// previous round cut in two.
static zy_obj_t stream_read_text(zy_obj_t self_in, size_t n) {
    vstr_t vstr;
    vstr_init(&vstr, n);
    size_t wanted = n;  // characters not yet begun
    size_t more = n;    // bytes to ask for this round
    size_t pending = 0; // continuation bytes owed to the last character begun
    while (more > 0) {
        char *p = vstr_add_len(&vstr, more);
        int errcode;
        zy_uint_t out = zy_stream_rw(self_in, p, more, &errcode, ZY_STREAM_RW_READ);
        if (errcode != 0) {
            vstr_cut_tail_bytes(&vstr, more);
            if (zy_is_nonblocking_error(errcode)) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return zy_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            zy_raise_OSError(errcode);
        }
        if (out < more) {
            vstr_cut_tail_bytes(&vstr, more - out);
            if (out == 0) {
                break; // end of stream
            }
        }
        const uint8_t *s = reinterpret_cast<const uint8_t *>(p);
        const uint8_t *end = s + out;
        if (pending >= out) {
            pending -= out;
            s = end;
        } else {
            s += pending;
            pending = 0;
        }
        while (s < end) {
            s += stream_utf8_len(*s);
            wanted--;
        }
        pending += (size_t)(s - end);
        more = pending + wanted; // after a short read the next round meets the end
    }
    return zy_obj_new_str_from_vstr(&vstr);
}

static zy_obj_t stream_read_generic(size_t n_args, const zy_obj_t *args) {
    const zy_stream_p_t *p = zy_get_stream_raise(args[0], ZY_STREAM_OP_READ);
    zy_int_t sz = -1;
    if (n_args > 1 && args[1] != zy_const_none) {
        sz = zy_obj_get_int(args[1]);
    }
    if (sz < 0) {
        return stream_readall(args[0], p);
    }
    if (p->is_text) {
        return stream_read_text(args[0], (size_t)sz);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)sz);
    int errcode;
    zy_uint_t out = zy_stream_rw(args[0], vstr.buf, (size_t)sz, &errcode, ZY_STREAM_RW_READ);
    if (errcode != 0) {
        vstr_clear(&vstr);
        if (zy_is_nonblocking_error(errcode)) {
            return zy_const_none;
        }
        zy_raise_OSError(errcode);
    }
    vstr.len = out;
    return zy_obj_new_bytes_from_vstr(&vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_stream_read_obj, 1, 2, stream_read_generic);

// ---- readinto and write ----

// The optional (off, max_len) arguments of write and readinto, as truncated machine ints
// with -1 meaning "no limit": the part of [buf, buf + len) they select.
static void stream_select_range(size_t n_args, const zy_obj_t *args, zy_buffer_info_t *bufinfo) {
    size_t off = 0;
    size_t max_len = SIZE_MAX;
    if (n_args == 3) {
        max_len = (size_t)zy_obj_get_int_truncated(args[2]);
    } else if (n_args == 4) {
        off = (size_t)zy_obj_get_int_truncated(args[2]);
        max_len = (size_t)zy_obj_get_int_truncated(args[3]);
    }
    if (off > bufinfo->len) {
        off = bufinfo->len;
    }
    bufinfo->buf = static_cast<uint8_t *>(bufinfo->buf) + off;
    bufinfo->len -= off;
    if (bufinfo->len > max_len) {
        bufinfo->len = max_len;
    }
}

static zy_obj_t stream_readinto(size_t n_args, const zy_obj_t *args) {
    zy_get_stream_raise(args[0], ZY_STREAM_OP_READ);
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[1], &bufinfo, ZY_BUFFER_WRITE);
    stream_select_range(n_args, args, &bufinfo);
    int errcode;
    zy_uint_t out = zy_stream_rw(args[0], bufinfo.buf, bufinfo.len, &errcode, ZY_STREAM_RW_READ);
    if (errcode != 0) {
        if (zy_is_nonblocking_error(errcode)) {
            return zy_const_none;
        }
        zy_raise_OSError(errcode);
    }
    return zy_obj_new_int_from_uint(out);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_stream_readinto_obj, 2, 3, stream_readinto);

static zy_obj_t stream_write_method(size_t n_args, const zy_obj_t *args) {
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(args[1], &bufinfo, ZY_BUFFER_READ);
    stream_select_range(n_args, args, &bufinfo);
    return zy_stream_write(args[0], bufinfo.buf, bufinfo.len, ZY_STREAM_RW_WRITE);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_stream_write_obj, 2, 4, stream_write_method);

// ---- lines ----

// One line, read a byte at a time so that nothing past its end is consumed.
static zy_obj_t stream_unbuffered_readline(size_t n_args, const zy_obj_t *args) {
    const zy_stream_p_t *p = zy_get_stream_raise(args[0], ZY_STREAM_OP_READ);
    zy_int_t max_size = -1;
    if (n_args > 1 && args[1] != zy_const_none) {
        max_size = zy_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, max_size > 0 ? (size_t)max_size : 16);
    while (max_size < 0 || (zy_int_t)vstr.len < max_size) {
        char *c = vstr_add_len(&vstr, 1);
        int errcode;
        zy_uint_t out = p->read(args[0], c, 1, &errcode);
        if (out == ZY_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, 1);
            if (zy_is_nonblocking_error(errcode)) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return zy_const_none;
                }
                break; // a partial line
            }
            vstr_clear(&vstr);
            zy_raise_OSError(errcode);
        }
        if (out == 0) {
            vstr_cut_tail_bytes(&vstr, 1);
            break; // end of stream
        }
        if (*c == '\n') {
            break;
        }
    }
    if (p->is_text) {
        return zy_obj_new_str_from_vstr(&vstr);
    }
    return zy_obj_new_bytes_from_vstr(&vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_stream_unbuffered_readline_obj, 1, 2,
                                    stream_unbuffered_readline);

static zy_obj_t stream_unbuffered_readlines(zy_obj_t self) {
    zy_obj_t lines = zy_obj_new_list(0, nullptr);
    for (;;) {
        zy_obj_t line = stream_unbuffered_readline(1, &self);
        if (!zy_obj_is_true(line)) {
            break;
        }
        zy_obj_list_append(lines, line);
    }
    return lines;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

zy_obj_t zy_stream_unbuffered_iter(zy_obj_t self) {
    zy_obj_t line = stream_unbuffered_readline(1, &self);
    if (!zy_obj_is_true(line)) {
        return ZY_OBJ_STOP_ITERATION;
    }
    return line;
}

// ---- seek, tell, flush, close ----

static zy_obj_t stream_seek_method(size_t n_args, const zy_obj_t *args) {
    zy_int_t offset = zy_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)zy_obj_get_int(args[2]) : 0;
    // An absolute position before the start is refused before the stream is asked.
    if (whence == 0 && offset < 0) {
        zy_raise_OSError(ZY_EINVAL);
    }
    int errcode;
    zy_uint_t pos = zy_stream_seek(args[0], offset, whence, &errcode);
    if (pos == ZY_STREAM_ERROR) {
        zy_raise_OSError(errcode);
    }
    return zy_obj_new_int_from_uint(pos);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_stream_seek_obj, 2, 3, stream_seek_method);

static zy_obj_t stream_tell(zy_obj_t self) {
    int errcode;
    zy_uint_t pos = zy_stream_seek(self, 0, 1, &errcode);
    if (pos == ZY_STREAM_ERROR) {
        zy_raise_OSError(errcode);
    }
    return zy_obj_new_int_from_uint(pos);
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_stream_tell_obj, stream_tell);

static zy_obj_t stream_flush_method(zy_obj_t self) {
    zy_stream_flush(self);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_stream_flush_obj, stream_flush_method);

static zy_obj_t stream_close_method(zy_obj_t self) {
    zy_stream_close(self);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(zy_stream_close_obj, stream_close_method);

static zy_obj_t stream___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    zy_stream_close(args[0]);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zy_stream___exit___obj, 4, 4, stream___exit__);

ZY_DEFINE_CONST_FUN_OBJ_1(zy_stream___enter___obj, zy_identity);
