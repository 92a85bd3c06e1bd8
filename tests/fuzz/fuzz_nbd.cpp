// Fuzz target for the drive's NBD server: the input is everything a client sends (client
// flags, options, requests with their payloads), fed through a socket to one connection served
// over a real drive file. Whatever the bytes, the server must answer or close the connection:
// a crash, a hang or a read or write outside the drive is a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "ports/host/host_flash.h"
#include "ports/host/host_nbd.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"

namespace {

struct feed_t {
    int fd;
    const uint8_t *data;
    size_t size;
};

// The client's side: sends the input, then reads replies until the server closes.
void *client(void *arg) {
    feed_t *f = static_cast<feed_t *>(arg);
    size_t at = 0;
    while (at < f->size) {
        ssize_t n = send(f->fd, f->data + at, f->size - at, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        at += size_t(n);
    }
    shutdown(f->fd, SHUT_WR);
    char buf[65536];
    while (read(f->fd, buf, sizeof(buf)) > 0) {
    }
    return nullptr;
}

bool set_up() {
    port_init();
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static std::string path = std::string(dir) + "/zarnic-fuzz-nbd-" + std::to_string(getpid());
    if (!host_flash_open(path.c_str()) || !filesystem_init(true, false)) {
        return false;
    }
    // The drive the host may write, as at boot.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    atexit([] {
        unlink(path.c_str());
        unlink((path + ".new").c_str());
    });
    return true;
}

void put_be(std::string &s, uint64_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; k--) {
        s.push_back(char(v >> (8 * k)));
    }
}

} // namespace

extern "C" size_t zarnic_fuzz_seed(uint8_t *buf, size_t max) {
    // A whole session: flags, an unknown option, LIST, GO, then read, unaligned write, flush,
    // trim and disconnect.
    std::string s;
    put_be(s, 3, 4);
    auto option = [&](uint32_t opt, const std::string &data) {
        s += "IHAVEOPT";
        put_be(s, opt, 4);
        put_be(s, data.size(), 4);
        s += data;
    };
    option(99, "xy");
    option(3, "");
    std::string go;
    put_be(go, 0, 4);
    put_be(go, 1, 2);
    put_be(go, 3, 2);
    option(7, go);
    auto request = [&](uint16_t type, uint64_t off, uint32_t len, uint16_t flags) {
        put_be(s, 0x25609513, 4);
        put_be(s, flags, 2);
        put_be(s, type, 2);
        put_be(s, 1234, 8);
        put_be(s, off, 8);
        put_be(s, len, 4);
    };
    request(0, 1000, 700, 0);
    request(1, 513 * 7, 40, 1);
    s += std::string(40, 'w');
    request(3, 0, 0, 0);
    request(4, 0, 512, 0);
    request(2, 0, 0, 0);
    size_t n = s.size() < max ? s.size() : max;
    memcpy(buf, s.data(), n);
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = set_up();
    if (!ready) {
        abort();
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        abort();
    }
    feed_t feed = {sv[1], data, size};
    pthread_t t;
    if (pthread_create(&t, nullptr, client, &feed) != 0) {
        abort();
    }
    host_nbd_serve_connection(sv[0]);
    pthread_join(t, nullptr);
    close(sv[1]);
    return 0;
}
