#pragma once
// The board's USB device: its identity and descriptors, assembled from the functions that
// boot.py left enabled; the start of the device core; its background work; and the host
// events that become supervisor actions (console opened or closed, Ctrl-C, BREAK, the
// 1200-baud request).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The board's identification as the host sees it.
struct usb_identification_t {
    uint16_t vid;
    uint16_t pid;
    char manufacturer_name[128];
    char product_name[128];
};

// Running counters of descriptor assembly, advanced by every function's contribution.
struct descriptor_counts_t {
    uint8_t current_interface;
    uint8_t current_endpoint;
    uint8_t num_in_endpoints;
    uint8_t num_out_endpoints;
};

// The highest string index (entry 0 is the language id).
constexpr uint8_t USB_MAX_INTERFACE_STRINGS = 16;
// Endpoint numbers and counts above this do not fit the controller.
constexpr uint8_t USB_MAX_ENDPOINTS = 12;

// Records string `index`: the custom name when given, else the default suffix behind the
// interface-name prefix. An index above 16 resets into safe mode.
void usb_add_interface_name(uint8_t index, const char *custom_name, const char *default_suffix);
void usb_add_interface_string(uint8_t index, const char *text);
// Builds the device, configuration and string descriptors; false when the port heap cannot
// hold them (USB then stays off).
bool usb_build_descriptors(const usb_identification_t *identification);
const uint8_t *usb_device_descriptor_bytes();
const uint8_t *usb_configuration_descriptor_bytes();
// String descriptor `index` (null when there is none).
const uint8_t *usb_string_descriptor(uint8_t index);
// The 24 hexadecimal digits of the chip's unique id.
const char *usb_serial_number();

void usb_init();
void usb_background();
void usb_irq_handler(int instance);
// Every function back to its default choice (before boot.py).
void usb_set_defaults();
// At the start of every interpreter run: the HID devices and the MIDI ports.
void usb_setup_with_vm();
// The host has configured the device and the bus is not suspended.
bool usb_connected();
void usb_disconnect();
// Forgets every port-heap block the USB state holds, without freeing it: for a port heap
// that was set up afresh (the unit tests do, between tests).
void usb_forget_port_heap();
// The device has been started (descriptors built, the core serving them).
bool usb_enabled();

// The mass-storage function's 23-byte part of the configuration descriptor.
size_t usb_msc_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                              uint8_t *current_interface_string);

// For the modules' set_names and set_interface_name: stores a name argument (None: leave it;
// otherwise a buffer of 1 to 126 bytes, ValueError naming arg_name) NUL-terminated into *name,
// a 128-byte port-heap buffer allocated on first use.
void usb_set_interface_name_arg(zy_obj_t arg, qstr arg_name, char **name);
