#pragma once
// The USB serial channels' choices (which channels exist, their interface names) and their
// part of the configuration descriptor. The choices live outside the collected heap and
// survive interpreter restarts; they take effect at the next USB start.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct descriptor_counts_t;

struct usb_cdc_serial_obj_t {
    zy_obj_base_t base;
    float timeout;       // seconds; negative: wait for ever; 0: do not wait
    float write_timeout; // the same for writes
    uint8_t idx;         // the device core's channel index
};

extern usb_cdc_serial_obj_t usb_cdc_console_obj;
extern usb_cdc_serial_obj_t usb_cdc_data_obj;

extern bool usb_cdc_console_is_enabled;
extern bool usb_cdc_data_is_enabled;
// Null, or 128-byte port-heap buffers holding NUL-terminated names.
extern char *custom_usb_cdc_console_control_interface_name;
extern char *custom_usb_cdc_console_data_interface_name;
extern char *custom_usb_cdc_data_control_interface_name;
extern char *custom_usb_cdc_data_data_interface_name;

void usb_cdc_set_defaults();
bool usb_cdc_console_enabled();
bool usb_cdc_data_enabled();
size_t usb_cdc_descriptor_length();
size_t usb_cdc_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                              uint8_t *current_interface_string, bool console);
// Records the choice; false when the USB device is already connected to a host.
bool shared_module_usb_cdc_enable(bool console, bool data);

// The Serial operations (stream results as in py/stream.h).
zy_uint_t shared_module_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len,
                                            int *errcode);
zy_uint_t shared_module_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data,
                                             size_t len, int *errcode);
uint32_t shared_module_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
uint32_t shared_module_usb_cdc_serial_get_out_waiting(usb_cdc_serial_obj_t *self);
void shared_module_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
void shared_module_usb_cdc_serial_reset_output_buffer(usb_cdc_serial_obj_t *self);
void shared_module_usb_cdc_serial_flush(usb_cdc_serial_obj_t *self);
bool shared_module_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
