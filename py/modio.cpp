// The io module, and the console streams sys.stdin, sys.stdout and sys.stderr: constant stream
// objects over the port's console (its input waits while background work runs; its output
// sends a lone "\n" as "\r\n").

#include "extmod/vfs.h"
#include "py/compile.h"
#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/translate/translate.h"

// ---- console streams ----

static zy_uint_t stdio_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    const sys_stdio_obj_t *self = ZY_OBJ_TO_PTR<sys_stdio_obj_t>(self_in);
    if (self->fd != 0) {
        *errcode = ZY_EPERM;
        return ZY_STREAM_ERROR;
    }
    uint8_t *p = static_cast<uint8_t *>(buf);
    for (zy_uint_t i = 0; i < size; i++) {
        int c = zy_hal_stdin_rx_chr();
        if (c < 0) {
            return i; // the console has gone (a closed pipe on the host)
        }
        // Terminals send CR for the Enter key; Python code expects a newline.
        p[i] = c == '\r' ? '\n' : (uint8_t)c;
    }
    return size;
}

static zy_uint_t stdio_write(zy_obj_t self_in, const void *buf, zy_uint_t size, int *errcode) {
    const sys_stdio_obj_t *self = ZY_OBJ_TO_PTR<sys_stdio_obj_t>(self_in);
    if (self->fd != 1 && self->fd != 2) {
        *errcode = ZY_EPERM;
        return ZY_STREAM_ERROR;
    }
    zy_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

static zy_uint_t stdio_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    switch (request) {
    case ZY_STREAM_POLL:
        return zy_hal_stdio_poll((zy_uint_t)arg);
    case ZY_STREAM_CLOSE:
        return 0; // the console stays open
    default:
        *errcode = ZY_EINVAL;
        return ZY_STREAM_ERROR;
    }
}

static void stdio_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    const sys_stdio_obj_t *self = ZY_OBJ_TO_PTR<sys_stdio_obj_t>(self_in);
    zy_printf(print, "<io.%q %d>", (qstr)zy_obj_get_type_qstr(self_in), self->fd);
}

// close() leaves the console alone and answers the stream itself.
static zy_obj_t stdio_close(zy_obj_t self_in) {
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

static const zy_rom_map_elem_t stdio_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readline), ZY_ROM_PTR(&zy_stream_unbuffered_readline_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readlines), ZY_ROM_PTR(&zy_stream_unbuffered_readlines_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_close), ZY_ROM_PTR(&stdio_close_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&zy_stream___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&zy_stream___exit___obj)},
};
static ZY_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

static const zy_stream_p_t stdio_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = stdio_read,
    .write = stdio_write,
    .ioctl = stdio_ioctl,
    .is_text = true,
};

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_textiowrapper, ZY_QSTR_TextIOWrapper, ZY_TYPE_FLAG_ITER_IS_STREAM,
                         print, stdio_print, protocol, &stdio_stream_p, iternext,
                         zy_stream_unbuffered_iter, locals_dict, &stdio_locals_dict);

const sys_stdio_obj_t zy_sys_stdin_obj = {{&zy_type_textiowrapper}, 0};
const sys_stdio_obj_t zy_sys_stdout_obj = {{&zy_type_textiowrapper}, 1};
const sys_stdio_obj_t zy_sys_stderr_obj = {{&zy_type_textiowrapper}, 2};

// ---- the io module ----

static const zy_rom_map_elem_t io_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_io)},
    {ZY_ROM_QSTR(ZY_QSTR_open), ZY_ROM_PTR(&zy_vfs_open_obj)}, // the built-in open
    {ZY_ROM_QSTR(ZY_QSTR_StringIO), ZY_ROM_PTR(&zy_type_stringio)},
    {ZY_ROM_QSTR(ZY_QSTR_BytesIO), ZY_ROM_PTR(&zy_type_bytesio)},
};
static ZY_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

const zy_obj_module_t zy_module_io = {{&zy_type_module},
                                      const_cast<zy_obj_dict_t *>(&io_module_globals)};
