#pragma once
// A small NBD client (fixed newstyle handshake, simple replies) for zarnic-drive --board: the
// running simulated board serves its drive on a UNIX socket (zarnic --nbd PATH).

#include <cstdint>
#include <string>

struct nbd_client_t {
    int fd = -1;
    uint64_t size = 0;  // bytes of the export
    uint16_t flags = 0; // transmission flags
    uint64_t next_handle = 1;
};

constexpr uint16_t NBD_CLIENT_READ_ONLY = 1 << 1; // transmission flag: the export is read-only

// Connects to the default export at the UNIX socket path; on failure *err says why.
bool nbd_connect(nbd_client_t *c, const char *path, std::string *err);
// Each returns 0, the server's error number, or -1 when the connection is lost.
int nbd_read(nbd_client_t *c, uint64_t offset, uint32_t length, void *buf);
int nbd_write(nbd_client_t *c, uint64_t offset, uint32_t length, const void *buf);
int nbd_flush(nbd_client_t *c);
// Says goodbye (NBD_CMD_DISC) and closes the connection.
void nbd_close(nbd_client_t *c);
