#pragma once
// The USB HID devices: the built-in and custom device records, the devices boot.py chose
// (copies that outlive the interpreter), the combined report descriptor and the interface's
// part of the configuration descriptor; and the device core's HID callbacks.

#include <cstddef>
#include <cstdint>

#include "lib/usb/usbd.h"
#include "py/obj.h"

struct descriptor_counts_t;

constexpr size_t USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR = 6;
constexpr size_t USB_HID_MAX_DEVICES = 8;

struct usb_hid_device_obj_t {
    zy_obj_base_t base;
    const uint8_t *report_descriptor; // null once merged into the combined descriptor
    uint8_t *in_report_buffers[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t *out_report_buffers[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t out_report_buffers_updated[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint16_t report_descriptor_length;
    uint8_t report_ids[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t in_report_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t out_report_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint16_t usage_page;
    uint16_t usage;
    uint8_t num_report_ids;
};

extern const usb_hid_device_obj_t usb_hid_device_keyboard_obj;
extern const usb_hid_device_obj_t usb_hid_device_mouse_obj;
extern const usb_hid_device_obj_t usb_hid_device_consumer_control_obj;

extern usb_hid_device_obj_t hid_devices[USB_HID_MAX_DEVICES];
extern size_t num_hid_devices;
extern zy_obj_t hid_devices_tuple;
extern uint8_t hid_boot_device;
extern bool hid_boot_device_requested;
extern uint8_t *hid_report_descriptor;
extern char *custom_usb_hid_interface_name;
extern const usbd_hid_callbacks_t usb_hid_usbd_callbacks;

// Supervisor hooks.
void usb_hid_set_defaults();
void usb_hid_setup_devices();
bool usb_hid_build_report_descriptor();
const uint8_t *usb_hid_report_descriptor();
size_t usb_hid_report_descriptor_length();
size_t usb_hid_descriptor_length();
size_t usb_hid_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                              uint8_t *current_interface_string, size_t report_descriptor_length,
                              uint8_t boot_device);
bool usb_hid_enabled();
uint8_t usb_hid_boot_device();
void usb_hid_gc_collect();
// See usb_forget_port_heap.
void usb_hid_forget_port_heap();

// For the bindings. `devices` are Device objects already checked.
bool shared_module_usb_hid_enable(size_t n, const usb_hid_device_obj_t *const *devices,
                                  uint8_t boot_device);
uint8_t shared_module_usb_hid_get_boot_device();
// Index of the report ID (ValueError for an ID the device lacks, or None with several).
size_t shared_module_usb_hid_device_report_index(const usb_hid_device_obj_t *self,
                                                 zy_obj_t report_id);
void shared_module_usb_hid_device_send_report(usb_hid_device_obj_t *self, const uint8_t *report,
                                              size_t len, size_t index);
zy_obj_t shared_module_usb_hid_device_get_last_received_report(usb_hid_device_obj_t *self,
                                                               size_t index);
void shared_module_usb_hid_device_construct(usb_hid_device_obj_t *self, const uint8_t *descriptor,
                                            size_t descriptor_length, uint16_t usage_page,
                                            uint16_t usage, size_t num_report_ids,
                                            const uint8_t *report_ids,
                                            const uint8_t *in_report_lengths,
                                            const uint8_t *out_report_lengths);
