// The storage module's operations: mounts, remounting between Python and the USB host, the USB
// drive switch, and erasing the internal drive.

#include "shared-module/storage/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

// ---- the USB side, until the USB code provides it ----

__attribute__((weak)) void usb_disconnect() {}

namespace {

// The USB drive switch. It lives outside the interpreter's heap, so it holds across runs.
bool storage_usb_is_enabled = true;
bool restore_usb_writable;        // enabling again restores the drive's USB writability
bool usb_writable_before_disable; // ... to this value

// The absolute form of a mount path, without trailing slashes (mount records have none,
// except "/" itself).
const char *mount_point_path(const char *mount_path) {
    const char *abs = common_hal_os_path_abspath(mount_path);
    size_t len = strlen(abs);
    if (len <= 1 || abs[len - 1] != '/') {
        return abs;
    }
    while (len > 1 && abs[len - 1] == '/') {
        len--;
    }
    char *copy = m_new<char>(len + 1);
    memcpy(copy, abs, len);
    copy[len] = '\0';
    return copy;
}

// The record mounted exactly at path, or null.
zy_vfs_mount_t *mount_at(const char *path) {
    size_t len = strlen(path);
    for (zy_vfs_mount_t *m = ZY_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == len && memcmp(m->str, path, len) == 0) {
            return m;
        }
    }
    return nullptr;
}

bool is_directory(const char *path) {
    volatile bool dir = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t st = common_hal_os_stat(path);
        size_t len;
        zy_obj_t *items;
        zy_obj_get_array(st, &len, &items);
        dir = len > 0 && (zy_obj_get_int(items[0]) & ZY_S_IFDIR) != 0;
        nlr_pop();
    }
    return dir;
}

bool usb_drive_set_enabled(bool enabled) {
    fs_user_mount_t *drive = filesystem_zarnic();
    if (enabled) {
        if (restore_usb_writable) {
            if (drive != nullptr) {
                filesystem_set_writable_by_usb(drive, usb_writable_before_disable);
            }
            restore_usb_writable = false;
        }
    } else if (storage_usb_is_enabled) {
        usb_writable_before_disable =
            drive != nullptr && (drive->blockdev.flags & ZY_BLOCKDEV_FLAG_USB_WRITABLE) != 0;
        restore_usb_writable = true;
    }
    storage_usb_is_enabled = enabled;
    if (common_hal_supervisor_runtime_get_usb_connected()) {
        // Give the host time to notice the drive going or coming.
        zy_hal_delay_ms(2500);
    }
    if (!enabled) {
        if (drive != nullptr) {
            filesystem_set_writable_by_usb(drive, false);
        }
        usb_msc_release_zarnic_lock();
    }
    return true;
}

} // namespace

void common_hal_storage_mount(zy_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *path = mount_point_path(mount_path);
    bool is_root = path[0] == '/' && path[1] == '\0';
    if (!is_root && !is_directory(path)) {
        zy_raise_RuntimeError(ZY_MSG(storage_mount_point_missing));
    }
    // A mount point must be free. Directories of the root volume are free; anything at or
    // below another mount is not, and neither is "/" while a volume is mounted there.
    if (is_root) {
        for (zy_vfs_mount_t *m = ZY_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
            if (m->len == 1) {
                zy_raise_OSError(ZY_EPERM);
            }
        }
    } else {
        const char *sub;
        zy_vfs_mount_t *existing = zy_vfs_lookup_path(path, &sub);
        if (existing != ZY_VFS_NONE && existing != ZY_VFS_ROOT && existing->len != 1) {
            zy_raise_OSError(ZY_EPERM);
        }
    }
    zy_obj_t meth[4];
    zy_load_method(vfs_obj, ZY_QSTR_mount, meth);
    meth[2] = zy_obj_new_bool(readonly);
    meth[3] = zy_const_false;
    zy_call_method_n_kw(2, 0, meth);

    fs_user_mount_t *vfs = ZY_OBJ_TO_PTR<fs_user_mount_t>(vfs_obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
    zy_vfs_mount_add(path, strlen(path), vfs_obj);
}

void common_hal_storage_umount_path(const char *mount_path) {
    zy_vfs_mount_t *m = mount_at(mount_point_path(mount_path));
    if (m == nullptr) {
        zy_raise_OSError(ZY_EINVAL);
    }
    common_hal_storage_umount_object(m->obj);
}

void common_hal_storage_umount_object(zy_obj_t vfs_obj) {
    // The layer below matches a str by path: hand it only filesystem objects.
    if (zy_obj_is_str(vfs_obj)) {
        zy_raise_OSError(ZY_EINVAL);
    }
    zy_vfs_umount(vfs_obj);
}

zy_obj_t common_hal_storage_getmount(const char *mount_path) {
    zy_vfs_mount_t *m = mount_at(mount_point_path(mount_path));
    if (m == nullptr) {
        zy_raise_OSError(ZY_EINVAL);
    }
    return m->obj;
}

void common_hal_storage_remount(const char *mount_path, bool readonly,
                                bool disable_concurrent_write_protection) {
    const char *path = mount_point_path(mount_path);
    bool is_root = path[0] == '/' && path[1] == '\0';
    const char *under = "";
    fs_user_mount_t *vfs = filesystem_for_path(path, &under);
    // Only mount points can be remounted.
    if (vfs == nullptr || (under[0] != '\0' && !is_root)) {
        zy_raise_OSError(ZY_EINVAL);
    }
    if (!blockdev_lock(vfs)) {
        zy_raise_RuntimeError(usb_msc_holds_lock(vfs) ? ZY_MSG(storage_remount_usb_holds)
                                                      : ZY_MSG(storage_remount_in_use));
    }
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
    if (vfs == filesystem_zarnic()) {
        // An explicit choice replaces what disable_usb_drive remembered.
        restore_usb_writable = false;
    }
    usb_msc_remount(vfs);
}

void common_hal_storage_erase_filesystem(bool extended) {
    if (extended) {
        zy_raise_NotImplementedError_varg(ZY_MSG(storage_q_q_unsupported), (qstr)ZY_QSTR_extended,
                                          (qstr)ZY_QSTR_True);
    }
    if (!port_internal_flash_available()) {
        zy_raise_OSError(ZY_ENODEV);
    }
    usb_disconnect();
    zy_hal_delay_ms(1000);
    filesystem_init(false, true);
    common_hal_mcu_on_next_reset(RUNMODE_NORMAL);
    common_hal_mcu_reset();
}

bool common_hal_storage_disable_usb_drive() {
    // Meant for boot.py: once a host has the drive, it must not vanish under it.
    if (common_hal_supervisor_runtime_get_usb_connected()) {
        return false;
    }
    return usb_drive_set_enabled(false);
}

bool common_hal_storage_unsafe_disable_usb_drive() {
    return usb_drive_set_enabled(false);
}

bool common_hal_storage_enable_usb_drive() {
    fs_user_mount_t *drive = filesystem_zarnic();
    if (!storage_usb_is_enabled && drive != nullptr &&
        (drive->blockdev.flags & ZY_BLOCKDEV_FLAG_LOCKED) != 0) {
        zy_raise_RuntimeError(ZY_MSG(storage_usb_drive_in_use));
    }
    return usb_drive_set_enabled(true);
}

void storage_usb_set_defaults() {
    storage_usb_is_enabled = true;
    restore_usb_writable = false;
}

bool storage_usb_enabled() {
    return storage_usb_is_enabled;
}
