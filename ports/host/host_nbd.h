#pragma once
// The simulated board's drive served to this computer while the board runs: an NBD server
// (Network Block Device protocol, fixed newstyle handshake) on a UNIX socket. Its one export is
// the 257-block view a USB host sees; every request goes through the drive's mass-storage
// callbacks on the main thread, so the host-side write lock and auto-reload work as over USB.

// Creates the listening socket at path (mode 0600; a stale socket file left there is replaced,
// anything else is not), or takes over the one kept across a reset, and starts serving. False
// after printing a one-line reason.
bool host_nbd_open(const char *path);

// Serves one client connected on fd on the calling thread, which must be the main thread (it
// runs the drive's callbacks itself), until the client is done; closes fd. For tests.
void host_nbd_serve_connection(int fd);
