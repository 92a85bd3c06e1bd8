// The internal drive: mounting and first-use formatting, the root mount record, the write
// arbitration flags and locks, and the supervisor's file interface.

#include "supervisor/shared/filesystem.h"

#include <cstring>

#include "py/zystate.h"
#include "supervisor/shared/flash.h"

namespace {

// The drive's volume and mount record: static, so that they outlive every interpreter. The
// record's length is 0 while the drive is absent and 1 ("/") once it is mounted.
fs_user_mount_t _zarnic_mount;
zy_vfs_mount_t _zarnic_vfs = {"/", 0, ZY_OBJ_NULL, nullptr};

void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= (uint16_t)~flag;
    }
}

// Takes the drive's record out of the mount table while the drive is being set up again, so
// that no lookup meets a record without a path.
void unlink_drive_record() {
    for (zy_vfs_mount_t **link = &ZY_STATE_VM(vfs_mount_table); *link != nullptr;
         link = &(*link)->next) {
        if (*link == &_zarnic_vfs) {
            *link = _zarnic_vfs.next;
            break;
        }
    }
    if (ZY_STATE_VM(vfs_cur) == &_zarnic_vfs) {
        ZY_STATE_VM(vfs_cur) = nullptr;
    }
}

constexpr uint16_t ARBITRATION_FLAGS = ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED |
                                       ZY_BLOCKDEV_FLAG_USB_WRITABLE |
                                       ZY_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION;

// Creates path holding len bytes of data (an empty file for len 0). Failures are ignored: a
// drive without them still works.
void make_default_file(zyfat_vol_t *fs, const char *path, const char *data, uint32_t len) {
    zyfat_file_t fp;
    if (f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return;
    }
    uint32_t written;
    if (len > 0) {
        f_write(&fp, data, len, &written);
    }
    f_close(&fp);
}

// Formats the drive and writes what a new drive holds. False when the drive cannot be made.
bool make_drive(zyfat_vol_t *fs) {
    uint8_t working_buf[ZYFAT_SECTOR_SIZE];
    // Any FAT type, chosen by the library for the size, inside the partition of the made-up
    // partition table.
    if (f_mkfs(fs, FM_ANY, 0, working_buf, sizeof(working_buf)) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    if (f_setlabel(fs, "ZARNIC") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // Files that keep host computers from filling the drive with indexes, trash folders and
    // event logs, and an empty settings file to edit.
    static const char *const empty_files[] = {"/.fseventsd/no_log", "/.metadata_never_index",
                                              "/.Trashes", "/.Trash-1000", "/settings.toml"};
    for (const char *path : empty_files) {
        make_default_file(fs, path, nullptr, 0);
    }
    static const char code_py[] = "print(\"Hello World!\")\n";
    static_assert(sizeof(code_py) - 1 == 22);
    make_default_file(fs, "/code.py", code_py, sizeof(code_py) - 1);
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

} // namespace

// ---- the drive ----

bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_zarnic_mount;
    unlink_drive_record();
    _zarnic_vfs.len = 0;
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);

    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        if (!create_allowed && !force_create) {
            return false;
        }
    } else if (res != FR_OK && !force_create) {
        return false;
    }
    if ((res != FR_OK || force_create) && !make_drive(&vfs->fatfs)) {
        return false;
    }

    _zarnic_vfs.str = "/";
    _zarnic_vfs.len = 1;
    _zarnic_vfs.obj = ZY_OBJ_FROM_PTR(vfs);
    _zarnic_vfs.next = nullptr;
    ZY_STATE_VM(vfs_mount_table) = &_zarnic_vfs;
    ZY_STATE_VM(vfs_cur) = &_zarnic_vfs;
    return true;
}

void filesystem_flush() {
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present() {
    return _zarnic_vfs.len > 0;
}

fs_user_mount_t *filesystem_zarnic() {
    return filesystem_present() ? &_zarnic_mount : nullptr;
}

zy_vfs_mount_t *filesystem_zarnic_mount_record() {
    if (!filesystem_present()) {
        return nullptr;
    }
    _zarnic_vfs.next = nullptr;
    return &_zarnic_vfs;
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount) {
    const char *sub;
    zy_vfs_mount_t *m = zy_vfs_lookup_path(path, &sub);
    if (m == ZY_VFS_NONE) {
        return nullptr;
    }
    *path_under_mount = path;
    if (m == ZY_VFS_ROOT) {
        return filesystem_zarnic();
    }
    if (!zy_obj_is_fat_vfs(m->obj)) {
        return nullptr; // only FAT volumes take part in write arbitration
    }
    if (m->len != 1) {
        *path_under_mount = path + m->len;
    }
    return ZY_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
}

// ---- write arbitration ----

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, ZY_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_zarnic_mount, usb_writable);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    return (vfs->blockdev.flags & ARBITRATION_FLAGS) !=
           (ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED | ZY_BLOCKDEV_FLAG_USB_WRITABLE);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    return (vfs->blockdev.flags & ARBITRATION_FLAGS) != ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs,
                                                bool concurrent_write_protection) {
    set_flag(vfs, ZY_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_zarnic_mount, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, ZY_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= ZY_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    vfs->blockdev.flags &= (uint16_t)~ZY_BLOCKDEV_FLAG_LOCKED;
}

bool filesystem_lock(fs_user_mount_t *vfs) {
    if (vfs->lock_count == 0 && !blockdev_lock(vfs)) {
        return false;
    }
    vfs->lock_count++;
    filesystem_set_ignore_write_protection(vfs, true);
    return true;
}

void filesystem_unlock(fs_user_mount_t *vfs) {
    if (vfs->lock_count <= 0) {
        return; // an unlock without its lock must not release a lock someone else holds
    }
    vfs->lock_count--;
    if (vfs->lock_count == 0) {
        vfs->blockdev.flags &=
            (uint16_t) ~(ZY_BLOCKDEV_FLAG_LOCKED | ZY_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
    }
}

// ---- the supervisor's file interface ----

uint8_t supervisor_vfs_open_file(fs_user_mount_t *vfs, const char *path, uint8_t flags,
                                 int64_t mtime_ns, supervisor_vfs_file_t *file) {
    if (vfs == nullptr) {
        return SUPERVISOR_FS_NO_FILE;
    }
    file->open = false;
    file->fattime = 0;
    uint32_t stamp = 0;
    if (mtime_ns != 0) {
        stamp = fat_vfs_seconds_to_fattime(mtime_ns / 1000000000);
        if (stamp != 0) {
            override_fattime(stamp);
        }
    }
    uint8_t mode = flags & (SUPERVISOR_FS_OPEN_READ | SUPERVISOR_FS_OPEN_WRITE);
    if (flags & SUPERVISOR_FS_OPEN_TRUNCATE) {
        mode |= FA_CREATE_ALWAYS;
    } else if (flags & SUPERVISOR_FS_OPEN_CREATE) {
        mode |= FA_OPEN_ALWAYS;
    }
    FRESULT res = f_open(&vfs->fatfs, &file->file, path, mode);
    if (stamp != 0) {
        override_fattime(0);
    }
    if (res == FR_OK) {
        file->open = true;
        file->fattime = stamp;
    }
    return res;
}

uint8_t supervisor_vfs_close_file(supervisor_vfs_file_t *file) {
    if (!file->open) {
        return SUPERVISOR_FS_OK;
    }
    file->open = false;
    if (file->fattime != 0) {
        override_fattime(file->fattime);
    }
    FRESULT res = f_close(&file->file);
    if (file->fattime != 0) {
        override_fattime(0);
    }
    return res;
}

uint8_t supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, size_t len,
                                 size_t *bytes_read) {
    *bytes_read = 0;
    if (!file->open) {
        return SUPERVISOR_FS_IO;
    }
    uint32_t n = 0;
    FRESULT res = f_read(&file->file, buf, (uint32_t)len, &n);
    *bytes_read = n;
    return res;
}

uint8_t supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, size_t len,
                                  size_t *bytes_written) {
    *bytes_written = 0;
    if (!file->open) {
        return SUPERVISOR_FS_IO;
    }
    uint32_t n = 0;
    FRESULT res = f_write(&file->file, buf, (uint32_t)len, &n);
    *bytes_written = n;
    return res;
}

uint8_t supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset) {
    if (!file->open) {
        return SUPERVISOR_FS_IO;
    }
    return f_lseek(&file->file, offset);
}

uint32_t supervisor_vfs_file_size(supervisor_vfs_file_t *file) {
    if (!file->open) {
        return 0;
    }
    return f_size(&file->file);
}
