// The VfsFat type: construction and formatting over a block device, and the volume methods the
// virtual file system layer calls (directories, names, stat, statvfs, time stamps, label).
// Paths arrive as the layer hands them over: absolute ones from the volume's root, relative
// ones from the volume's own current directory.

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objseq.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr int FAT_ENOTDIR = 20;
// os.getcwd's buffer: the longest current directory the volume reports.
constexpr size_t FAT_CWD_BUF = 97;
// Directory stamp of the root, which has no entry of its own: 2000-01-01 00:00:00.
constexpr zy_int_t ROOT_STAMP_SECONDS = 946684800;

fs_user_mount_t *volume_of(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<fs_user_mount_t>(self_in);
}

const char *path_text(zy_obj_t path) {
    if (!zy_obj_is_str_or_bytes(path)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_str_implicitly),
                                zy_obj_get_type_str(path));
    }
    return zy_obj_str_get_str(path);
}

void check_fresult(FRESULT res) {
    if (res != FR_OK) {
        zy_raise_OSError_fresult(res);
    }
}

// Operations that change the volume need it writable by Python.
void require_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        zy_raise_OSError(ZY_EROFS);
    }
}

// Formats with the given layout option, then once more with FAT32 when allowed and the first
// layout does not fit the device.
FRESULT format_volume(fs_user_mount_t *vfs, bool fat32_fallback) {
    uint8_t work[ZYFAT_SECTOR_SIZE];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof(work));
    if (res == FR_MKFS_ABORTED && fat32_fallback) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32, 0, work, sizeof(work));
    }
    return res;
}

// A heap volume over a block-device object, mounted in the library when it holds a filesystem.
fs_user_mount_t *volume_new(zy_obj_t bdev) {
    fs_user_mount_t *vfs = zy_obj_malloc<fs_user_mount_t>(&zy_fat_vfs_type);
    memset(reinterpret_cast<uint8_t *>(vfs) + sizeof(zy_obj_base_t), 0,
           sizeof(*vfs) - sizeof(zy_obj_base_t));
    vfs->blockdev.flags = ZY_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = ZYFAT_SECTOR_SIZE;
    vfs->fatfs.disk = &fat_vfs_diskio;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    zy_vfs_blockdev_init(&vfs->blockdev, bdev);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= ZY_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else {
        check_fresult(res);
    }
    return vfs;
}

zy_obj_t fat_vfs_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                          const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    return ZY_OBJ_FROM_PTR(volume_new(args[0]));
}

zy_obj_t fat_vfs_mkfs(zy_obj_t bdev_in) {
    fs_user_mount_t *vfs = volume_new(bdev_in);
    check_fresult(format_volume(vfs, true));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
ZY_DEFINE_CONST_STATICMETHOD_OBJ(fat_vfs_mkfs_obj, &fat_vfs_mkfs_fun_obj);

zy_obj_t fat_vfs_mount(zy_obj_t self_in, zy_obj_t readonly, zy_obj_t mkfs) {
    fs_user_mount_t *vfs = volume_of(self_in);
    // A volume that Python mounts read-only is the USB host's to write.
    if (zy_obj_is_true(readonly)) {
        vfs->blockdev.flags |= ZY_BLOCKDEV_FLAG_USB_WRITABLE;
    } else {
        vfs->blockdev.flags &= (uint16_t)~ZY_BLOCKDEV_FLAG_USB_WRITABLE;
    }
    if (vfs->blockdev.flags & ZY_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!zy_obj_is_true(mkfs)) {
            zy_raise_OSError_fresult(FR_NO_FILESYSTEM);
        }
        check_fresult(format_volume(vfs, false));
    }
    vfs->blockdev.flags &= (uint16_t)~ZY_BLOCKDEV_FLAG_NO_FILESYSTEM;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

zy_obj_t fat_vfs_umount(zy_obj_t self_in) {
    (void)self_in;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

// ---- directory listing ----

struct fat_ilistdir_it_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
    zy_fun_1_t finaliser;
    bool is_str;
    fs_user_mount_t *vfs; // keeps a heap volume alive while its directory is open
    zyfat_dir_t dir;
};

zy_obj_t fat_ilistdir_finaliser(zy_obj_t self_in) {
    fat_ilistdir_it_t *self = ZY_OBJ_TO_PTR<fat_ilistdir_it_t>(self_in);
    f_closedir(&self->dir); // a directory that is already closed just says so
    return zy_const_none;
}

zy_obj_t fat_ilistdir_next(zy_obj_t self_in) {
    fat_ilistdir_it_t *self = ZY_OBJ_TO_PTR<fat_ilistdir_it_t>(self_in);
    zyfat_info_t fno;
    FRESULT res = f_readdir(&self->dir, &fno);
    if (res != FR_OK || fno.fname[0] == '\0') {
        f_closedir(&self->dir);
        // A directory that is already closed (the loop went on after the end) just ends.
        if (res != FR_OK && res != FR_INVALID_OBJECT) {
            zy_raise_OSError_fresult(res);
        }
        return ZY_OBJ_STOP_ITERATION;
    }
    size_t len = strlen(fno.fname);
    zy_obj_t items[4] = {
        self->is_str ? zy_obj_new_str(fno.fname, len)
                     : zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(fno.fname), len),
        ZY_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? ZY_S_IFDIR : ZY_S_IFREG),
        ZY_OBJ_NEW_SMALL_INT(0),
        zy_obj_new_int_from_uint(fno.fsize),
    };
    return zy_obj_new_tuple(4, items);
}

zy_obj_t fat_vfs_ilistdir(size_t n_args, const zy_obj_t *args) {
    fs_user_mount_t *vfs = volume_of(args[0]);
    zy_obj_t path_in = n_args > 1 ? args[1] : ZY_OBJ_NEW_QSTR(ZY_QSTR_);
    const char *path = path_text(path_in);
    fat_ilistdir_it_t *it =
        zy_obj_malloc_with_finaliser<fat_ilistdir_it_t>(&zy_type_polymorph_iter_with_finaliser);
    it->iternext = fat_ilistdir_next;
    it->finaliser = fat_ilistdir_finaliser;
    it->is_str = !zy_obj_is_type(path_in, &zy_type_bytes);
    it->vfs = vfs;
    FRESULT res = f_opendir(&vfs->fatfs, &it->dir, path);
    check_fresult(res);
    return ZY_OBJ_FROM_PTR(it);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// ---- names ----

// Attributes of an existing entry, raising the library's error when there is none.
uint8_t entry_attributes(fs_user_mount_t *vfs, const char *path) {
    zyfat_info_t fno;
    check_fresult(f_stat(&vfs->fatfs, path, &fno));
    return fno.fattrib;
}

zy_obj_t fat_vfs_remove(zy_obj_t self_in, zy_obj_t path_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    require_writable(vfs);
    const char *path = path_text(path_in);
    if (entry_attributes(vfs, path) & AM_DIR) {
        zy_raise_OSError(ZY_EISDIR);
    }
    check_fresult(f_unlink(&vfs->fatfs, path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

zy_obj_t fat_vfs_rmdir(zy_obj_t self_in, zy_obj_t path_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    require_writable(vfs);
    const char *path = path_text(path_in);
    if (!(entry_attributes(vfs, path) & AM_DIR)) {
        zy_raise_OSError(FAT_ENOTDIR);
    }
    check_fresult(f_unlink(&vfs->fatfs, path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

zy_obj_t fat_vfs_rename(zy_obj_t self_in, zy_obj_t old_in, zy_obj_t new_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    require_writable(vfs);
    const char *old_path = path_text(old_in);
    const char *new_path = path_text(new_in);
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        // The destination is replaced when it is a file.
        if (entry_attributes(vfs, new_path) & AM_DIR) {
            zy_raise_OSError(ZY_EISDIR);
        }
        check_fresult(f_unlink(&vfs->fatfs, new_path));
        res = f_rename(&vfs->fatfs, old_path, new_path);
    }
    check_fresult(res);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

zy_obj_t fat_vfs_mkdir(zy_obj_t self_in, zy_obj_t path_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    require_writable(vfs);
    check_fresult(f_mkdir(&vfs->fatfs, path_text(path_in)));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

zy_obj_t fat_vfs_chdir(zy_obj_t self_in, zy_obj_t path_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    check_fresult(f_chdir(&vfs->fatfs, path_text(path_in)));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

zy_obj_t fat_vfs_getcwd(zy_obj_t self_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    char buf[FAT_CWD_BUF];
    check_fresult(f_getcwd(&vfs->fatfs, buf, sizeof(buf)));
    return zy_obj_new_str(buf, strlen(buf));
}
ZY_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

// ---- stat ----

zy_obj_t stat_tuple(zy_int_t mode, uint32_t size, int64_t t) {
    zy_obj_t time_obj = zy_obj_new_int_from_ll(t);
    zy_obj_t items[10] = {
        ZY_OBJ_NEW_SMALL_INT(mode),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        zy_obj_new_int_from_uint(size),
        time_obj,
        time_obj,
        time_obj,
    };
    return zy_obj_new_tuple(10, items);
}

zy_obj_t fat_vfs_stat(zy_obj_t self_in, zy_obj_t path_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    const char *path = path_text(path_in);
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        // The root has no directory entry of its own.
        return stat_tuple(ZY_S_IFDIR, 0, ROOT_STAMP_SECONDS);
    }
    zyfat_info_t fno;
    FRESULT res = f_stat(&vfs->fatfs, path, &fno);
    if (!gc_alloc_possible()) {
        // Asked by the supervisor with no interpreter running: neither a result nor an
        // exception can be made.
        return zy_const_none;
    }
    check_fresult(res);
    return stat_tuple((fno.fattrib & AM_DIR) ? ZY_S_IFDIR : ZY_S_IFREG, fno.fsize,
                      fat_vfs_fattime_to_seconds(fno.fdate, fno.ftime));
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

zy_obj_t fat_vfs_statvfs(zy_obj_t self_in, zy_obj_t path_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    (void)path_text(path_in);
    uint32_t nclst;
    check_fresult(f_getfree(&vfs->fatfs, &nclst));
    zy_obj_t bsize = zy_obj_new_int_from_uint((zy_uint_t)vfs->fatfs.csize * ZYFAT_SECTOR_SIZE);
    zy_obj_t free_obj = zy_obj_new_int_from_uint(nclst);
    zy_obj_t items[10] = {
        bsize,
        bsize,
        zy_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
        free_obj,
        free_obj,
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(0),
        ZY_OBJ_NEW_SMALL_INT(ZYFAT_LFN_MAX),
    };
    return zy_obj_new_tuple(10, items);
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

zy_obj_t fat_vfs_utime(zy_obj_t self_in, zy_obj_t path_in, zy_obj_t times_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    const char *path = path_text(path_in);
    if (!zy_obj_is_tuple_compatible(times_in)) {
        zy_raise_type_arg(&zy_type_TypeError, times_in);
    }
    zy_obj_t *times;
    zy_obj_get_array_fixed_n(times_in, 2, &times);
    int64_t mtime = zy_obj_get_int(times[0]);
    (void)zy_obj_get_int(times[1]); // must be an integer too; FAT keeps one stamp
    uint32_t stamp = fat_vfs_seconds_to_fattime(mtime);
    zyfat_info_t fno;
    fno.fdate = (uint16_t)(stamp >> 16);
    fno.ftime = (uint16_t)stamp;
    check_fresult(f_utime(&vfs->fatfs, path, &fno));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

// ---- properties ----

zy_obj_t fat_vfs_get_readonly(zy_obj_t self_in) {
    return zy_obj_new_bool(!filesystem_is_writable_by_python(volume_of(self_in)));
}
ZY_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_readonly_obj, fat_vfs_get_readonly);
ZY_DEFINE_CONST_PROPERTY_GETTER(fat_vfs_readonly_obj, &fat_vfs_get_readonly_obj);

zy_obj_t fat_vfs_get_label(zy_obj_t self_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    char label[ZYFAT_LABEL_BUF];
    check_fresult(f_getlabel(&vfs->fatfs, label, nullptr));
    return zy_obj_new_str(label, strlen(label));
}
ZY_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_label_obj, fat_vfs_get_label);

zy_obj_t fat_vfs_set_label(zy_obj_t self_in, zy_obj_t label_in) {
    fs_user_mount_t *vfs = volume_of(self_in);
    require_writable(vfs);
    const char *label = zy_obj_str_get_str(zy_arg_validate_type_string(label_in, ZY_QSTR_label));
    FRESULT res = f_setlabel(&vfs->fatfs, label);
    if (res == FR_WRITE_PROTECTED) {
        zy_raise_msg(&zy_type_OSError, ZY_MSG(fat_label_read_only));
    }
    check_fresult(res);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(fat_vfs_set_label_obj, fat_vfs_set_label);
ZY_DEFINE_CONST_PROPERTY_GETSET(fat_vfs_label_obj, &fat_vfs_get_label_obj, &fat_vfs_set_label_obj);

// ---- the type ----

zy_import_stat_t fat_vfs_import_stat_proto(zy_obj_t self_in, const char *path) {
    return fat_vfs_import_stat(self_in, path);
}

} // namespace

zy_import_stat_t fat_vfs_import_stat(zy_obj_t vfs_in, const char *path) {
    fs_user_mount_t *vfs = volume_of(vfs_in);
    zyfat_info_t fno;
    if (f_stat(&vfs->fatfs, path, &fno) != FR_OK) {
        return ZY_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? ZY_IMPORT_STAT_DIR : ZY_IMPORT_STAT_FILE;
}

bool zy_obj_is_fat_vfs(zy_obj_t obj) {
    return zy_obj_is_obj(obj) && zy_obj_get_type(obj) == &zy_fat_vfs_type;
}

namespace {

const zy_rom_map_elem_t fat_vfs_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_mkfs), ZY_ROM_PTR(&fat_vfs_mkfs_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_open), ZY_ROM_PTR(&fat_vfs_open_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ilistdir), ZY_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mkdir), ZY_ROM_PTR(&fat_vfs_mkdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rmdir), ZY_ROM_PTR(&fat_vfs_rmdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_chdir), ZY_ROM_PTR(&fat_vfs_chdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getcwd), ZY_ROM_PTR(&fat_vfs_getcwd_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remove), ZY_ROM_PTR(&fat_vfs_remove_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rename), ZY_ROM_PTR(&fat_vfs_rename_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_stat), ZY_ROM_PTR(&fat_vfs_stat_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_statvfs), ZY_ROM_PTR(&fat_vfs_statvfs_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mount), ZY_ROM_PTR(&fat_vfs_mount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_umount), ZY_ROM_PTR(&fat_vfs_umount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_utime), ZY_ROM_PTR(&fat_vfs_utime_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readonly), ZY_ROM_PTR(&fat_vfs_readonly_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_label), ZY_ROM_PTR(&fat_vfs_label_obj)},
};
ZY_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_table);

const zy_vfs_proto_t fat_vfs_proto = {ZY_QSTR_protocol_vfs, fat_vfs_import_stat_proto};

} // namespace

ZY_DEFINE_CONST_OBJ_TYPE(zy_fat_vfs_type, ZY_QSTR_VfsFat, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, fat_vfs_make_new, protocol, &fat_vfs_proto, locals_dict,
                         &fat_vfs_locals_dict);
