// Stand-ins for the drive's mass-storage callbacks, for builds that carry the USB device
// without the drive's side of it: the host sees a drive with no medium. Every definition is
// weak, so the drive's own callbacks replace them wherever they are linked.

#include "supervisor/shared/usb/usb_msc.h"

#include <cstring>

namespace {
usb_msc_sense_t fallback_sense;
}

__attribute__((weak)) uint8_t usb_msc_get_maxlun() {
    return 1;
}

__attribute__((weak)) void usb_msc_inquiry(uint8_t, uint8_t vendor_id[8], uint8_t product_id[16],
                                           uint8_t product_rev[4]) {
    memcpy(vendor_id, "Zarnic  ", 8);
    memcpy(product_id, "APARD32690      ", 16);
    memcpy(product_rev, "1.0 ", 4);
}

__attribute__((weak)) bool usb_msc_test_unit_ready(uint8_t lun) {
    usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, 0x3A, 0x00);
    return false;
}

__attribute__((weak)) void usb_msc_capacity(uint8_t, uint32_t *block_count,
                                            uint16_t *block_size) {
    *block_count = 0;
    *block_size = 512;
}

__attribute__((weak)) int32_t usb_msc_read10(uint8_t lun, uint32_t, uint32_t, void *, uint32_t) {
    usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, 0x3A, 0x00);
    return -1;
}

__attribute__((weak)) int32_t usb_msc_write10(uint8_t lun, uint32_t, uint32_t, const uint8_t *,
                                              uint32_t) {
    usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, 0x3A, 0x00);
    return -1;
}

__attribute__((weak)) void usb_msc_write10_complete(uint8_t) {}

__attribute__((weak)) bool usb_msc_is_writable(uint8_t) {
    return false;
}

__attribute__((weak)) bool usb_msc_start_stop(uint8_t, uint8_t, bool, bool) {
    return true;
}

__attribute__((weak)) bool usb_msc_prevent_allow_medium_removal(uint8_t lun, uint8_t, uint8_t) {
    usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, 0x20, 0x00);
    return false;
}

__attribute__((weak)) int32_t usb_msc_scsi(uint8_t lun, const uint8_t[16], void *, uint16_t) {
    usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, 0x20, 0x00);
    return -1;
}

__attribute__((weak)) void usb_msc_set_sense(uint8_t, uint8_t key, uint8_t asc, uint8_t ascq) {
    fallback_sense = {key, asc, ascq};
}

__attribute__((weak)) usb_msc_sense_t usb_msc_get_sense(uint8_t) {
    return fallback_sense;
}

__attribute__((weak)) void usb_msc_mount() {}
__attribute__((weak)) void usb_msc_umount() {}

__attribute__((weak)) size_t usb_msc_descriptor_length() {
    return 23;
}
