#pragma once
// FAT volumes (the Python type VfsFat): a FAT filesystem over a block device, with the methods
// the virtual file system layer calls, the file objects open() returns, and the disk glue
// through which the FAT library (lib/fat) reaches the block device.
//
// Design note. A volume record holds the block-device adaptor and the library's volume object;
// the library's `drv` context points back at the record, so every disk call finds the device.
// A record may live on the heap (made by VfsFat(dev), flags FREE_OBJ) or be static (the board's
// internal drive, set up with fat_vfs_init_native). File and directory objects keep a pointer
// to their volume's record so that a heap volume outlives them. Writes are subject to the
// arbitration flags of the adaptor (USB_WRITABLE, CONCURRENT_WRITE_PROTECTED, LOCKED,
// IGNORE_WRITE_PROTECTION) and to the volume's write lock, which every file handle open for
// writing shares while the volume is concurrent-write protected.

#include "extmod/vfs.h"
#include "lib/fat/zyfat.h"
#include "py/obj.h"

// A FAT volume. `base.type` is &zy_fat_vfs_type.
struct fs_user_mount_t {
    zy_obj_base_t base;
    zy_vfs_blockdev_t blockdev;
    zyfat_vol_t fatfs; // fatfs.disk = &fat_vfs_diskio, fatfs.drv = this record
    int8_t lock_count; // open write handles sharing the write lock
};

// The type VfsFat (also storage.VfsFat).
extern const zy_obj_type_t zy_fat_vfs_type;
// The file types open() returns: binary ("b" modes) and text.
extern const zy_obj_type_t zy_type_vfs_fat_fileio;
extern const zy_obj_type_t zy_type_vfs_fat_textio;
// VfsFat.open(path, mode), which makes them (the method of the type's table).
extern const zy_obj_fun_builtin_fixed_t fat_vfs_open_obj;

// The library's driver table for VfsFat volumes: every call takes the volume record as `drv`
// and goes to the record's block-device adaptor (disk_read, disk_write, disk_ioctl).
extern const zyfat_diskio_t fat_vfs_diskio;

// Prepares a static volume record over a native block device: clears it, sets the type, the
// flags NATIVE | HAVE_IOCTL, the 512-byte block size, the library volume's driver table, drive
// handle and partition `part` (0: the whole device; 1: the first MBR partition), and the
// adaptor's read, write and control entries (word 1 the device, word 2 the function). Mounting
// (f_mount on &vfs->fatfs) is the caller's next step. Neither raises nor allocates.
void fat_vfs_init_native(fs_user_mount_t *vfs, uint8_t part, void *dev,
                         zy_blockdev_native_rw_t read, zy_blockdev_native_rw_t write,
                         zy_blockdev_native_ioctl_t ioctl);

// True when obj is a VfsFat volume.
bool zy_obj_is_fat_vfs(zy_obj_t obj);

// The protocol's import stat: the library's stat of path.
zy_import_stat_t fat_vfs_import_stat(zy_obj_t vfs, const char *path);

// OSError with the errno that the table of library results gives.
ZY_NORETURN void zy_raise_OSError_fresult(FRESULT res);
// The same mapping as a number (0 for FR_OK).
int fat_vfs_fresult_to_errno(FRESULT res);

// The library's disk-control sync on the volume (os.sync). Never raises for a native device.
void fat_vfs_sync(fs_user_mount_t *vfs);

// ---- time stamps ----

// A fixed time stamp for the library's new and modified entries (a FAT date and time); 0
// clears it, so entries are stamped from the clock again.
void override_fattime(uint32_t fattime);

// The board's wall clock, in seconds since 1970-01-01 00:00:00. Without a real-time clock
// module it reads 2000-01-01 00:00:00 at boot and counts the seconds since. Weak: the
// real-time clock module defines its own to replace it.
int64_t fat_vfs_wall_clock_seconds();

// Calendar conversions of the FAT stamps (years 1980 to 2107; seconds in steps of two).
uint32_t fat_vfs_seconds_to_fattime(int64_t seconds);
int64_t fat_vfs_fattime_to_seconds(uint16_t fdate, uint16_t ftime);

// ---- write arbitration ----
// The internal drive's code (supervisor/shared/filesystem.cpp) owns these rules and defines the
// functions; VfsFat calls them for every volume.

// Writable by Python unless the flags read exactly CONCURRENT_WRITE_PROTECTED + USB_WRITABLE
// (IGNORE_WRITE_PROTECTION clear).
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
// Takes the volume's write lock for a file handle (the block-device lock when the first
// handle takes it; sets IGNORE_WRITE_PROTECTION). False when the block device is locked.
bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);
// The internal drive's volume, or null (no drive, as in direct mode).
fs_user_mount_t *filesystem_zarnic();
