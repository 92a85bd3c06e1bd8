#pragma once
// The simulated board's USB transports: network servers that carry USB requests between a
// computer and the board's USB device core, in place of the chip's USB controller. Each one
// reads its socket on the main thread when the interrupt thread's fd watch says it is
// readable, submits request blocks to the core there, and writes the completions back from
// there, so a connection's socket is only ever touched by one thread. Only one host drives
// the device at a time (the core refuses a second attach).

#include <cstddef>
#include <cstdint>

#include "lib/usb/usbd_transport.h"

// The interrupt controller's fd-watch slots the transports use.
enum : int {
    HOST_USB_SLOT_USBIP_LISTEN = 4,
    HOST_USB_SLOT_USBIP_CONN = 5, // two connections: the importer and one that is listing
    HOST_USB_SLOT_USBREDIR = 7,   // the listening socket, the connector's pipe or the peer
};

// USB/IP server (the Linux kernel's protocol) exporting the board as device 1-1 on
// [ADDR:]PORT, 127.0.0.1 unless ADDR is given. Opens the listening socket at once; false with
// a message in err when spec is malformed or the socket cannot be opened.
bool host_usbip_start(const char *spec, char *err, size_t err_len);

// QEMU's USB redirection protocol: connects to HOST:PORT (retrying until the peer listens,
// and again after it goes), or with "listen:[ADDR:]PORT" waits for the peer on that port.
bool host_usbredir_start(const char *spec, char *err, size_t err_len);

// ---- helpers the transports share ----

// Parses "[ADDR:]PORT" (ADDR defaulting to default_addr) into a IPv4 socket address.
struct sockaddr_in;
bool host_usb_parse_addr(const char *spec, const char *default_addr, sockaddr_in *out);
// A listening TCP socket on addr; -1 with errno on failure.
int host_usb_listen(const sockaddr_in *addr);
// Gives a connected socket its options: no Nagle delay, bounded blocking sends.
void host_usb_tune_socket(int fd);
// Runs poll() on the main thread every quarter of a second from now on (at most 2 of them): a
// transport notices that way that the core has started (or restarted) the device, which the
// transport interface does not announce.
void host_usb_every_while(void (*poll)());
// Writes all of buf on a blocking socket; false once the peer has gone or stopped reading.
bool host_usb_send_all(int fd, const void *buf, size_t len);
// The transfer type of endpoint address ep in the device's configuration (control for 0 and
// 0x80); USBD_XFER_BULK when the configuration does not have the endpoint, so the core
// refuses it as it refuses any request on an endpoint it does not have.
usbd_xfer_type_t host_usb_endpoint_type(uint8_t ep);
