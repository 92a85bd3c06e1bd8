// The file reader behind zy_reader_t: the lexer and the .zyc loader read a file opened through
// the virtual file system, a small buffer at a time.

#include <cstddef>

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

zy_uint_t vfs_reader_fill(zy_reader_vfs_t *reader, int *errcode) {
    const zy_stream_p_t *stream = zy_get_stream(reader->file);
    return stream->read(reader->file, reader->buf, reader->bufsize, errcode);
}

zy_uint_t vfs_reader_readbyte(void *data) {
    zy_reader_vfs_t *reader = static_cast<zy_reader_vfs_t *>(data);
    if (reader->bufpos >= reader->buflen) {
        if (reader->buflen < reader->bufsize) {
            // The last read came up short: that was the end of the file.
            return ZY_READER_EOF;
        }
        // Let a keyboard interrupt or background work in during a long import.
        zy_event_handle_nowait();
        int errcode;
        zy_uint_t n = vfs_reader_fill(reader, &errcode);
        if (n == ZY_STREAM_ERROR || n == 0) {
            reader->buflen = 0; // keeps answering end of input
            return ZY_READER_EOF;
        }
        reader->buflen = (uint8_t)n;
        reader->bufpos = 0;
    }
    return reader->buf[reader->bufpos++];
}

void vfs_reader_close(void *data) {
    zy_reader_vfs_t *reader = static_cast<zy_reader_vfs_t *>(data);
    const zy_stream_p_t *stream = zy_get_stream(reader->file);
    int errcode;
    // Nothing useful can be done about a failing close of a file that was only read.
    stream->ioctl(reader->file, ZY_STREAM_CLOSE, 0, &errcode);
    m_free(reader);
}

} // namespace

void zy_reader_new_file(zy_reader_t *reader, qstr filename) {
    zy_obj_t args[2] = {ZY_OBJ_NEW_QSTR(filename), ZY_OBJ_NEW_QSTR(ZY_QSTR_rb)};
    zy_obj_t file = zy_vfs_open(2, args, nullptr);
    const zy_stream_p_t *stream = zy_get_stream(file);
    if (stream == nullptr || stream->read == nullptr || stream->ioctl == nullptr) {
        zy_raise_OSError(ZY_EINVAL);
    }
    int errcode;
    zy_uint_t size = stream->ioctl(file, ZY_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (size == ZY_STREAM_ERROR || size == 0) {
        size = ZY_READER_VFS_DEFAULT_BUFSIZE;
    } else if (size < ZY_READER_VFS_MIN_BUFSIZE) {
        size = ZY_READER_VFS_MIN_BUFSIZE;
    } else if (size > ZY_READER_VFS_MAX_BUFSIZE) {
        size = ZY_READER_VFS_MAX_BUFSIZE;
    }
    zy_reader_vfs_t *rv =
        static_cast<zy_reader_vfs_t *>(m_malloc(offsetof(zy_reader_vfs_t, buf) + size));
    rv->file = file;
    rv->bufpos = 0;
    rv->bufsize = (uint8_t)size;
    zy_uint_t n = vfs_reader_fill(rv, &errcode);
    if (n == ZY_STREAM_ERROR) {
        int close_err;
        stream->ioctl(file, ZY_STREAM_CLOSE, 0, &close_err);
        m_free(rv);
        zy_raise_OSError(errcode);
    }
    rv->buflen = (uint8_t)n;
    reader->data = rv;
    reader->readbyte = vfs_reader_readbyte;
    reader->close = vfs_reader_close;
}
