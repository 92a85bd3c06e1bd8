// The file reader of the host build: reads a named file of the host with POSIX calls, a small
// buffer at a time. The virtual file system replaces this on the board.

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "py/reader.h"
#include "py/runtime.h"

namespace {

constexpr size_t READER_POSIX_BUF = 64;

struct zy_reader_posix_t {
    int fd;
    uint16_t len; // bytes held in buf
    uint16_t pos; // next byte to hand out
    uint8_t buf[READER_POSIX_BUF];
};

zy_uint_t zy_reader_posix_readbyte(void *data) {
    zy_reader_posix_t *reader = static_cast<zy_reader_posix_t *>(data);
    if (reader->pos >= reader->len) {
        ssize_t n;
        do {
            n = read(reader->fd, reader->buf, sizeof(reader->buf));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // End of file, or a read error that ends the text here.
            reader->len = 0;
            reader->pos = 0;
            return ZY_READER_EOF;
        }
        reader->len = (uint16_t)n;
        reader->pos = 0;
    }
    return reader->buf[reader->pos++];
}

void zy_reader_posix_close(void *data) {
    zy_reader_posix_t *reader = static_cast<zy_reader_posix_t *>(data);
    if (reader->fd >= 0) {
        close(reader->fd);
    }
    m_free(reader);
}

} // namespace

void zy_reader_new_file(zy_reader_t *reader, qstr filename) {
    // Allocate first, so that a MemoryError cannot leave the descriptor open.
    zy_reader_posix_t *rp = m_new<zy_reader_posix_t>(1);
    int fd;
    do {
        fd = open(qstr_str(filename), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        m_free(rp);
        zy_raise_OSError(err);
    }
    rp->fd = fd;
    rp->len = 0;
    rp->pos = 0;
    reader->data = rp;
    reader->readbyte = zy_reader_posix_readbyte;
    reader->close = zy_reader_posix_close;
}
