// The USB serial channels: choices, descriptor contribution, and the Serial stream operations
// over the device core's channels.

#include "shared-module/usb_cdc/__init__.h"

#include <cerrno>
#include <cstring>

#include "lib/usb/usbd.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/usb/usb.h"

usb_cdc_serial_obj_t usb_cdc_console_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 0};
usb_cdc_serial_obj_t usb_cdc_data_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 1};

bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;
char *custom_usb_cdc_console_control_interface_name;
char *custom_usb_cdc_console_data_interface_name;
char *custom_usb_cdc_data_control_interface_name;
char *custom_usb_cdc_data_data_interface_name;

namespace {

// clang-format off
const uint8_t cdc_descriptor_template[66] = {
    // Interface association: first interface*, 2 interfaces, CDC / ACM.
    0x08, 0x0B, 0xFF, 0x02, 0x02, 0x02, 0x00, 0x00,
    // Communication interface*: 1 endpoint, CDC / ACM, string*.
    0x09, 0x04, 0xFF, 0x00, 0x01, 0x02, 0x02, 0x00, 0xFF,
    // Header, version 1.10.
    0x05, 0x24, 0x00, 0x10, 0x01,
    // Call management: capabilities 01, data interface*.
    0x05, 0x24, 0x01, 0x01, 0xFF,
    // ACM: line coding and serial state (capabilities 02).
    0x04, 0x24, 0x02, 0x02,
    // Union: control interface*, subordinate interface*.
    0x05, 0x24, 0x06, 0xFF, 0xFF,
    // Notification endpoint* (interrupt IN), 64 bytes, interval 16.
    0x07, 0x05, 0xFF, 0x03, 0x40, 0x00, 0x10,
    // Data interface*: 2 endpoints, CDC data, string*.
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x0A, 0x00, 0x00, 0xFF,
    // Data OUT endpoint* (bulk), 512 bytes.
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,
    // Data IN endpoint* (bulk), 512 bytes.
    0x07, 0x05, 0xFF, 0x02, 0x00, 0x02, 0x00,
};
// clang-format on

enum : size_t {
    CDC_FIRST_INTERFACE_INDEX = 2,
    CDC_COMM_INTERFACE_INDEX = 10,
    CDC_COMM_INTERFACE_STRING_INDEX = 16,
    CDC_CALL_MANAGEMENT_DATA_INTERFACE_INDEX = 26,
    CDC_UNION_MASTER_INTERFACE_INDEX = 34,
    CDC_UNION_SLAVE_INTERFACE_INDEX = 35,
    CDC_CONTROL_IN_ENDPOINT_INDEX = 38,
    CDC_DATA_INTERFACE_INDEX = 45,
    CDC_DATA_INTERFACE_STRING_INDEX = 51,
    CDC_DATA_OUT_ENDPOINT_INDEX = 54,
    CDC_DATA_IN_ENDPOINT_INDEX = 61,
};

// True once `timeout` seconds (negative: never) have passed since `start`.
bool timed_out(float timeout, uint64_t start) {
    if (timeout < 0.0f) {
        return false;
    }
    return (float)(supervisor_ticks_ms64() - start) > timeout * 1000.0f;
}

} // namespace

void usb_cdc_set_defaults() {
    shared_module_usb_cdc_enable(true, false);
}

bool usb_cdc_console_enabled() {
    return usb_cdc_console_is_enabled;
}

bool usb_cdc_data_enabled() {
    return usb_cdc_data_is_enabled;
}

size_t usb_cdc_descriptor_length() {
    return sizeof(cdc_descriptor_template);
}

size_t usb_cdc_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                              uint8_t *current_interface_string, bool console) {
    uint8_t *d = descriptor_buf;
    memcpy(d, cdc_descriptor_template, sizeof(cdc_descriptor_template));
    uint8_t comm = counts->current_interface;
    uint8_t data = (uint8_t)(comm + 1);
    counts->current_interface += 2;
    d[CDC_FIRST_INTERFACE_INDEX] = comm;
    d[CDC_COMM_INTERFACE_INDEX] = comm;
    d[CDC_CALL_MANAGEMENT_DATA_INTERFACE_INDEX] = data;
    d[CDC_UNION_MASTER_INTERFACE_INDEX] = comm;
    d[CDC_UNION_SLAVE_INTERFACE_INDEX] = data;
    d[CDC_DATA_INTERFACE_INDEX] = data;

    uint8_t e = counts->current_endpoint;
    d[CDC_CONTROL_IN_ENDPOINT_INDEX] = (uint8_t)(0x80 | e);
    d[CDC_DATA_IN_ENDPOINT_INDEX] = (uint8_t)(0x80 | (e + 1));
    d[CDC_DATA_OUT_ENDPOINT_INDEX] = (uint8_t)(e + 2);
    counts->current_endpoint += 3;
    counts->num_in_endpoints += 2;
    counts->num_out_endpoints += 1;

    usb_add_interface_name(*current_interface_string,
                           console ? custom_usb_cdc_console_control_interface_name
                                   : custom_usb_cdc_data_control_interface_name,
                           console ? "CDC control" : "CDC2 control");
    d[CDC_COMM_INTERFACE_STRING_INDEX] = *current_interface_string;
    (*current_interface_string)++;
    usb_add_interface_name(*current_interface_string,
                           console ? custom_usb_cdc_console_data_interface_name
                                   : custom_usb_cdc_data_data_interface_name,
                           console ? "CDC data" : "CDC2 data");
    d[CDC_DATA_INTERFACE_STRING_INDEX] = *current_interface_string;
    (*current_interface_string)++;
    return sizeof(cdc_descriptor_template);
}

bool shared_module_usb_cdc_enable(bool console, bool data) {
    if (usb_connected()) {
        return false;
    }
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
    usb_cdc_data_obj.idx = console ? 1 : 0;
    usb_cdc_set_module_entries(console ? &usb_cdc_console_obj : nullptr,
                               data ? &usb_cdc_data_obj : nullptr);
    return true;
}

zy_uint_t shared_module_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len,
                                            int *errcode) {
    (void)errcode;
    if (len == 0) {
        return 0;
    }
    uint32_t total = usbd_cdc_read(self->idx, data, (uint32_t)len);
    if (self->timeout == 0.0f) {
        return total;
    }
    uint64_t start = supervisor_ticks_ms64();
    while (total < len && !timed_out(self->timeout, start)) {
        background_callback_run_all();
        if (zy_hal_is_interrupted()) {
            return 0;
        }
        total += usbd_cdc_read(self->idx, data + total, (uint32_t)(len - total));
    }
    return total;
}

zy_uint_t shared_module_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data,
                                             size_t len, int *errcode) {
    (void)errcode;
    uint32_t total = usbd_cdc_write(self->idx, data, (uint32_t)len);
    usbd_cdc_write_flush(self->idx);
    if (self->write_timeout == 0.0f) {
        return total;
    }
    uint64_t start = supervisor_ticks_ms64();
    while (total < len && !timed_out(self->write_timeout, start)) {
        background_callback_run_all();
        if (zy_hal_is_interrupted()) {
            return total;
        }
        total += usbd_cdc_write(self->idx, data + total, (uint32_t)(len - total));
        usbd_cdc_write_flush(self->idx);
    }
    return total;
}

uint32_t shared_module_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    return usbd_cdc_available(self->idx);
}

uint32_t shared_module_usb_cdc_serial_get_out_waiting(usb_cdc_serial_obj_t *self) {
    return USBD_CDC_BUFFER_SIZE - usbd_cdc_write_available(self->idx);
}

void shared_module_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    usbd_cdc_read_flush(self->idx);
}

void shared_module_usb_cdc_serial_reset_output_buffer(usb_cdc_serial_obj_t *self) {
    usbd_cdc_write_clear(self->idx);
}

void shared_module_usb_cdc_serial_flush(usb_cdc_serial_obj_t *self) {
    usbd_cdc_write_flush(self->idx);
}

bool shared_module_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return usbd_cdc_connected(self->idx);
}
