// The USB device core as a transport sees it. A transport carries USB requests between a host
// and the device core: the chip's USB controller driver on the board; on the simulated board,
// network protocols that carry USB requests (USB/IP, QEMU's USB redirection).
//
// The unit of work is a request block (URB): the host submits one per transfer; the core
// completes it, at once (most control transfers) or later (a bulk or interrupt IN transfer
// waits until the device has data). Every function here is called on the main thread, from
// background work between bytecodes, and the core calls `complete` on that thread too; a
// transport whose I/O runs elsewhere hands requests over to the main thread itself.
#pragma once

#include <stdbool.h>
#include <stdint.h>

enum usbd_speed_t : uint8_t {
    USBD_SPEED_FULL = 1,
    USBD_SPEED_HIGH = 2,
};

enum usbd_xfer_type_t : uint8_t {
    USBD_XFER_CONTROL = 0,
    USBD_XFER_ISOCHRONOUS = 1,
    USBD_XFER_BULK = 2,
    USBD_XFER_INTERRUPT = 3,
};

// Completion status of a request block.
enum usbd_urb_status_t : int8_t {
    USBD_URB_OK = 0,
    USBD_URB_STALL = 1,     // the endpoint is halted, or the control request was refused
    USBD_URB_CANCELLED = 2, // unlinked, or the device was reset or detached
    USBD_URB_OVERFLOW = 3,  // the device had more data than the host's buffer holds
    USBD_URB_ERROR = 4,     // malformed: no such endpoint, wrong direction or type
};

struct usbd_urb_t {
    uint32_t id;          // the transport's own sequence number, for unlinking
    uint8_t endpoint;     // endpoint address: number | 0x80 for IN (0 or 0x80: control)
    usbd_xfer_type_t type;
    uint8_t setup[8];     // control transfers: the setup packet
    uint8_t *buffer;      // OUT: the data the host sent; IN: room for the device's data
    uint32_t length;      // OUT: bytes in buffer; IN: room in buffer
    uint32_t actual;      // set on completion: bytes transferred
    usbd_urb_status_t status; // set on completion
    void *transport_data; // the transport's own
};

struct usbd_transport_t {
    // Called exactly once for every submitted request block, on the main thread, possibly
    // from inside usbd_submit. The block belongs to the transport again afterwards.
    void (*complete)(usbd_transport_t *transport, usbd_urb_t *urb);
    void *context;
};

// The device's descriptors as assembled for this USB start: what a transport that lists
// devices before attaching (USB/IP's device list) reports. Null until the core is started.
const uint8_t *usbd_device_descriptor();
const uint8_t *usbd_configuration_descriptor(); // whole configuration, wTotalLength bytes

// Attach one transport (the host plugs the board in); only one host drives the device at a
// time, so a second attach fails until the first detaches.
bool usbd_attach(usbd_transport_t *transport, usbd_speed_t speed);
// Unplug: every pending request block is completed as CANCELLED, the device unconfigured.
void usbd_detach(usbd_transport_t *transport);
void usbd_bus_reset(usbd_transport_t *transport);
void usbd_suspend(usbd_transport_t *transport);
void usbd_resume(usbd_transport_t *transport);

// Submit a request block; returns false (block not taken, `complete` not called) only when
// the transport is not attached.
bool usbd_submit(usbd_transport_t *transport, usbd_urb_t *urb);
// Cancel a pending block by id: it completes as CANCELLED. False if no such block is pending.
bool usbd_unlink(usbd_transport_t *transport, uint32_t id);
