#pragma once
// The `storage` module: mounting and unmounting volumes, switching the internal drive between
// writable by Python and writable by the USB host, turning the USB drive off and on, and
// erasing the drive; and the native operations behind it (shared-module/storage).

#include "py/obj.h"

struct zy_obj_module_t;
extern const zy_obj_module_t storage_module;

// Mounts a VfsFat volume at mount_path (made absolute). readonly: Python may not write it, the
// USB host may.
void common_hal_storage_mount(zy_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(zy_obj_t vfs_obj);
// The volume mounted exactly at mount_path (OSError EINVAL when there is none).
zy_obj_t common_hal_storage_getmount(const char *mount_path);
// Switches a mounted FAT volume between writable by Python (readonly false) and writable by
// the USB host (readonly true).
void common_hal_storage_remount(const char *mount_path, bool readonly,
                                bool disable_concurrent_write_protection);
// Formats the internal drive afresh and resets the board.
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);

// The USB drive switch; false when the switch is not possible now.
bool common_hal_storage_disable_usb_drive();
bool common_hal_storage_enable_usb_drive();
bool common_hal_storage_unsafe_disable_usb_drive();

// The USB drive's state for a new boot, set when the USB settings go back to their defaults
// before boot.py: enabled, nothing to restore.
void storage_usb_set_defaults();
bool storage_usb_enabled();
