// The board's USB device: descriptor assembly, the start of the device core, background work
// and the host events.

#include "supervisor/shared/usb/usb.h"

#include <cstring>

#include "boards/apard32690/usb_board.h"
#include "lib/usb/usbd.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/storage/__init__.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared-module/usb_hid/__init__.h"
#include "shared-module/usb_midi/__init__.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/run_state.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/usb/usb_msc.h"

namespace {

constexpr char interface_name_prefix[] = "Zarnic ";

// clang-format off
const uint8_t device_descriptor_template[18] = {
    0x12, 0x01, 0x00, 0x02, // USB 2.0
    0x00, 0x00, 0x00, 0x40, // composite by interface association; 64-byte control packets
    0x00, 0x00, 0x00, 0x00, // vendor and product id
    0x00, 0x01,             // device version 1.00
    0x01, 0x02, 0x03, 0x01, // manufacturer, product, serial number; one configuration
};
// clang-format on

// clang-format off
const uint8_t configuration_descriptor_template[9] = {
    0x09, 0x02, 0x00, 0x00, // total length (filled in)
    0x00,                   // interfaces (filled in)
    0x01, 0x00,             // configuration 1, no string
    0xA0,                   // bus-powered, remote wake-up
    0x32,                   // 100 mA
};
// clang-format on

const uint8_t language_descriptor[4] = {0x04, 0x03, 0x09, 0x04};

uint8_t *device_descriptor;
uint8_t *configuration_descriptor;
uint8_t *string_descriptors;
char serial_number_hex_string[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH * 2 + 1];

// Strings by index; entry 0 is the language id.
const char *collected_interface_strings[USB_MAX_INTERFACE_STRINGS + 1];
uint8_t current_interface_string;
uint32_t prefixed_interface_strings; // bit per index
size_t collected_interface_strings_length;
const uint8_t *string_table[USB_MAX_INTERFACE_STRINGS + 1];

usb_identification_t usb_identification;
usbd_descriptors_t core_descriptors;
bool usb_started;
background_callback_t usb_callback;

void *alloc_or_free(void *old, size_t size) {
    if (old != nullptr) {
        port_free(old);
    }
    return port_malloc(size, false);
}

// ---- host events ----

void on_mounted() {
    usb_msc_mount();
}

void on_unmounted() {
    usb_msc_umount();
}

const usbd_device_callbacks_t device_callbacks = {
    .mounted = on_mounted,
    .unmounted = on_unmounted,
    .suspended = nullptr,
    .resumed = nullptr,
};

void on_wanted_char(uint8_t channel, char c) {
    if (c != ZY_STATE_VM(zy_interrupt_char)) {
        return;
    }
    usbd_cdc_read_flush(channel);
    zy_sched_keyboard_interrupt();
}

void on_line_state(uint8_t channel, bool dtr, bool rts) {
    (void)rts;
    if (channel != 0 || !usb_cdc_console_enabled()) {
        return;
    }
    if (dtr) {
        supervisor_status_bar_request_update(false);
    } else if (usbd_cdc_get_line_coding(channel).bit_rate == 1200) {
        // The classic request to enter the bootloader: open at 1200 baud, then close.
        reset_to_bootloader();
    }
}

void on_send_break(uint8_t channel, uint16_t duration_ms) {
    if (channel == 0 && usb_cdc_console_enabled() && ZY_STATE_VM(zy_interrupt_char) != -1 &&
        duration_ms != 0) {
        zy_sched_keyboard_interrupt();
    }
}

const usbd_cdc_callbacks_t cdc_callbacks = {
    .wanted_char = on_wanted_char,
    .line_state = on_line_state,
    .line_coding = nullptr,
    .send_break = on_send_break,
    .rx = nullptr,
};

// The mass-storage callbacks of the drive, in the core's form.
void msc_get_sense(uint8_t lun, uint8_t *key, uint8_t *asc, uint8_t *ascq) {
    usb_msc_sense_t s = usb_msc_get_sense(lun);
    *key = s.key;
    *asc = s.asc;
    *ascq = s.ascq;
}

const usbd_msc_callbacks_t msc_callbacks = {
    .get_maxlun = usb_msc_get_maxlun,
    .inquiry = usb_msc_inquiry,
    .test_unit_ready = usb_msc_test_unit_ready,
    .capacity = usb_msc_capacity,
    .read10 = usb_msc_read10,
    .write10 = usb_msc_write10,
    .write10_complete = usb_msc_write10_complete,
    .is_writable = usb_msc_is_writable,
    .start_stop = usb_msc_start_stop,
    .prevent_allow = usb_msc_prevent_allow_medium_removal,
    .scsi = usb_msc_scsi,
    .set_sense = usb_msc_set_sense,
    .get_sense = msc_get_sense,
};

void choose_identification(usb_identification_t *id) {
    const supervisor_usb_identification_t *c = custom_usb_identification;
    id->vid = c != nullptr && c->vid >= 0 ? (uint16_t)c->vid : USB_BOARD_VID;
    id->pid = c != nullptr && c->pid >= 0 ? (uint16_t)c->pid : USB_BOARD_PID;
    const char *m = c != nullptr && c->has_manufacturer ? c->manufacturer : USB_BOARD_MANUFACTURER;
    const char *p = c != nullptr && c->has_product ? c->product : USB_BOARD_PRODUCT;
    strncpy(id->manufacturer_name, m, sizeof(id->manufacturer_name) - 1);
    id->manufacturer_name[sizeof(id->manufacturer_name) - 1] = '\0';
    strncpy(id->product_name, p, sizeof(id->product_name) - 1);
    id->product_name[sizeof(id->product_name) - 1] = '\0';
}

void record_string(uint8_t index, const char *text, bool prefixed) {
    if (index > USB_MAX_INTERFACE_STRINGS) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES);
    }
    collected_interface_strings[index] = text;
    size_t len = strlen(text);
    if (prefixed) {
        prefixed_interface_strings |= 1u << index;
        len += strlen(interface_name_prefix);
    } else {
        prefixed_interface_strings &= ~(1u << index);
    }
    collected_interface_strings_length += len;
}

void background_fun(void *) {
    usb_background();
}

} // namespace

void usb_add_interface_name(uint8_t index, const char *custom_name, const char *default_suffix) {
    if (custom_name != nullptr) {
        record_string(index, custom_name, false);
    } else {
        record_string(index, default_suffix, true);
    }
}

void usb_add_interface_string(uint8_t index, const char *text) {
    record_string(index, text, false);
}

bool usb_build_descriptors(const usb_identification_t *identification) {
    // The serial number: the chip's unique id in uppercase hexadecimal.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < sizeof(raw_id); i++) {
        serial_number_hex_string[2 * i] = hex[raw_id[i] >> 4];
        serial_number_hex_string[2 * i + 1] = hex[raw_id[i] & 0x0F];
    }
    serial_number_hex_string[sizeof(raw_id) * 2] = '\0';

    current_interface_string = 1;
    prefixed_interface_strings = 0;
    collected_interface_strings_length = 0;
    for (const char *&s : collected_interface_strings) {
        s = nullptr;
    }

    device_descriptor = static_cast<uint8_t *>(alloc_or_free(device_descriptor, 18));
    if (device_descriptor == nullptr) {
        return false;
    }
    memcpy(device_descriptor, device_descriptor_template, 18);
    device_descriptor[8] = (uint8_t)identification->vid;
    device_descriptor[9] = (uint8_t)(identification->vid >> 8);
    device_descriptor[10] = (uint8_t)identification->pid;
    device_descriptor[11] = (uint8_t)(identification->pid >> 8);
    usb_add_interface_string(current_interface_string++, identification->manufacturer_name);
    usb_add_interface_string(current_interface_string++, identification->product_name);
    usb_add_interface_string(current_interface_string++, serial_number_hex_string);

    size_t total = sizeof(configuration_descriptor_template);
    if (usb_cdc_console_enabled()) {
        total += usb_cdc_descriptor_length();
    }
    if (usb_cdc_data_enabled()) {
        total += usb_cdc_descriptor_length();
    }
    if (storage_usb_enabled()) {
        total += usb_msc_descriptor_length();
    }
    if (usb_hid_enabled()) {
        total += usb_hid_descriptor_length();
    }
    if (usb_midi_enabled()) {
        total += usb_midi_descriptor_length();
    }
    configuration_descriptor =
        static_cast<uint8_t *>(alloc_or_free(configuration_descriptor, total));
    if (configuration_descriptor == nullptr) {
        return false;
    }
    memcpy(configuration_descriptor, configuration_descriptor_template,
           sizeof(configuration_descriptor_template));
    configuration_descriptor[2] = (uint8_t)total;
    configuration_descriptor[3] = (uint8_t)(total >> 8);

    descriptor_counts_t counts = {
        .current_interface = 0,
        .current_endpoint = 1,
        .num_in_endpoints = 1,
        .num_out_endpoints = 1,
    };
    uint8_t *p = configuration_descriptor + sizeof(configuration_descriptor_template);
    if (usb_cdc_console_enabled()) {
        p += usb_cdc_add_descriptor(p, &counts, &current_interface_string, true);
    }
    if (usb_cdc_data_enabled()) {
        p += usb_cdc_add_descriptor(p, &counts, &current_interface_string, false);
    }
    if (storage_usb_enabled()) {
        p += usb_msc_add_descriptor(p, &counts, &current_interface_string);
    }
    if (usb_hid_enabled()) {
        if (usb_hid_boot_device() != 0 && counts.current_interface != 0) {
            reset_into_safe_mode(SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO);
        }
        p += usb_hid_add_descriptor(p, &counts, &current_interface_string,
                                    usb_hid_report_descriptor_length(), usb_hid_boot_device());
    }
    if (usb_midi_enabled()) {
        p += usb_midi_add_descriptor(p, &counts, &current_interface_string);
    }
    configuration_descriptor[4] = counts.current_interface;
    if (counts.current_endpoint > USB_MAX_ENDPOINTS ||
        counts.num_in_endpoints > USB_MAX_ENDPOINTS ||
        counts.num_out_endpoints > USB_MAX_ENDPOINTS) {
        reset_into_safe_mode(SAFE_MODE_USB_TOO_MANY_ENDPOINTS);
    }

    // One block for every string descriptor, converted in index order.
    uint8_t count = current_interface_string;
    size_t size = collected_interface_strings_length * 2 + 2 * count;
    string_descriptors = static_cast<uint8_t *>(alloc_or_free(string_descriptors, size));
    if (string_descriptors == nullptr) {
        return false;
    }
    string_table[0] = language_descriptor;
    uint8_t *out = string_descriptors;
    for (uint8_t i = 1; i < count; i++) {
        const char *text = collected_interface_strings[i];
        if (text == nullptr) {
            string_table[i] = nullptr;
            continue;
        }
        uint8_t *d = out;
        uint8_t *w = d + 2;
        auto widen = [&w](const char *s) {
            for (; *s != '\0'; s++) {
                *w++ = (uint8_t)*s;
                *w++ = 0;
            }
        };
        if (prefixed_interface_strings & (1u << i)) {
            widen(interface_name_prefix);
        }
        widen(text);
        d[0] = (uint8_t)(w - d);
        d[1] = 0x03;
        string_table[i] = d;
        out = w;
    }
    for (uint8_t i = count; i <= USB_MAX_INTERFACE_STRINGS; i++) {
        string_table[i] = nullptr;
    }
    core_descriptors.device = device_descriptor;
    core_descriptors.configuration = configuration_descriptor;
    core_descriptors.strings = string_table;
    core_descriptors.string_count = count;
    return true;
}

const uint8_t *usb_device_descriptor_bytes() {
    return device_descriptor;
}

const uint8_t *usb_configuration_descriptor_bytes() {
    return configuration_descriptor;
}

const uint8_t *usb_string_descriptor(uint8_t index) {
    if (index > USB_MAX_INTERFACE_STRINGS || index >= core_descriptors.string_count) {
        return nullptr;
    }
    return string_table[index];
}

const char *usb_serial_number() {
    return serial_number_hex_string;
}

void usb_init() {
    supervisor_usb_started = true;
    choose_identification(&usb_identification);
    // The combined report descriptor first: the HID descriptor carries its length.
    usb_hid_build_report_descriptor();
    if (!usb_build_descriptors(&usb_identification)) {
        return;
    }
    core_descriptors.hid_report = usb_hid_report_descriptor();
    core_descriptors.hid_report_length = (uint16_t)usb_hid_report_descriptor_length();
    usbd_device_callbacks = &device_callbacks;
    usbd_cdc_callbacks = &cdc_callbacks;
    usbd_msc_callbacks = &msc_callbacks;
    usbd_hid_callbacks = &usb_hid_usbd_callbacks;
    usbd_start(&core_descriptors);
    usb_started = true;
    if (usb_cdc_console_enabled()) {
        usbd_cdc_set_wanted_char(0, 3); // Ctrl-C is seen the moment it arrives
    }
}

void usb_forget_port_heap() {
    usbd_stop();
    usb_started = false;
    device_descriptor = nullptr;
    configuration_descriptor = nullptr;
    string_descriptors = nullptr;
    usb_hid_forget_port_heap();
    custom_usb_cdc_console_control_interface_name = nullptr;
    custom_usb_cdc_console_data_interface_name = nullptr;
    custom_usb_cdc_data_control_interface_name = nullptr;
    custom_usb_cdc_data_data_interface_name = nullptr;
    custom_usb_midi_streaming_interface_name = nullptr;
    custom_usb_midi_audio_control_interface_name = nullptr;
    custom_usb_midi_in_jack_name = nullptr;
    custom_usb_midi_out_jack_name = nullptr;
}

bool usb_enabled() {
    return usb_started;
}

void usb_background() {
    if (!usb_started) {
        return;
    }
    usbd_task();
    if (usb_cdc_console_enabled()) {
        usbd_cdc_write_flush(0);
    }
}

void usb_irq_handler(int instance) {
    (void)instance;
    background_callback_add(&usb_callback, background_fun, nullptr);
}

void usb_set_defaults() {
    storage_usb_set_defaults();
    usb_cdc_set_defaults();
    usb_hid_set_defaults();
    usb_midi_set_defaults();
}

void usb_setup_with_vm() {
    usb_hid_setup_devices();
    usb_midi_setup_ports();
}

bool usb_connected() {
    return usbd_mounted() && !usbd_suspended();
}

void usb_disconnect() {
    usbd_disconnect();
}

bool common_hal_supervisor_runtime_get_usb_connected() {
    return usb_connected();
}
