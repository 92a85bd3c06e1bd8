#pragma once
// The stream protocol: a record of three functions (read, write, control) that any type can
// carry in its protocol slot, and the Python-level methods built on it once for every stream
// (files, in-memory files, the console, USB serial, UART).
//
// Design note. The functions never raise: they return a byte count, 0 at the end of the
// stream, or ZY_STREAM_ERROR with an error number in *errcode. EAGAIN from a non-blocking
// stream means "nothing now"; the generic methods turn it into None or a short result and
// every other error into OSError. A text stream (is_text) has its reads returned as str.

#include "py/obj.h"

#define ZY_STREAM_ERROR ((zy_uint_t)-1)

// Protocol identifier of the stream record (the first field of every protocol record).
#define ZY_PROTOCOL_STREAM (0)

// Control requests.
enum : zy_uint_t {
    ZY_STREAM_FLUSH = 1,
    ZY_STREAM_SEEK = 2,
    ZY_STREAM_POLL = 3,
    ZY_STREAM_CLOSE = 4,
    ZY_STREAM_TIMEOUT = 5,
    ZY_STREAM_GET_OPTS = 6,
    ZY_STREAM_SET_OPTS = 7,
    ZY_STREAM_GET_DATA_OPTS = 8,
    ZY_STREAM_SET_DATA_OPTS = 9,
    ZY_STREAM_GET_FILENO = 10,
    ZY_STREAM_GET_BUFFER_SIZE = 11,
};

// Poll flags (argument and result of ZY_STREAM_POLL).
enum : zy_uint_t {
    ZY_STREAM_POLL_RD = 0x01,
    ZY_STREAM_POLL_WR = 0x04,
    ZY_STREAM_POLL_ERR = 0x08,
    ZY_STREAM_POLL_HUP = 0x10,
    ZY_STREAM_POLL_NVAL = 0x20,
};

// Operations required from zy_get_stream_raise.
enum : int {
    ZY_STREAM_OP_READ = 1,
    ZY_STREAM_OP_WRITE = 2,
    ZY_STREAM_OP_IOCTL = 4,
};

// Transfer flags of zy_stream_rw.
enum : unsigned {
    ZY_STREAM_RW_READ = 0,
    ZY_STREAM_RW_ONCE = 1,
    ZY_STREAM_RW_WRITE = 2,
};

// Argument of ZY_STREAM_SEEK, updated in place with the new position.
struct zy_stream_seek_t {
    zy_int_t offset;
    int whence;
};

struct zy_stream_p_t {
    uint16_t name = ZY_PROTOCOL_STREAM;
    // Members left out of a designated initializer are absent (null) or clear.
    zy_uint_t (*read)(zy_obj_t obj, void *buf, zy_uint_t size, int *errcode) = nullptr;
    zy_uint_t (*write)(zy_obj_t obj, const void *buf, zy_uint_t size, int *errcode) = nullptr;
    zy_uint_t (*ioctl)(zy_obj_t obj, zy_uint_t request, uintptr_t arg, int *errcode) = nullptr;
    uint8_t is_text : 1 = 0; // reads return str, counted in characters
    // Serial-device flags, consulted by the serial objects themselves.
    uint8_t pyserial_readinto_compatibility : 1 = 0;
    uint8_t pyserial_read_compatibility : 1 = 0;
    uint8_t pyserial_dont_return_none_compatibility : 1 = 0;
};

// Chunk size of read() without a size.
#define ZY_STREAM_DEFAULT_BUFFER_SIZE (256)

// EAGAIN or EWOULDBLOCK (the same number here).
inline bool zy_is_nonblocking_error(int errcode) {
    return errcode == 11;
}

// The record, or NULL when obj is no stream.
const zy_stream_p_t *zy_get_stream(zy_obj_t obj);
// The record; OSError when obj is no stream or lacks one of the operations in `ops`.
const zy_stream_p_t *zy_get_stream_raise(zy_obj_t obj, int ops);

// The transfer loop: returns the bytes moved; *errcode is 0 unless the stream failed (EAGAIN
// after some bytes moved counts as success).
zy_uint_t zy_stream_rw(zy_obj_t stream, void *buf, zy_uint_t size, int *errcode, unsigned flags);
#define zy_stream_write_exactly(stream, buf, size, err)                                            \
    zy_stream_rw(stream, (void *)(buf), size, err, ZY_STREAM_RW_WRITE)
#define zy_stream_read_exactly(stream, buf, size, err)                                             \
    zy_stream_rw(stream, buf, size, err, ZY_STREAM_RW_READ)

// Writes len bytes: the count as an int, None on EAGAIN with nothing written, else OSError.
zy_obj_t zy_stream_write(zy_obj_t self_in, const void *buf, size_t len, unsigned flags);
// A write whose result is ignored; the print function for print(file=...).
void zy_stream_write_adaptor(void *self, const char *buf, size_t len);
// Control requests: the new position (ZY_STREAM_ERROR with *errcode on failure); flush and
// close raise OSError on failure.
zy_uint_t zy_stream_seek(zy_obj_t stream, zy_int_t offset, int whence, int *errcode);
void zy_stream_flush(zy_obj_t stream);
void zy_stream_close(zy_obj_t stream);

// Line iteration for types with ZY_TYPE_FLAG_ITER_IS_STREAM.
zy_obj_t zy_stream_unbuffered_iter(zy_obj_t self);

// The generic methods, for the method tables of stream types.
extern const zy_obj_fun_builtin_var_t zy_stream_read_obj;
extern const zy_obj_fun_builtin_var_t zy_stream_readinto_obj;
extern const zy_obj_fun_builtin_var_t zy_stream_unbuffered_readline_obj;
extern const zy_obj_fun_builtin_fixed_t zy_stream_unbuffered_readlines_obj;
extern const zy_obj_fun_builtin_var_t zy_stream_write_obj;
extern const zy_obj_fun_builtin_var_t zy_stream_seek_obj;
extern const zy_obj_fun_builtin_fixed_t zy_stream_tell_obj;
extern const zy_obj_fun_builtin_fixed_t zy_stream_flush_obj;
extern const zy_obj_fun_builtin_fixed_t zy_stream_close_obj;
extern const zy_obj_fun_builtin_var_t zy_stream___exit___obj;
// __enter__ of streams: the stream itself.
extern const zy_obj_fun_builtin_fixed_t zy_stream___enter___obj;

// ---- in-memory files and the console streams ----

struct vstr_t;

struct zy_obj_stringio_t {
    zy_obj_base_t base;
    vstr_t *vstr;     // the content; NULL once closed
    zy_uint_t pos;    // may lie beyond the end
    zy_obj_t ref_obj; // str or bytes whose data vstr borrows, else NULL
};

extern const zy_obj_type_t zy_type_stringio;
extern const zy_obj_type_t zy_type_bytesio;

struct sys_stdio_obj_t {
    zy_obj_base_t base;
    int fd;
};

extern const zy_obj_type_t zy_type_textiowrapper;
extern const sys_stdio_obj_t zy_sys_stdin_obj;
extern const sys_stdio_obj_t zy_sys_stdout_obj;
extern const sys_stdio_obj_t zy_sys_stderr_obj;

struct zy_obj_module_t;
extern const zy_obj_module_t zy_module_io;

// Console glue the port supplies: a byte from the console (waiting while background work and
// pending exceptions run), and readiness of console input (returns the ready poll flags).
int zy_hal_stdin_rx_chr();
zy_uint_t zy_hal_stdio_poll(zy_uint_t poll_flags);
