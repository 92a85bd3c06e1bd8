#pragma once
// The internal drive: the FAT volume in the last 128 KiB of flash, installed as the root
// mount; who may write to it (Python code or the USB host); and a small file interface for the
// supervisor that needs no running interpreter (boot_out.txt, settings.toml, first-use files).
//
// Design note. The drive's volume record (`_zarnic_mount`) and its mount record are static,
// never on the heap, so they outlive every interpreter. Write arbitration lives in four flags
// of the volume's block-device adaptor and in its lock count:
//
//   CWP  USB_WRITABLE  IGNORE | writable by Python  writable by USB
//    0       any        any   |       yes                yes
//    1        1          0    |       no                 yes
//    1        0          0    |       yes                no
//    1       any         1    |       yes                yes
//
// LOCKED is the block-device lock: whoever holds it (Python file handles open for writing,
// through filesystem_lock, or the USB host, through blockdev_lock) shuts the other side out.

#include <cstddef>
#include <cstdint>

#include "extmod/vfs_fat.h"

// ---- the drive ----

// Mounts the drive; with create_allowed, formats a drive that holds no filesystem; with
// force_create, formats it in any case. Installs the root mount. False when the drive can be
// neither mounted nor created. Needs no interpreter.
bool filesystem_init(bool create_allowed, bool force_create);
// Writes back what the drive layer holds (the flash caches).
void filesystem_flush();
bool filesystem_present();
// The internal drive's volume, or null when there is none.
fs_user_mount_t *filesystem_zarnic();
// The drive's mount record ("/"), or null when the drive is absent: the run loop puts it back
// at the end of the mount table of every new interpreter.
zy_vfs_mount_t *filesystem_zarnic_mount_record();
// The volume that serves path, and in *path_under_mount the part of path below the mount
// ("" for a mount point itself). Null when no volume serves it or the mount is not FAT.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

// ---- write arbitration ----

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs,
                                                bool concurrent_write_protection);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);

// The block-device lock: true when it was free and is now taken.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);
// The write lock that Python file handles share: the first one takes the block-device lock
// and sets IGNORE_WRITE_PROTECTION; the last one to let go clears both.
bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);

// ---- the supervisor's file interface ----

enum : uint8_t {
    SUPERVISOR_FS_OPEN_READ = 0x01,
    SUPERVISOR_FS_OPEN_WRITE = 0x02,
    SUPERVISOR_FS_OPEN_CREATE = 0x04,   // create when missing
    SUPERVISOR_FS_OPEN_TRUNCATE = 0x08, // create or truncate
};

// The FAT library's results under the names the supervisor uses.
enum supervisor_fs_result_t : uint8_t {
    SUPERVISOR_FS_OK = FR_OK,
    SUPERVISOR_FS_IO = FR_INT_ERR,
    SUPERVISOR_FS_NO_FILE = FR_NO_FILE,
    SUPERVISOR_FS_NO_PATH = FR_NO_PATH,
    SUPERVISOR_FS_NO_SPACE = FR_DENIED,
    SUPERVISOR_FS_EXIST = FR_EXIST,
    SUPERVISOR_FS_WRITE_PROTECTED = FR_WRITE_PROTECTED,
};

struct supervisor_vfs_file_t {
    bool open;
    uint32_t fattime; // FAT time stamp to set when the file is closed; 0 for none
    zyfat_file_t file;
};

// Opens path on vfs (null: SUPERVISOR_FS_NO_FILE). mtime_ns, when not 0, is the modification
// time (nanoseconds since 1970) stamped on the file at open and at close. Other results are
// the library's.
uint8_t supervisor_vfs_open_file(fs_user_mount_t *vfs, const char *path, uint8_t flags,
                                 int64_t mtime_ns, supervisor_vfs_file_t *file);
uint8_t supervisor_vfs_close_file(supervisor_vfs_file_t *file);
uint8_t supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, size_t len,
                                 size_t *bytes_read);
uint8_t supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, size_t len,
                                  size_t *bytes_written);
uint8_t supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset);
uint32_t supervisor_vfs_file_size(supervisor_vfs_file_t *file);
