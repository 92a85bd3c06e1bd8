// Inside the device core: how the core and its class drivers meet. Not for module code.
//
// The core binds every interface of configuration 1 to a class driver by its class codes and
// gives the driver the endpoints that follow the interface descriptor. A driver answers the
// class requests of its interfaces and moves the data of its endpoints one request block at a
// time: `xfer` either finishes the block (status and actual set) and returns true, or leaves it
// waiting and returns false; it may record progress in `actual` meanwhile.
#pragma once

#include "lib/usb/usbd.h"

struct usbd_setup_t {
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
};

// Result of a control request handled by a driver: bytes placed in the IN buffer, or one of
// these.
constexpr int32_t USBD_CTRL_STALL = -1;

struct usbd_class_driver_t {
    // Claims the interface (descriptor bytes at `itf`) when it is this driver's; `instance`
    // then says which of the driver's functions it belongs to.
    bool (*open)(const uint8_t *itf, uint8_t *instance);
    void (*open_endpoint)(uint8_t instance, const uint8_t *itf, const uint8_t *ep);
    // Configuration ended (also bus reset and detach): back to the power-on state.
    void (*reset)();
    // A class request, or a standard GET_DESCRIPTOR addressed to one of the interfaces. OUT
    // data is in `data` (`length` bytes, exactly wLength); IN data goes there (room `length`).
    int32_t (*control)(uint8_t instance, const usbd_setup_t *setup, uint8_t *data, uint32_t length);
    bool (*xfer)(uint8_t instance, uint8_t ep, usbd_urb_t *urb);
    // The host cleared the endpoint's halt; the driver may halt it again at once.
    void (*clear_halt)(uint8_t instance, uint8_t ep);
};

extern const usbd_class_driver_t usbd_cdc_driver;
extern const usbd_class_driver_t usbd_msc_driver;
extern const usbd_class_driver_t usbd_hid_driver;
extern const usbd_class_driver_t usbd_midi_driver;

// For the drivers.
void usbd_ep_stall(uint8_t ep);
bool usbd_ep_halted(uint8_t ep);
// Retries the endpoint's waiting blocks (after the driver gained room or data).
void usbd_ep_service(uint8_t ep);
const usbd_descriptors_t *usbd_current_descriptors();

inline uint16_t usbd_le16(const uint8_t *p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t usbd_min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}
