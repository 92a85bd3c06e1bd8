// The drive's mass-storage side: SCSI callbacks over the internal drive's block device, the
// write lock the host side takes, and the auto-reload that a host's change of the files starts.
//
// Who may write is decided once per host session: the writable query takes the drive's
// block-device lock for the host (`locked`) when Python code does not hold it, and the host
// keeps it until it ejects the medium or goes away. A Python remount in between is refused
// while the host holds the lock; after a remount the host is told of a medium change once
// (`eject_once`), so that it reads the drive afresh.

#include "supervisor/shared/usb/usb_msc.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/zyconfig.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 512;

// SCSI additional sense codes used here.
constexpr uint8_t ASC_WRITE_FAULT = 0x03;
constexpr uint8_t ASC_INVALID_COMMAND = 0x20;
constexpr uint8_t ASC_LBA_OUT_OF_RANGE = 0x21;
constexpr uint8_t ASC_INVALID_FIELD = 0x24;
constexpr uint8_t ASC_WRITE_PROTECTED = 0x27;
constexpr uint8_t ASC_MEDIUM_NOT_PRESENT = 0x3A;

bool ejected;
bool eject_once;
bool locked;
bool content_write[1];
usb_msc_sense_t sense[1];

// The volume behind a logical unit: only LUN 0, the internal drive, has one.
fs_user_mount_t *lun_volume(uint8_t lun) {
    return lun == 0 ? filesystem_zarnic() : nullptr;
}

uint32_t block_count(fs_user_mount_t *vfs) {
    uint32_t count = 0;
    if (fat_vfs_diskio.ioctl(vfs, GET_SECTOR_COUNT, &count) != RES_OK) {
        return 0;
    }
    return count;
}

// Whether the blocks [lba, lba + count) lie on the device; sets the sense when they do not.
bool in_range(uint8_t lun, fs_user_mount_t *vfs, uint32_t lba, uint32_t count) {
    uint32_t total = block_count(vfs);
    if (lba > total || count > total - lba) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, ASC_LBA_OUT_OF_RANGE, 0);
        return false;
    }
    return true;
}

// The host's hold on the lock goes; Python code's hold (a file open for writing) stays.
void release_host_lock(fs_user_mount_t *vfs) {
    if (locked && vfs != nullptr) {
        blockdev_unlock(vfs);
    }
    locked = false;
}

} // namespace

void usb_msc_set_sense(uint8_t lun, uint8_t key, uint8_t asc, uint8_t ascq) {
    if (lun == 0) {
        sense[0] = {key, asc, ascq};
    }
}

usb_msc_sense_t usb_msc_get_sense(uint8_t lun) {
    if (lun != 0) {
        return {USB_MSC_SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD, 0};
    }
    return sense[0];
}

// ---- SCSI callbacks ----

uint8_t usb_msc_get_maxlun() {
    return 1; // one logical unit
}

void usb_msc_inquiry(uint8_t lun, uint8_t vendor_id[8], uint8_t product_id[16],
                     uint8_t product_rev[4]) {
    (void)lun;
    // Fixed-width fields, padded with spaces as SCSI expects.
    auto put = [](uint8_t *field, size_t width, const char *text) {
        size_t len = strlen(text);
        len = len < width ? len : width;
        memset(field, ' ', width);
        memcpy(field, text, len);
    };
    put(vendor_id, 8, ZARNIC_USB_MSC_VENDOR_ID);
    put(product_id, 16, ZARNIC_USB_MSC_PRODUCT_ID);
    put(product_rev, 4, "1.0");
}

bool usb_msc_test_unit_ready(uint8_t lun) {
    fs_user_mount_t *vfs = lun_volume(lun);
    if (vfs == nullptr) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    if (!ejected && !eject_once) {
        if (storage_usb_enabled()) {
            return true;
        }
        usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    // Ejected, or a medium change to announce: the announcement is made once.
    eject_once = false;
    usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
    return false;
}

void usb_msc_capacity(uint8_t lun, uint32_t *block_count_out, uint16_t *block_size) {
    *block_count_out = 0;
    *block_size = BLOCK_SIZE;
    fs_user_mount_t *vfs = lun_volume(lun);
    if (vfs == nullptr) {
        return;
    }
    uint16_t size = BLOCK_SIZE;
    fat_vfs_diskio.ioctl(vfs, GET_SECTOR_SIZE, &size);
    *block_count_out = block_count(vfs);
    *block_size = size;
}

int32_t usb_msc_read10(uint8_t lun, uint32_t lba, uint32_t offset, void *buffer, uint32_t bufsize) {
    fs_user_mount_t *vfs = lun_volume(lun);
    if (vfs == nullptr) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
        return -1;
    }
    // Transfers are whole blocks from the block's start.
    if (offset != 0) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD, 0);
        return -1;
    }
    uint32_t count = bufsize / BLOCK_SIZE;
    if (!in_range(lun, vfs, lba, count)) {
        return -1;
    }
    if (count > 0 &&
        fat_vfs_diskio.read(vfs, static_cast<uint8_t *>(buffer), lba, count) != RES_OK) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_MEDIUM_ERROR, 0x11, 0); // unrecovered read error
        return -1;
    }
    return (int32_t)(count * BLOCK_SIZE);
}

int32_t usb_msc_write10(uint8_t lun, uint32_t lba, uint32_t offset, const uint8_t *buffer,
                        uint32_t bufsize) {
    fs_user_mount_t *vfs = lun_volume(lun);
    if (vfs == nullptr) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
        return -1;
    }
    if (offset != 0) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD, 0);
        return -1;
    }
    uint32_t count = bufsize / BLOCK_SIZE;
    if (!in_range(lun, vfs, lba, count)) {
        return -1;
    }
    // A transport asks the writable query before it writes; one that did not still cannot
    // write past Python code's hold on the drive.
    if (!usb_msc_is_writable(lun)) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_DATA_PROTECT, ASC_WRITE_PROTECTED, 0);
        return -1;
    }
    // Until the transfer completes, the files are not worth restarting for.
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    if (count == 0) {
        return 0;
    }
    // The partition table in block 0 is made up on every read: the device ignores a write of
    // it alone but refuses one that runs on into real blocks, so such a chunk is split.
    uint32_t first = lba, n = count;
    const uint8_t *data = buffer;
    if (first == 0 && n > 1) {
        first = 1;
        n--;
        data += BLOCK_SIZE;
    }
    if (!(first == 0 && n == 1) && fat_vfs_diskio.write(vfs, data, first, n) != RES_OK) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_MEDIUM_ERROR, ASC_WRITE_FAULT, 0);
        return -1;
    }
    // The FAT library reads its window sector once and keeps it: a host write of that sector
    // goes into the window too, or the library's next write would put the old one back. Only
    // the chunk's first block is compared (the library's window is usually a FAT or
    // directory sector, which hosts write in chunks of their own).
    zyfat_vol_t *fs = &vfs->fatfs;
    if (lba != 0 && lba == fs->winsect) {
        memcpy(fs->win, buffer, BLOCK_SIZE);
    }
    if (lba >= fs->fatbase) {
        content_write[lun] = true;
    }
    return (int32_t)(count * BLOCK_SIZE);
}

void usb_msc_write10_complete(uint8_t lun) {
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    if (lun == 0 && content_write[0]) {
        content_write[0] = false;
        // The host changed the allocation table or the files: the library's hints about free
        // space are stale.
        fs_user_mount_t *vfs = lun_volume(0);
        if (vfs != nullptr) {
            vfs->fatfs.free_clst = 0xFFFFFFFFu;
            vfs->fatfs.last_clst = 0xFFFFFFFFu;
        }
        autoreload_trigger();
    }
}

bool usb_msc_is_writable(uint8_t lun) {
    fs_user_mount_t *vfs = lun_volume(lun);
    if (vfs == nullptr || !filesystem_is_writable_by_usb(vfs)) {
        return false;
    }
    if (locked) {
        return true;
    }
    if (blockdev_lock(vfs)) {
        locked = true;
        return true;
    }
    return false; // Python code holds the drive
}

bool usb_msc_start_stop(uint8_t lun, uint8_t power_condition, bool start, bool load_eject) {
    (void)power_condition;
    fs_user_mount_t *vfs = lun_volume(lun);
    if (vfs == nullptr) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    if (!load_eject) {
        if (start) {
            return true;
        }
        return fat_vfs_diskio.ioctl(vfs, CTRL_SYNC, nullptr) == RES_OK;
    }
    if (start) {
        if (ejected) {
            usb_msc_set_sense(lun, USB_MSC_SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT, 0);
            return false;
        }
        return true;
    }
    if (fat_vfs_diskio.ioctl(vfs, CTRL_SYNC, nullptr) != RES_OK) {
        usb_msc_set_sense(lun, USB_MSC_SENSE_MEDIUM_ERROR, ASC_WRITE_FAULT, 0);
        return false;
    }
    release_host_lock(vfs);
    ejected = true;
    return true;
}

bool usb_msc_prevent_allow_medium_removal(uint8_t lun, uint8_t prohibit, uint8_t control) {
    (void)prohibit;
    (void)control;
    usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, ASC_INVALID_COMMAND, 0);
    return false;
}

int32_t usb_msc_scsi(uint8_t lun, const uint8_t scsi_cmd[16], void *buffer, uint16_t bufsize) {
    (void)scsi_cmd;
    (void)buffer;
    (void)bufsize;
    usb_msc_set_sense(lun, USB_MSC_SENSE_ILLEGAL_REQUEST, ASC_INVALID_COMMAND, 0);
    return -1;
}

// ---- supervisor side ----

void usb_msc_mount() {
    // A new host session: whatever a previous one held is gone.
    release_host_lock(filesystem_zarnic());
    ejected = false;
    content_write[0] = false;
}

void usb_msc_umount() {
    release_host_lock(filesystem_zarnic());
    // A transfer cut off by the host going away must not keep auto-reload suspended.
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    content_write[0] = false;
}

void usb_msc_release_zarnic_lock() {
    release_host_lock(filesystem_zarnic());
}

bool usb_msc_holds_lock(fs_user_mount_t *vfs) {
    return locked && vfs != nullptr && vfs == filesystem_zarnic();
}

void usb_msc_remount(fs_user_mount_t *vfs) {
    if (vfs != nullptr && vfs == filesystem_zarnic()) {
        ejected = false;
        eject_once = true;
    }
}

size_t usb_msc_descriptor_length() {
    return 23; // interface (9) + bulk IN (7) + bulk OUT (7)
}
