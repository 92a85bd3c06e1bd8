// The USB HID devices and the device core's HID callbacks.
//
// The chosen devices are copied into static records, and their report descriptors into one
// port-heap block, because boot.py's interpreter (and its heap) is gone by the time the device
// starts. Report buffers live on the port heap too: the host may ask for a report between two
// interpreter runs.

#include "shared-module/usb_hid/__init__.h"

#include <cerrno>
#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/usb_hid/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"

namespace {

const uint8_t keyboard_report_descriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
    0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xFF,
    0x00, 0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0,
};
static_assert(sizeof(keyboard_report_descriptor) == 67);

const uint8_t mouse_report_descriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x85, 0x02, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x05, 0x15, 0x00, 0x25, 0x01, 0x95, 0x05, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x03,
    0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02,
    0x81, 0x06, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0, 0xC0,
};
static_assert(sizeof(mouse_report_descriptor) == 64);

const uint8_t consumer_control_report_descriptor[] = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x15,
    0x01, 0x26, 0x8C, 0x02, 0x19, 0x01, 0x2A, 0x8C, 0x02, 0x81, 0x00, 0xC0,
};
static_assert(sizeof(consumer_control_report_descriptor) == 25);

// clang-format off
const uint8_t hid_descriptor_template[32] = {
    // Interface*: 2 endpoints, HID, subclass* (boot), protocol* (boot device), string*.
    0x09, 0x04, 0xFF, 0x00, 0x02, 0x03, 0x00, 0x00, 0xFF,
    // HID 1.11, no country, one report descriptor of length*.
    0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0xFF, 0xFF,
    // Interrupt IN endpoint*, 64 bytes, every 8 frames.
    0x07, 0x05, 0xFF, 0x03, 0x40, 0x00, 0x08,
    // Interrupt OUT endpoint*.
    0x07, 0x05, 0xFF, 0x03, 0x40, 0x00, 0x08,
};
// clang-format on

enum : size_t {
    HID_INTERFACE_NUMBER_INDEX = 2,
    HID_INTERFACE_SUBCLASS_INDEX = 6,
    HID_INTERFACE_PROTOCOL_INDEX = 7,
    HID_INTERFACE_STRING_INDEX = 8,
    HID_REPORT_LENGTH_INDEX = 16,
    HID_IN_ENDPOINT_INDEX = 20,
    HID_OUT_ENDPOINT_INDEX = 27,
};

constexpr uint32_t SEND_WAIT_MS = 2000;

// Boot-protocol devices: no report IDs, no descriptor of their own.
const usb_hid_device_obj_t boot_keyboard_obj = {
    .base = {&usb_hid_device_type},
    .report_descriptor = nullptr,
    .in_report_buffers = {},
    .out_report_buffers = {},
    .out_report_buffers_updated = {},
    .report_descriptor_length = 0,
    .report_ids = {0},
    .in_report_lengths = {8},
    .out_report_lengths = {1},
    .usage_page = 1,
    .usage = 6,
    .num_report_ids = 1,
};
const usb_hid_device_obj_t boot_mouse_obj = {
    .base = {&usb_hid_device_type},
    .report_descriptor = nullptr,
    .in_report_buffers = {},
    .out_report_buffers = {},
    .out_report_buffers_updated = {},
    .report_descriptor_length = 0,
    .report_ids = {0},
    .in_report_lengths = {4},
    .out_report_lengths = {0},
    .usage_page = 1,
    .usage = 2,
    .num_report_ids = 1,
};

// Port-heap copies of the chosen devices' descriptors (freed when merged or replaced).
uint8_t *descriptor_copies[USB_HID_MAX_DEVICES];
size_t report_descriptor_length_total;

void free_descriptor_copies() {
    for (uint8_t *&p : descriptor_copies) {
        if (p != nullptr) {
            port_free(p);
            p = nullptr;
        }
    }
}

void free_report_buffers(usb_hid_device_obj_t *d) {
    for (size_t i = 0; i < USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR; i++) {
        if (d->in_report_buffers[i] != nullptr) {
            port_free(d->in_report_buffers[i]);
        }
        if (d->out_report_buffers[i] != nullptr) {
            port_free(d->out_report_buffers[i]);
        }
        d->in_report_buffers[i] = nullptr;
        d->out_report_buffers[i] = nullptr;
        d->out_report_buffers_updated[i] = 0;
    }
}

usb_hid_device_obj_t *device_with_report_id(uint8_t report_id, size_t *index) {
    for (size_t d = 0; d < num_hid_devices; d++) {
        usb_hid_device_obj_t *dev = &hid_devices[d];
        for (size_t i = 0; i < dev->num_report_ids; i++) {
            if (dev->report_ids[i] == report_id) {
                *index = i;
                return dev;
            }
        }
    }
    return nullptr;
}

uint16_t cb_get_report(uint8_t report_id, uint8_t report_type, uint8_t *buffer, uint16_t size) {
    if (report_type != USBD_HID_REPORT_INPUT && report_type != USBD_HID_REPORT_FEATURE) {
        return 0;
    }
    size_t i;
    usb_hid_device_obj_t *dev = device_with_report_id(report_id, &i);
    if (dev == nullptr || dev->in_report_buffers[i] == nullptr) {
        return 0;
    }
    uint16_t n = size < dev->in_report_lengths[i] ? size : dev->in_report_lengths[i];
    memcpy(buffer, dev->in_report_buffers[i], n);
    return n;
}

void cb_set_report(uint8_t report_id, uint8_t report_type, const uint8_t *buffer, uint16_t size) {
    (void)report_type;
    size_t i;
    usb_hid_device_obj_t *dev = nullptr;
    if (report_id == 0) {
        dev = device_with_report_id(0, &i);
        if (dev == nullptr || dev->out_report_buffers[i] == nullptr ||
            dev->out_report_lengths[i] != size) {
            dev = nullptr;
        }
    }
    if (dev == nullptr) {
        // The report ID leads the data.
        if (size == 0) {
            return;
        }
        report_id = buffer[0];
        buffer++;
        size--;
        dev = device_with_report_id(report_id, &i);
    }
    if (dev == nullptr || dev->out_report_buffers[i] == nullptr ||
        dev->out_report_lengths[i] != size) {
        return;
    }
    memcpy(dev->out_report_buffers[i], buffer, size);
    dev->out_report_buffers_updated[i] = 1;
}

void cb_set_protocol(uint8_t protocol) {
    hid_boot_device_requested = protocol == 0;
}

} // namespace

const usbd_hid_callbacks_t usb_hid_usbd_callbacks = {
    .get_report = cb_get_report,
    .set_report = cb_set_report,
    .set_protocol = cb_set_protocol,
};

#define BUILTIN_DEVICE(name, desc, id, in_len, out_len, page, use)                                 \
    const usb_hid_device_obj_t name = {                                                            \
        .base = {&usb_hid_device_type},                                                            \
        .report_descriptor = desc,                                                                 \
        .in_report_buffers = {},                                                                   \
        .out_report_buffers = {},                                                                  \
        .out_report_buffers_updated = {},                                                          \
        .report_descriptor_length = sizeof(desc),                                                  \
        .report_ids = {id},                                                                        \
        .in_report_lengths = {in_len},                                                             \
        .out_report_lengths = {out_len},                                                           \
        .usage_page = page,                                                                        \
        .usage = use,                                                                              \
        .num_report_ids = 1,                                                                       \
    }
BUILTIN_DEVICE(usb_hid_device_keyboard_obj, keyboard_report_descriptor, 1, 8, 1, 1, 6);
BUILTIN_DEVICE(usb_hid_device_mouse_obj, mouse_report_descriptor, 2, 4, 0, 1, 2);
BUILTIN_DEVICE(usb_hid_device_consumer_control_obj, consumer_control_report_descriptor, 3, 2, 0, 12,
               1);

usb_hid_device_obj_t hid_devices[USB_HID_MAX_DEVICES];
size_t num_hid_devices;
zy_obj_t hid_devices_tuple;
uint8_t hid_boot_device;
bool hid_boot_device_requested;
uint8_t *hid_report_descriptor;
char *custom_usb_hid_interface_name;

bool shared_module_usb_hid_enable(size_t n, const usb_hid_device_obj_t *const *devices,
                                  uint8_t boot_device) {
    if (usb_connected()) {
        return false;
    }
    free_descriptor_copies();
    for (size_t d = 0; d < num_hid_devices; d++) {
        free_report_buffers(&hid_devices[d]);
    }
    num_hid_devices = 0;
    for (size_t d = 0; d < n; d++) {
        usb_hid_device_obj_t *copy = &hid_devices[d];
        *copy = *devices[d];
        for (size_t i = 0; i < USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR; i++) {
            copy->in_report_buffers[i] = nullptr;
            copy->out_report_buffers[i] = nullptr;
            copy->out_report_buffers_updated[i] = 0;
        }
        if (copy->report_descriptor != nullptr && copy->report_descriptor_length > 0) {
            uint8_t *p = static_cast<uint8_t *>(port_malloc(copy->report_descriptor_length, false));
            if (p == nullptr) {
                m_malloc_fail(copy->report_descriptor_length);
            }
            memcpy(p, copy->report_descriptor, copy->report_descriptor_length);
            descriptor_copies[d] = p;
            copy->report_descriptor = p;
        }
        num_hid_devices = d + 1;
    }
    hid_boot_device = boot_device;
    // Outside an interpreter (the supervisor's defaults) there is no tuple to make yet: the
    // next run's set-up makes it.
    hid_devices_tuple = ZY_OBJ_NULL;
    usb_hid_set_devices_entry(zy_const_empty_tuple);
    if (gc_alloc_possible()) {
        zy_obj_t items[USB_HID_MAX_DEVICES];
        for (size_t d = 0; d < num_hid_devices; d++) {
            items[d] = ZY_OBJ_FROM_PTR(&hid_devices[d]);
        }
        hid_devices_tuple = zy_obj_new_tuple(num_hid_devices, items);
        usb_hid_set_devices_entry(hid_devices_tuple);
    }
    return true;
}

uint8_t shared_module_usb_hid_get_boot_device() {
    return hid_boot_device_requested ? hid_boot_device : 0;
}

void usb_hid_set_defaults() {
    hid_boot_device_requested = false;
    const usb_hid_device_obj_t *defaults[] = {&usb_hid_device_keyboard_obj,
                                              &usb_hid_device_mouse_obj,
                                              &usb_hid_device_consumer_control_obj};
    shared_module_usb_hid_enable(3, defaults, 0);
}

bool usb_hid_build_report_descriptor() {
    size_t total = 0;
    for (size_t d = 0; d < num_hid_devices; d++) {
        if (hid_devices[d].report_descriptor != nullptr) {
            total += hid_devices[d].report_descriptor_length;
        }
    }
    if (total == 0) {
        // Already merged (or nothing to merge): the combined descriptor stays.
        return hid_report_descriptor != nullptr || num_hid_devices == 0;
    }
    if (hid_report_descriptor != nullptr) {
        port_free(hid_report_descriptor);
    }
    hid_report_descriptor = static_cast<uint8_t *>(port_malloc(total, false));
    if (hid_report_descriptor == nullptr) {
        report_descriptor_length_total = 0;
        return false;
    }
    uint8_t *p = hid_report_descriptor;
    for (size_t d = 0; d < num_hid_devices; d++) {
        usb_hid_device_obj_t *dev = &hid_devices[d];
        if (dev->report_descriptor != nullptr) {
            memcpy(p, dev->report_descriptor, dev->report_descriptor_length);
            p += dev->report_descriptor_length;
            dev->report_descriptor = nullptr;
        }
    }
    report_descriptor_length_total = total;
    free_descriptor_copies();
    return true;
}

const uint8_t *usb_hid_report_descriptor() {
    return hid_report_descriptor;
}

size_t usb_hid_report_descriptor_length() {
    return hid_report_descriptor != nullptr ? report_descriptor_length_total : 0;
}

size_t usb_hid_descriptor_length() {
    return sizeof(hid_descriptor_template);
}

size_t usb_hid_add_descriptor(uint8_t *descriptor_buf, descriptor_counts_t *counts,
                              uint8_t *current_interface_string, size_t report_descriptor_length,
                              uint8_t boot_device) {
    uint8_t *d = descriptor_buf;
    memcpy(d, hid_descriptor_template, sizeof(hid_descriptor_template));
    d[HID_INTERFACE_NUMBER_INDEX] = counts->current_interface;
    counts->current_interface++;
    if (boot_device != 0) {
        d[HID_INTERFACE_SUBCLASS_INDEX] = 1;
        d[HID_INTERFACE_PROTOCOL_INDEX] = boot_device;
    }
    usb_add_interface_name(*current_interface_string, custom_usb_hid_interface_name, "HID");
    d[HID_INTERFACE_STRING_INDEX] = *current_interface_string;
    (*current_interface_string)++;
    d[HID_REPORT_LENGTH_INDEX] = (uint8_t)report_descriptor_length;
    d[HID_REPORT_LENGTH_INDEX + 1] = (uint8_t)(report_descriptor_length >> 8);
    d[HID_IN_ENDPOINT_INDEX] = (uint8_t)(0x80 | counts->current_endpoint);
    counts->num_in_endpoints++;
    d[HID_OUT_ENDPOINT_INDEX] = (uint8_t)(counts->current_endpoint + 1);
    counts->num_out_endpoints++;
    counts->current_endpoint += 2;
    return sizeof(hid_descriptor_template);
}

bool usb_hid_enabled() {
    return num_hid_devices > 0;
}

uint8_t usb_hid_boot_device() {
    return hid_boot_device;
}

void usb_hid_setup_devices() {
    if (hid_boot_device_requested && hid_boot_device != 0) {
        for (size_t d = 0; d < num_hid_devices; d++) {
            free_report_buffers(&hid_devices[d]);
        }
        hid_devices[0] = hid_boot_device == 1 ? boot_keyboard_obj : boot_mouse_obj;
        num_hid_devices = 1;
    }
    zy_obj_t items[USB_HID_MAX_DEVICES];
    for (size_t d = 0; d < num_hid_devices; d++) {
        usb_hid_device_obj_t *dev = &hid_devices[d];
        free_report_buffers(dev);
        for (size_t i = 0; i < dev->num_report_ids; i++) {
            if (dev->in_report_lengths[i] > 0) {
                dev->in_report_buffers[i] =
                    static_cast<uint8_t *>(port_malloc(dev->in_report_lengths[i], false));
                if (dev->in_report_buffers[i] != nullptr) {
                    memset(dev->in_report_buffers[i], 0, dev->in_report_lengths[i]);
                }
            }
            if (dev->out_report_lengths[i] > 0) {
                dev->out_report_buffers[i] =
                    static_cast<uint8_t *>(port_malloc(dev->out_report_lengths[i], false));
                if (dev->out_report_buffers[i] != nullptr) {
                    memset(dev->out_report_buffers[i], 0, dev->out_report_lengths[i]);
                }
            }
        }
        items[d] = ZY_OBJ_FROM_PTR(dev);
    }
    hid_devices_tuple = zy_obj_new_tuple(num_hid_devices, items);
    usb_hid_set_devices_entry(hid_devices_tuple);
}

void usb_hid_forget_port_heap() {
    for (uint8_t *&p : descriptor_copies) {
        p = nullptr;
    }
    num_hid_devices = 0;
    hid_devices_tuple = ZY_OBJ_NULL;
    hid_report_descriptor = nullptr;
    report_descriptor_length_total = 0;
    custom_usb_hid_interface_name = nullptr;
}

void usb_hid_gc_collect() {
    // The devices themselves are static records whose buffers live on the port heap.
    gc_collect_root(reinterpret_cast<void **>(&hid_devices_tuple), 1);
}

size_t shared_module_usb_hid_device_report_index(const usb_hid_device_obj_t *self,
                                                 zy_obj_t report_id) {
    if (report_id == zy_const_none) {
        if (self->num_report_ids == 1) {
            return 0;
        }
    } else {
        zy_int_t id = zy_obj_get_int(report_id);
        for (size_t i = 0; i < self->num_report_ids; i++) {
            if (self->report_ids[i] == id) {
                return i;
            }
        }
    }
    zy_raise_ValueError_varg(ZY_MSG(invalid_q), (qstr)ZY_QSTR_report_id);
}

void shared_module_usb_hid_device_send_report(usb_hid_device_obj_t *self, const uint8_t *report,
                                              size_t len, size_t index) {
    if (len != self->in_report_lengths[index]) {
        zy_raise_ValueError_varg(ZY_MSG(q_length_must_be_d), (qstr)ZY_QSTR_report,
                                 (int)self->in_report_lengths[index]);
    }
    uint64_t start = supervisor_ticks_ms64();
    while (!usbd_hid_ready() && supervisor_ticks_ms64() - start < SEND_WAIT_MS) {
        if (usbd_suspended()) {
            break;
        }
        background_callback_run_all();
        zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    if (usbd_suspended()) {
        usbd_remote_wakeup();
        return; // the report is dropped
    }
    if (!usbd_hid_ready()) {
        zy_raise_msg(&zy_type_OSError, ZY_MSG(usb_hid_send_failed));
    }
    uint8_t report_id = self->report_ids[index];
    if (usbd_hid_get_protocol() == 0 && hid_boot_device != 0) {
        // Boot protocol: only the boot device speaks, without report IDs.
        uint16_t boot_usage = hid_boot_device == 1 ? 6 : 2;
        if (self->usage_page != 1 || self->usage != boot_usage) {
            return;
        }
        report_id = 0;
    }
    if (self->in_report_buffers[index] != nullptr) {
        memcpy(self->in_report_buffers[index], report, len);
    }
    if (!usbd_hid_report(report_id, report, (uint16_t)len)) {
        zy_raise_msg(&zy_type_OSError, ZY_MSG(usb_hid_send_failed));
    }
}

zy_obj_t shared_module_usb_hid_device_get_last_received_report(usb_hid_device_obj_t *self,
                                                               size_t index) {
    if (self->out_report_buffers[index] == nullptr || !self->out_report_buffers_updated[index]) {
        return zy_const_none;
    }
    self->out_report_buffers_updated[index] = 0;
    return zy_obj_new_bytes(self->out_report_buffers[index], self->out_report_lengths[index]);
}

void shared_module_usb_hid_device_construct(usb_hid_device_obj_t *self, const uint8_t *descriptor,
                                            size_t descriptor_length, uint16_t usage_page,
                                            uint16_t usage, size_t num_report_ids,
                                            const uint8_t *report_ids,
                                            const uint8_t *in_report_lengths,
                                            const uint8_t *out_report_lengths) {
    uint8_t *copy = static_cast<uint8_t *>(m_malloc(descriptor_length));
    if (descriptor_length != 0) {
        memcpy(copy, descriptor, descriptor_length);
    }
    self->report_descriptor = copy;
    self->report_descriptor_length = (uint16_t)descriptor_length;
    self->usage_page = usage_page;
    self->usage = usage;
    self->num_report_ids = (uint8_t)num_report_ids;
    for (size_t i = 0; i < USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR; i++) {
        self->in_report_buffers[i] = nullptr;
        self->out_report_buffers[i] = nullptr;
        self->out_report_buffers_updated[i] = 0;
        self->report_ids[i] = self->in_report_lengths[i] = self->out_report_lengths[i] = 0;
    }
    for (size_t i = 0; i < num_report_ids; i++) {
        self->report_ids[i] = report_ids[i];
        self->in_report_lengths[i] = in_report_lengths[i];
        self->out_report_lengths[i] = out_report_lengths[i];
    }
}
