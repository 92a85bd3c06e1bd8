// zarnic-drive's NBD client: the handshake (NBD_OPT_GO on the default export) and the simple
// request and reply exchange, one request at a time.

#include "tools/drive/nbd_client.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uint64_t NBD_MAGIC = 0x4e42444d41474943ull;
constexpr uint64_t NBD_OPTS_MAGIC = 0x49484156454F5054ull;
constexpr uint64_t NBD_REP_MAGIC = 0x0003e889045565a9ull;
constexpr uint32_t NBD_REQUEST_MAGIC = 0x25609513;
constexpr uint32_t NBD_SIMPLE_REPLY_MAGIC = 0x67446698;
constexpr uint32_t NBD_OPT_GO = 7;
constexpr uint32_t NBD_REP_ACK = 1;
constexpr uint32_t NBD_REP_INFO = 3;
constexpr uint16_t NBD_INFO_EXPORT = 0;
constexpr uint16_t NBD_CMD_READ = 0, NBD_CMD_WRITE = 1, NBD_CMD_DISC = 2, NBD_CMD_FLUSH = 3;

bool read_full(int fd, void *buf, size_t len) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = read(fd, p, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool write_full(int fd, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

void put_be16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put_be32(uint8_t *p, uint32_t v) {
    put_be16(p, uint16_t(v >> 16));
    put_be16(p + 2, uint16_t(v));
}
void put_be64(uint8_t *p, uint64_t v) {
    put_be32(p, uint32_t(v >> 32));
    put_be32(p + 4, uint32_t(v));
}
uint16_t get_be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t get_be32(const uint8_t *p) {
    return uint32_t(get_be16(p)) << 16 | get_be16(p + 2);
}
uint64_t get_be64(const uint8_t *p) {
    return uint64_t(get_be32(p)) << 32 | get_be32(p + 4);
}

// One request; READ fills buf. 0, the server's error, or -1 when the connection is lost.
int request(nbd_client_t *c, uint16_t type, uint64_t offset, uint32_t length, const void *out,
            void *in) {
    if (c->fd < 0) {
        return -1;
    }
    uint8_t req[28];
    put_be32(req, NBD_REQUEST_MAGIC);
    put_be16(req + 4, 0);
    put_be16(req + 6, type);
    uint64_t handle = c->next_handle++;
    put_be64(req + 8, handle);
    put_be64(req + 16, offset);
    put_be32(req + 24, length);
    if (!write_full(c->fd, req, sizeof(req)) ||
        (type == NBD_CMD_WRITE && !write_full(c->fd, out, length))) {
        return -1;
    }
    uint8_t reply[16];
    if (!read_full(c->fd, reply, sizeof(reply)) || get_be32(reply) != NBD_SIMPLE_REPLY_MAGIC ||
        get_be64(reply + 8) != handle) {
        return -1;
    }
    uint32_t error = get_be32(reply + 4);
    if (error != 0) {
        return int(error & 0x7FFFFFFF);
    }
    if (type == NBD_CMD_READ && !read_full(c->fd, in, length)) {
        return -1;
    }
    return 0;
}

} // namespace

bool nbd_connect(nbd_client_t *c, const char *path, std::string *err) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(addr.sun_path)) {
        *err = "the socket path is too long";
        return false;
    }
    memcpy(addr.sun_path, path, strlen(path));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        *err = std::string(strerror(errno)) + " (is the board running with --nbd?)";
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    auto fail = [&](const std::string &why) {
        *err = why;
        close(fd);
        return false;
    };
    uint8_t hello[18];
    if (!read_full(fd, hello, sizeof(hello)) || get_be64(hello) != NBD_MAGIC ||
        get_be64(hello + 8) != NBD_OPTS_MAGIC) {
        return fail("not an NBD server (newstyle handshake expected)");
    }
    uint16_t sflags = get_be16(hello + 16);
    uint32_t cflags = sflags & 3; // fixed newstyle, no zeroes: whatever the server offers
    if (!(sflags & 1)) {
        return fail("the server does not speak the fixed newstyle handshake");
    }
    uint8_t opt[16 + 4 + 2];
    put_be32(opt, cflags);
    if (!write_full(fd, opt, 4)) {
        return fail("the connection closed during the handshake");
    }
    put_be64(opt, NBD_OPTS_MAGIC);
    put_be32(opt + 8, NBD_OPT_GO);
    put_be32(opt + 12, 6);
    put_be32(opt + 16, 0); // the default export ""
    put_be16(opt + 20, 0); // no extra information wanted
    if (!write_full(fd, opt, sizeof(opt))) {
        return fail("the connection closed during the handshake");
    }
    bool have_export = false;
    for (;;) {
        uint8_t head[20];
        if (!read_full(fd, head, sizeof(head)) || get_be64(head) != NBD_REP_MAGIC) {
            return fail("the server broke off the handshake");
        }
        uint32_t type = get_be32(head + 12);
        uint32_t len = get_be32(head + 16);
        if (len > 65536) {
            return fail("the server sent an oversized handshake reply");
        }
        std::string data(len, '\0');
        if (!read_full(fd, data.data(), len)) {
            return fail("the server broke off the handshake");
        }
        if (type & 0x80000000u) {
            return fail("the server refused the export" + (data.empty() ? "" : ": " + data));
        }
        if (type == NBD_REP_INFO && len >= 12 &&
            get_be16(reinterpret_cast<const uint8_t *>(data.data())) == NBD_INFO_EXPORT) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(data.data());
            c->size = get_be64(p + 2);
            c->flags = get_be16(p + 10);
            have_export = true;
        } else if (type == NBD_REP_ACK) {
            break;
        }
    }
    if (!have_export) {
        return fail("the server named no export size");
    }
    c->fd = fd;
    return true;
}

int nbd_read(nbd_client_t *c, uint64_t offset, uint32_t length, void *buf) {
    return request(c, NBD_CMD_READ, offset, length, nullptr, buf);
}

int nbd_write(nbd_client_t *c, uint64_t offset, uint32_t length, const void *buf) {
    return request(c, NBD_CMD_WRITE, offset, length, buf, nullptr);
}

int nbd_flush(nbd_client_t *c) {
    return request(c, NBD_CMD_FLUSH, 0, 0, nullptr, nullptr);
}

void nbd_close(nbd_client_t *c) {
    if (c->fd < 0) {
        return;
    }
    uint8_t req[28];
    put_be32(req, NBD_REQUEST_MAGIC);
    put_be16(req + 4, 0);
    put_be16(req + 6, NBD_CMD_DISC);
    put_be64(req + 8, c->next_handle++);
    put_be64(req + 16, 0);
    put_be32(req + 24, 0);
    write_full(c->fd, req, sizeof(req));
    close(c->fd);
    c->fd = -1;
}
