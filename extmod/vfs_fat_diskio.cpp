// The glue between the FAT library and VfsFat volumes: the driver table through which the
// library reaches a volume's block device, the library's time-stamp and serial-number hooks,
// the wall clock behind the time stamps, and the result-to-errno table.

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "supervisor/shared/tick.h"

bool common_hal_os_urandom(uint8_t *buffer, uint32_t length);
void common_hal_mcu_processor_get_uid(uint8_t *raw_id);

// ---- results ----

namespace {

// Indexed by the library's result code.
constexpr uint8_t fresult_to_errno_table[ZYFAT_RESULT_COUNT] = {
    0,         // FR_OK
    ZY_EIO,    // FR_DISK_ERR
    ZY_EIO,    // FR_INT_ERR
    ZY_EBUSY,  // FR_NOT_READY
    ZY_ENOENT, // FR_NO_FILE
    ZY_ENOENT, // FR_NO_PATH
    ZY_EINVAL, // FR_INVALID_NAME
    ZY_EACCES, // FR_DENIED
    ZY_EEXIST, // FR_EXIST
    ZY_EINVAL, // FR_INVALID_OBJECT
    ZY_EROFS,  // FR_WRITE_PROTECTED
    ZY_ENODEV, // FR_INVALID_DRIVE
    ZY_ENODEV, // FR_NOT_ENABLED
    ZY_ENODEV, // FR_NO_FILESYSTEM
    ZY_EIO,    // FR_MKFS_ABORTED
    ZY_EIO,    // FR_TIMEOUT
    ZY_EIO,    // FR_LOCKED
    ZY_ENOMEM, // FR_NOT_ENOUGH_CORE
    24,        // FR_TOO_MANY_OPEN_FILES: EMFILE
    ZY_EINVAL, // FR_INVALID_PARAMETER
};
static_assert(sizeof(fresult_to_errno_table) == ZYFAT_RESULT_COUNT);

} // namespace

int fat_vfs_fresult_to_errno(FRESULT res) {
    if (unsigned(res) >= unsigned(ZYFAT_RESULT_COUNT)) {
        return ZY_EIO;
    }
    return fresult_to_errno_table[res];
}

void zy_raise_OSError_fresult(FRESULT res) {
    zy_raise_OSError(fat_vfs_fresult_to_errno(res));
}

// ---- the driver table ----

namespace {

// The library hands the volume record back as its driver context.
fs_user_mount_t *disk_volume(void *drv) {
    return static_cast<fs_user_mount_t *>(drv);
}

DRESULT disk_read(void *drv, uint8_t *buff, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vfs = disk_volume(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    return zy_vfs_blockdev_read(&vfs->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const uint8_t *buff, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vfs = disk_volume(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    int ret = zy_vfs_blockdev_write(&vfs->blockdev, sector, count, buff);
    if (ret == -ZY_EROFS) {
        return RES_WRPRT;
    }
    return ret == 0 ? RES_OK : RES_ERROR;
}

// The device's answer to a control request. A Python device's exception is not let through:
// the library's frames between here and the caller hold volume state that a jump would leave
// half-updated, so a failing request is reported as a failure (ZY_OBJ_NULL).
zy_obj_t disk_control(fs_user_mount_t *vfs, uint8_t bp_cmd) {
    if (vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_NATIVE) {
        return zy_vfs_blockdev_ioctl(&vfs->blockdev, bp_cmd, 0);
    }
    volatile zy_obj_t ret = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ret = zy_vfs_blockdev_ioctl(&vfs->blockdev, bp_cmd, 0);
        nlr_pop();
    }
    return ret;
}

// An integer answer; false for None, a failure or a non-integer.
bool disk_control_int(fs_user_mount_t *vfs, uint8_t bp_cmd, zy_int_t *out) {
    zy_obj_t ret = disk_control(vfs, bp_cmd);
    if (ret == ZY_OBJ_NULL || ret == zy_const_none) {
        return false;
    }
    return zy_obj_get_int_maybe(ret, out);
}

// The status bits as Python sees the volume: write-protected while Python may not write.
uint8_t disk_status_bits(fs_user_mount_t *vfs) {
    return filesystem_is_writable_by_python(vfs) ? 0 : STA_PROTECT;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = disk_volume(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    // The library's commands as block-device control codes (0: no device call).
    static constexpr uint8_t op_map[8] = {
        ZY_BLOCKDEV_IOCTL_SYNC,        // CTRL_SYNC
        ZY_BLOCKDEV_IOCTL_BLOCK_COUNT, // GET_SECTOR_COUNT
        ZY_BLOCKDEV_IOCTL_BLOCK_SIZE,  // GET_SECTOR_SIZE
        0,                             // GET_BLOCK_SIZE
        0,                             // CTRL_TRIM
        ZY_BLOCKDEV_IOCTL_INIT,        // IOCTL_INIT
        0,                             // IOCTL_STATUS
        0,
    };
    uint8_t bp_cmd = cmd < 8 ? op_map[cmd] : 0;
    switch (cmd) {
    case CTRL_SYNC:
        disk_control(vfs, bp_cmd);
        return RES_OK;
    case GET_SECTOR_COUNT: {
        zy_int_t n;
        if (!disk_control_int(vfs, bp_cmd, &n)) {
            return RES_ERROR;
        }
        *static_cast<uint32_t *>(buff) = (uint32_t)n;
        return RES_OK;
    }
    case GET_SECTOR_SIZE: {
        zy_obj_t ret = disk_control(vfs, bp_cmd);
        zy_int_t n = ZYFAT_SECTOR_SIZE;
        if (ret == ZY_OBJ_NULL || (ret != zy_const_none && !zy_obj_get_int_maybe(ret, &n))) {
            return RES_ERROR;
        }
        *static_cast<uint16_t *>(buff) = (uint16_t)n;
        vfs->blockdev.block_size = (size_t)n;
        return RES_OK;
    }
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t *>(buff) = 1;
        return RES_OK;
    case IOCTL_INIT: {
        zy_obj_t ret = disk_control(vfs, bp_cmd);
        zy_int_t v = 0;
        bool ok =
            ret == zy_const_none || (ret != ZY_OBJ_NULL && zy_obj_get_int_maybe(ret, &v) && v == 0);
        *static_cast<uint8_t *>(buff) = ok ? disk_status_bits(vfs) : STA_NOINIT;
        return RES_OK;
    }
    case IOCTL_STATUS:
        *static_cast<uint8_t *>(buff) = disk_status_bits(vfs);
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

} // namespace

const zyfat_diskio_t fat_vfs_diskio = {disk_read, disk_write, disk_ioctl, nullptr, nullptr};

void fat_vfs_init_native(fs_user_mount_t *vfs, uint8_t part, void *dev,
                         zy_blockdev_native_rw_t read, zy_blockdev_native_rw_t write,
                         zy_blockdev_native_ioctl_t ioctl) {
    memset(vfs, 0, sizeof(*vfs));
    vfs->base.type = &zy_fat_vfs_type;
    vfs->blockdev.flags = ZY_BLOCKDEV_FLAG_NATIVE | ZY_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = ZYFAT_SECTOR_SIZE;
    vfs->blockdev.readblocks[1] = reinterpret_cast<zy_obj_t>(dev);
    vfs->blockdev.readblocks[2] = reinterpret_cast<zy_obj_t>(read);
    vfs->blockdev.writeblocks[0] = write != nullptr ? ZY_OBJ_NEW_SMALL_INT(0) : ZY_OBJ_NULL;
    vfs->blockdev.writeblocks[1] = reinterpret_cast<zy_obj_t>(dev);
    vfs->blockdev.writeblocks[2] = reinterpret_cast<zy_obj_t>(write);
    vfs->blockdev.u.ioctl[1] = reinterpret_cast<zy_obj_t>(dev);
    vfs->blockdev.u.ioctl[2] = reinterpret_cast<zy_obj_t>(ioctl);
    vfs->fatfs.disk = &fat_vfs_diskio;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = part;
}

void fat_vfs_sync(fs_user_mount_t *vfs) {
    disk_ioctl(vfs, CTRL_SYNC, nullptr);
}

// ---- time stamps ----

namespace {

uint32_t fattime_override;

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (int64_t)yoe + era * 400 + (*m <= 2);
}

// 2000-01-01 00:00:00, where the board's clock starts.
constexpr int64_t CLOCK_EPOCH_SECONDS = 946684800;
// The range of FAT stamps: 1980-01-01 00:00:00 to 2107-12-31 23:59:58.
constexpr int64_t FAT_FIRST_SECONDS = 315532800;
constexpr int64_t FAT_LAST_SECONDS = 4354819198;

} // namespace

void override_fattime(uint32_t fattime) {
    fattime_override = fattime;
}

__attribute__((weak)) int64_t fat_vfs_wall_clock_seconds() {
    return CLOCK_EPOCH_SECONDS + (int64_t)(supervisor_ticks_ms64() / 1000);
}

uint32_t fat_vfs_seconds_to_fattime(int64_t seconds) {
    // Times outside the format's range are stamped with its nearest end.
    if (seconds < FAT_FIRST_SECONDS) {
        seconds = FAT_FIRST_SECONDS;
    } else if (seconds > FAT_LAST_SECONDS) {
        seconds = FAT_LAST_SECONDS;
    }
    int64_t days = seconds / 86400;
    uint32_t rem = (uint32_t)(seconds % 86400);
    int64_t y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    uint32_t hour = rem / 3600, minute = rem / 60 % 60, second = rem % 60;
    return ((uint32_t)(y - 1980) << 25) | (m << 21) | (d << 16) | (hour << 11) | (minute << 5) |
           (second / 2);
}

int64_t fat_vfs_fattime_to_seconds(uint16_t fdate, uint16_t ftime) {
    int64_t year = 1980 + (fdate >> 9);
    unsigned month = (fdate >> 5) & 15, day = fdate & 31;
    // Entries written without a valid date (month or day 0) count from the first of the month
    // or year, as other systems show them.
    month = month < 1 ? 1 : month > 12 ? 12 : month;
    day = day < 1 ? 1 : day;
    int64_t secs = days_from_civil(year, month, 1) * 86400 + (int64_t)(day - 1) * 86400;
    return secs + (ftime >> 11) * 3600 + ((ftime >> 5) & 63) * 60 + (ftime & 31) * 2;
}

// The library's hooks.
uint32_t get_fattime(void) {
    if (fattime_override != 0) {
        return fattime_override;
    }
    return fat_vfs_seconds_to_fattime(fat_vfs_wall_clock_seconds());
}

uint32_t make_volid(void) {
    uint32_t id;
    if (common_hal_os_urandom(reinterpret_cast<uint8_t *>(&id), sizeof(id))) {
        return id;
    }
    uint8_t uid[12];
    common_hal_mcu_processor_get_uid(uid);
    memcpy(&id, uid, sizeof(id));
    return id;
}
