// The USB device core as the device side sees it: start and stop the device with a set of
// descriptors, service it from background work, and the four class functions (CDC-ACM serial
// channels, Bulk-Only mass storage, HID, MIDI 1.0) with the byte-level calls the modules use.
//
// Design note. The core keeps one queue of request blocks per endpoint. Control requests are
// answered at once; bulk and interrupt blocks wait in their endpoint's queue until the class
// has room (OUT) or data (IN), and are retried whenever the class moves data and from
// usbd_task. The class state (rings, the mass-storage command in progress) never points into
// a request block, so a block may be unlinked or cancelled at any time. Callbacks into the
// supervisor go through plain function-pointer records set before usbd_start; every record
// may be null or have null members.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/usb/usbd_transport.h"

// ---- the device ----

// What the core serves. The pointed-to bytes must stay put while the device is started.
struct usbd_descriptors_t {
    const uint8_t *device;         // 18 bytes
    const uint8_t *configuration;  // wTotalLength bytes
    const uint8_t *const *strings; // string descriptors by index (0: language ids)
    uint8_t string_count;          // valid indexes: 0 .. string_count - 1 (null entries: none)
    const uint8_t *hid_report;     // the HID interface's report descriptor (if any)
    uint16_t hid_report_length;
};

struct usbd_device_callbacks_t {
    void (*mounted)();   // the host chose configuration 1
    void (*unmounted)(); // the configuration ended (SET_CONFIGURATION 0, reset, detach)
    void (*suspended)();
    void (*resumed)();
};
extern const usbd_device_callbacks_t *usbd_device_callbacks;

// Starts the device (any attached transport sees a fresh device). Stopping detaches the host.
void usbd_start(const usbd_descriptors_t *descriptors);
void usbd_stop();
bool usbd_started();
// Retries pending transfers; run from background work.
void usbd_task();
bool usbd_attached(); // a host is plugged in
bool usbd_mounted();  // configured by the host
bool usbd_suspended();
// Asks the host to resume a suspended bus (only when the host allowed remote wake-up).
bool usbd_remote_wakeup();
// Unplugs the current host (the device stays started).
void usbd_disconnect();

// ---- CDC-ACM serial channels (0 and 1, in the order of the configuration) ----

constexpr uint32_t USBD_CDC_BUFFER_SIZE = 1024;

struct usbd_cdc_line_coding_t {
    uint32_t bit_rate;
    uint8_t stop_bits; // 0: 1, 1: 1.5, 2: 2
    uint8_t parity;
    uint8_t data_bits;
};

struct usbd_cdc_callbacks_t {
    // A received byte equal to the channel's wanted character (set with
    // usbd_cdc_set_wanted_char) arrived; it is already in the receive ring.
    void (*wanted_char)(uint8_t channel, char c);
    void (*line_state)(uint8_t channel, bool dtr, bool rts);
    void (*line_coding)(uint8_t channel, const usbd_cdc_line_coding_t *coding);
    void (*send_break)(uint8_t channel, uint16_t duration_ms);
    void (*rx)(uint8_t channel); // new bytes arrived
};
extern const usbd_cdc_callbacks_t *usbd_cdc_callbacks;

bool usbd_cdc_mounted(uint8_t channel);
bool usbd_cdc_connected(uint8_t channel); // DTR raised by the host
uint32_t usbd_cdc_available(uint8_t channel);
uint32_t usbd_cdc_read(uint8_t channel, void *buffer, uint32_t size);
void usbd_cdc_read_flush(uint8_t channel);
// Queues what fits and returns the count. Without a host the text is dropped (all counted);
// while the host does not hold the port open, the newest text replaces the oldest.
uint32_t usbd_cdc_write(uint8_t channel, const void *buffer, uint32_t size);
uint32_t usbd_cdc_write_available(uint8_t channel);
void usbd_cdc_write_flush(uint8_t channel);
void usbd_cdc_write_clear(uint8_t channel);
void usbd_cdc_set_wanted_char(uint8_t channel, int c); // -1: none
usbd_cdc_line_coding_t usbd_cdc_get_line_coding(uint8_t channel);

// ---- Bulk-Only mass storage (SCSI transparent command set) ----

// The SCSI side. Byte counts below 0 mean the command failed; the sense then says why.
struct usbd_msc_callbacks_t {
    uint8_t (*get_maxlun)(); // number of logical units
    void (*inquiry)(uint8_t lun, uint8_t vendor_id[8], uint8_t product_id[16],
                    uint8_t product_rev[4]);
    bool (*test_unit_ready)(uint8_t lun);
    void (*capacity)(uint8_t lun, uint32_t *block_count, uint16_t *block_size);
    int32_t (*read10)(uint8_t lun, uint32_t lba, uint32_t offset, void *buffer, uint32_t size);
    int32_t (*write10)(uint8_t lun, uint32_t lba, uint32_t offset, const uint8_t *buffer,
                       uint32_t size);
    void (*write10_complete)(uint8_t lun);
    bool (*is_writable)(uint8_t lun);
    bool (*start_stop)(uint8_t lun, uint8_t power_condition, bool start, bool load_eject);
    bool (*prevent_allow)(uint8_t lun, uint8_t prohibit, uint8_t control);
    int32_t (*scsi)(uint8_t lun, const uint8_t cmd[16], void *buffer, uint16_t size);
    void (*set_sense)(uint8_t lun, uint8_t key, uint8_t asc, uint8_t ascq);
    void (*get_sense)(uint8_t lun, uint8_t *key, uint8_t *asc, uint8_t *ascq);
};
extern const usbd_msc_callbacks_t *usbd_msc_callbacks;

// ---- HID (one interface, several report IDs) ----

enum : uint8_t {
    USBD_HID_REPORT_INPUT = 1,
    USBD_HID_REPORT_OUTPUT = 2,
    USBD_HID_REPORT_FEATURE = 3,
};

struct usbd_hid_callbacks_t {
    // GET_REPORT: fills up to size bytes; 0 refuses the request.
    uint16_t (*get_report)(uint8_t report_id, uint8_t report_type, uint8_t *buffer, uint16_t size);
    // SET_REPORT, and data on the interrupt OUT endpoint (report_id 0, type OUTPUT).
    void (*set_report)(uint8_t report_id, uint8_t report_type, const uint8_t *buffer,
                       uint16_t size);
    void (*set_protocol)(uint8_t protocol); // 0 boot, 1 report
};
extern const usbd_hid_callbacks_t *usbd_hid_callbacks;

bool usbd_hid_mounted();
// Ready when no input report waits for the host.
bool usbd_hid_ready();
// Queues one input report (prefixed with report_id unless it is 0); false when not ready.
bool usbd_hid_report(uint8_t report_id, const void *report, uint16_t length);
uint8_t usbd_hid_get_protocol(); // 0 boot, 1 report

// ---- MIDI 1.0 (cable 0) ----

bool usbd_midi_mounted();
uint32_t usbd_midi_available();
// Raw MIDI bytes received, unpacked from the event packets.
uint32_t usbd_midi_stream_read(void *buffer, uint32_t size);
// Raw MIDI bytes to send, packed into event packets; returns the bytes taken.
uint32_t usbd_midi_stream_write(const uint8_t *buffer, uint32_t size);
