// io.StringIO and io.BytesIO: an in-memory file over a string builder, with the generic stream
// methods. Both start by borrowing the data of a str or bytes initial value and copy it only on
// the first write; neither checks whether the content is text or binary.

#include "py/mpprint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/translate.h"

// Keeps the content of each file object in a builder, vstr, with a byte position, pos, that reads,
// writes and seeks share. While ref_obj is set, the builder points into that object's data; a
// write first replaces it with a private copy and clears ref_obj. Closing sets vstr to null, which
// reads, writes, seeks and getvalue test before touching the content. Both types run the same
// functions and differ in the stream's text flag and in what getvalue returns.
#define ZY_EFBIG (27)

// A null vstr is the closed mark. Callers that use the content go through here first, since they
// dereference vstr without a check of their own.
static zy_obj_stringio_t *stringio_check_open(zy_obj_t self_in) {
    zy_obj_stringio_t *self = ZY_OBJ_TO_PTR<zy_obj_stringio_t>(self_in);
    if (self->vstr == nullptr) {
        zy_raise_ValueError(ZY_MSG(io_operation_on_closed_file));
    }
    return self;
}

// Gives the builder a buffer of its own in place of a borrowed one.
static void stringio_copy_on_write(zy_obj_stringio_t *self) {
    // A null ref_obj means the builder already owns its buffer, so later writes pay just this
    // test.
    if (self->ref_obj == ZY_OBJ_NULL) {
        return;
    }
    vstr_t *v = self->vstr;
    // An empty borrowed value still gets a one-byte buffer, so the builder starts with a non-zero
    // capacity. For "abc" the capacity is exactly 3, and the next append has to grow it.
    size_t alloc = v->len > 0 ? v->len : 1;
    char *buf = m_new<char>(alloc);
    memcpy(buf, v->buf, v->len);
    v->buf = buf;
    v->alloc = alloc;
    v->fixed_buf = false;
    // Cleared last, once the builder holds its own buffer: close reads this field to decide
    // whether the buffer is its to free.
    self->ref_obj = ZY_OBJ_NULL;
}

// ---- stream functions ----

static zy_uint_t stringio_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    (void)errcode;
    zy_obj_stringio_t *self = stringio_check_open(self_in);
    size_t len = self->vstr->len;
    // A seek may leave the position past the end. Testing that first reports end of file as 0
    // bytes and keeps the unsigned subtraction below from wrapping.
    if (self->pos >= len) {
        return 0;
    }
    size_t remaining = len - self->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, self->vstr->buf + self->pos, size);
    self->pos += size;
    return size;
}

// Writes size bytes at the position, overwriting what is there and extending the content where
// needed. With length 3, position 5 and size 2, new_pos is 7: the builder grows by 4, bytes 3 and
// 4 become zero, and the data lands in bytes 5 and 6.
static zy_uint_t stringio_write(zy_obj_t self_in, const void *buf, zy_uint_t size, int *errcode) {
    zy_obj_stringio_t *self = stringio_check_open(self_in);
    zy_uint_t new_pos = self->pos + size;
    // An unsigned sum that wrapped is smaller than either operand. The test precedes the copy and
    // the growth, so a refused write leaves content and position as they were.
    if (new_pos < size) {
        *errcode = ZY_EFBIG; // the position would wrap around
        return ZY_STREAM_ERROR;
    }
    // Must come before growing or storing, because a borrowed buffer belongs to an immutable str
    // or bytes object.
    stringio_copy_on_write(self);
    vstr_t *v = self->vstr;
    size_t old_len = v->len;
    if (new_pos > old_len) {
        vstr_add_len(v, new_pos - old_len);
        if (self->pos > old_len) {
            // Writing past the end leaves a gap of zero bytes.
            memset(v->buf + old_len, 0, self->pos - old_len);
        }
    }
    // v->buf is read afresh here because growing the builder may have moved the buffer.
    memmove(v->buf + self->pos, buf, size);
    self->pos = new_pos;
    return size;
}

// Seek insists on an open file, while flush and close accept a closed one, so closing twice does
// no harm.
static zy_uint_t stringio_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg, int *errcode) {
    zy_obj_stringio_t *self = ZY_OBJ_TO_PTR<zy_obj_stringio_t>(self_in);
    switch (request) {
    case ZY_STREAM_SEEK: {
        stringio_check_open(self_in);
        zy_stream_seek_t *s = reinterpret_cast<zy_stream_seek_t *>(arg);
        zy_uint_t ref;
        switch (s->whence) {
        case 0:
            ref = 0;
            break;
        case 1:
            ref = self->pos;
            break;
        case 2:
            ref = self->vstr->len;
            break;
        default:
            *errcode = ZY_EINVAL;
            return ZY_STREAM_ERROR;
        }
        // Computed in unsigned arithmetic, where a negative offset wraps round to the right
        // result: from reference 10, offset -3 gives 7. The checks below sort out the cases where
        // the true result lies out of range.
        zy_uint_t new_pos = ref + (zy_uint_t)s->offset;
        // With reference 10 and offset -12, the magnitude 12 exceeds 10 and the position becomes
        // 0. Negating after the cast to unsigned also handles the most negative offset, which has
        // no positive signed counterpart.
        if (s->whence != 0 && s->offset < 0) {
            // Relative seeks before the start stop at the start.
            if ((zy_uint_t)0 - (zy_uint_t)s->offset > ref) {
                new_pos = 0;
            }
        } else if (s->offset < 0 || new_pos < ref) {
            *errcode = ZY_EINVAL; // before the start, or wrapped around
            return ZY_STREAM_ERROR;
        }
        // There is no upper limit at the content's length: reads there return nothing, and a write
        // fills the gap.
        self->pos = new_pos;
        s->offset = (zy_int_t)new_pos;
        return 0;
    }
    case ZY_STREAM_FLUSH:
        return 0;
    case ZY_STREAM_CLOSE:
        if (self->vstr != nullptr) {
            // A borrowing builder is a bare record from the constructor, so just the record is
            // freed. After a first write, or when nothing was borrowed, the buffer is freed along
            // with it.
            if (self->ref_obj != ZY_OBJ_NULL) {
                m_free(self->vstr); // the data belongs to the borrowed object
            } else {
                vstr_free(self->vstr);
            }
            self->vstr = nullptr;
            self->ref_obj = ZY_OBJ_NULL;
        }
        return 0;
    default:
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
}

// ---- construction and methods ----

static zy_obj_t stringio_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    zy_obj_stringio_t *o = zy_obj_malloc<zy_obj_stringio_t>(type);
    o->pos = 0;
    o->ref_obj = ZY_OBJ_NULL;
    o->vstr = nullptr;
    if (n_args == 0) {
        o->vstr = vstr_new(16);
        return ZY_OBJ_FROM_PTR(o);
    }
    zy_obj_t arg = args[0];
    // The exact type test keeps bool and subclasses of int out of this branch. An argument of 64
    // gives an empty file with room for 64 bytes.
    if (zy_obj_is_small_int(arg) || zy_obj_is_exact_type(arg, &zy_type_int)) {
        o->vstr = vstr_new((size_t)zy_obj_get_int(arg)); // a capacity, not content
        return ZY_OBJ_FROM_PTR(o);
    }
    if (zy_obj_is_str_or_bytes(arg)) {
        // Borrow the data: the object keeps it alive and never changes it.
        size_t len;
        const char *data = zy_obj_str_get_data(arg, &len);
        vstr_t *v = m_new<vstr_t>(1);
        v->alloc = len;
        v->len = len;
        v->buf = const_cast<char *>(data);
        v->fixed_buf = true;
        o->vstr = v;
        o->ref_obj = arg;
        return ZY_OBJ_FROM_PTR(o);
    }
    // Other buffer objects, such as a bytearray, can change later, so their bytes are copied at
    // once and ref_obj stays null. The position remains 0, so a first write overwrites the initial
    // content instead of appending.
    zy_buffer_info_t bufinfo;
    zy_get_buffer_raise(arg, &bufinfo, ZY_BUFFER_READ);
    vstr_t *v = vstr_new(bufinfo.len);
    vstr_add_strn(v, static_cast<const char *>(bufinfo.buf), bufinfo.len);
    o->vstr = v;
    return ZY_OBJ_FROM_PTR(o);
}

static void stringio_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<io.%q 0x%x>", (qstr)zy_obj_get_type_qstr(self_in), (unsigned)self_in);
}

// Returns the whole content whatever the position, and leaves the position alone.
static zy_obj_t stringio_getvalue(zy_obj_t self_in) {
    zy_obj_stringio_t *self = stringio_check_open(self_in);
    const zy_obj_type_t *type = self->base.type;
    if (self->ref_obj != ZY_OBJ_NULL) {
        // Nothing was written: the borrowed object is the content, if it has the right type.
        bool is_str = zy_obj_is_str(self->ref_obj);
        // Both sides are true for a str in a StringIO and both false for bytes in a BytesIO; those
        // return the borrowed object without a copy. A StringIO made from bytes mismatches and
        // builds a new str below.
        if (is_str == (type == &zy_type_stringio)) {
            return self->ref_obj;
        }
    }
    if (type == &zy_type_stringio) {
        return zy_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(self->vstr->buf), self->vstr->len);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static const zy_rom_map_elem_t stringio_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readline), ZY_ROM_PTR(&zy_stream_unbuffered_readline_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_seek), ZY_ROM_PTR(&zy_stream_seek_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_tell), ZY_ROM_PTR(&zy_stream_tell_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_flush), ZY_ROM_PTR(&zy_stream_flush_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_close), ZY_ROM_PTR(&zy_stream_close_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getvalue), ZY_ROM_PTR(&stringio_getvalue_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&zy_stream___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&zy_stream___exit___obj)},
};
static ZY_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

static const zy_stream_p_t stringio_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
    .is_text = true,
};

// Leaves is_text out, so it is zero-initialised to false; this is the sole difference from the
// StringIO table.
static const zy_stream_p_t bytesio_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = stringio_read,
    .write = stringio_write,
    .ioctl = stringio_ioctl,
};

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_stringio, ZY_QSTR_StringIO, ZY_TYPE_FLAG_ITER_IS_STREAM, make_new,
                         stringio_make_new, print, stringio_print, protocol, &stringio_stream_p,
                         iternext, zy_stream_unbuffered_iter, locals_dict, &stringio_locals_dict);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bytesio, ZY_QSTR_BytesIO, ZY_TYPE_FLAG_ITER_IS_STREAM, make_new,
                         stringio_make_new, print, stringio_print, protocol, &bytesio_stream_p,
                         iternext, zy_stream_unbuffered_iter, locals_dict, &stringio_locals_dict);
