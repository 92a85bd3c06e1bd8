// The drive's mass-storage side: the SCSI callbacks every transport that serves the drive to
// a computer calls (the USB device's Bulk-Only Transport, the simulated board's NBD server),
// and the supervisor's hooks into it. All of them run on the main thread, from background
// work between bytecodes, never inside a Python file operation.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

struct fs_user_mount_t;

// Sense data of the last failed command, per logical unit (key, additional code, qualifier).
struct usb_msc_sense_t {
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
};

enum : uint8_t {
    USB_MSC_SENSE_NONE = 0x00,
    USB_MSC_SENSE_NOT_READY = 0x02,
    USB_MSC_SENSE_MEDIUM_ERROR = 0x03,
    USB_MSC_SENSE_ILLEGAL_REQUEST = 0x05,
    USB_MSC_SENSE_DATA_PROTECT = 0x07,
};

// SCSI callbacks. A negative byte count means the command failed; the sense says why.
uint8_t usb_msc_get_maxlun();
void usb_msc_inquiry(uint8_t lun, uint8_t vendor_id[8], uint8_t product_id[16],
                     uint8_t product_rev[4]);
bool usb_msc_test_unit_ready(uint8_t lun);
void usb_msc_capacity(uint8_t lun, uint32_t *block_count, uint16_t *block_size);
int32_t usb_msc_read10(uint8_t lun, uint32_t lba, uint32_t offset, void *buffer,
                       uint32_t bufsize);
int32_t usb_msc_write10(uint8_t lun, uint32_t lba, uint32_t offset, const uint8_t *buffer,
                        uint32_t bufsize);
void usb_msc_write10_complete(uint8_t lun);
bool usb_msc_is_writable(uint8_t lun);
bool usb_msc_start_stop(uint8_t lun, uint8_t power_condition, bool start, bool load_eject);
bool usb_msc_prevent_allow_medium_removal(uint8_t lun, uint8_t prohibit, uint8_t control);
// Any other SCSI command: fails with ILLEGAL REQUEST / invalid command.
int32_t usb_msc_scsi(uint8_t lun, const uint8_t scsi_cmd[16], void *buffer, uint16_t bufsize);

void usb_msc_set_sense(uint8_t lun, uint8_t key, uint8_t asc, uint8_t ascq);
usb_msc_sense_t usb_msc_get_sense(uint8_t lun);

// Supervisor side.
void usb_msc_mount();
void usb_msc_umount();
void usb_msc_release_zarnic_lock();
bool usb_msc_holds_lock(fs_user_mount_t *vfs);
void usb_msc_remount(fs_user_mount_t *vfs);
size_t usb_msc_descriptor_length();
