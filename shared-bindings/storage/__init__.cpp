// The `storage` module.

#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

const char *path_text(zy_obj_t obj, qstr arg_name) {
    if (!zy_obj_is_str(obj)) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), arg_name, (qstr)ZY_QSTR_str,
                                (qstr)zy_obj_get_type(obj)->name);
    }
    return zy_obj_str_get_str(obj);
}

zy_obj_t storage_mount(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_filesystem, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_mount_path, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_readonly, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    zy_obj_t vfs_obj =
        zy_arg_validate_type(args[ARG_filesystem].u_obj, &zy_fat_vfs_type, ZY_QSTR_filesystem);
    const char *path = path_text(args[ARG_mount_path].u_obj, ZY_QSTR_mount_path);
    common_hal_storage_mount(vfs_obj, path, args[ARG_readonly].u_bool);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

zy_obj_t storage_umount(zy_obj_t mnt_in) {
    if (zy_obj_is_str(mnt_in)) {
        common_hal_storage_umount_path(zy_obj_str_get_str(mnt_in));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

zy_obj_t storage_remount(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_mount_path, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_readonly, ZY_ARG_BOOL, {.u_bool = false}},
        {ZY_QSTR_disable_concurrent_write_protection,
         ZY_ARG_KW_ONLY | ZY_ARG_BOOL,
         {.u_bool = false}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    const char *path = path_text(args[ARG_mount_path].u_obj, ZY_QSTR_mount_path);
    common_hal_storage_remount(path, args[ARG_readonly].u_bool,
                               args[ARG_disable_concurrent_write_protection].u_bool);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

zy_obj_t storage_getmount(zy_obj_t mnt_in) {
    return common_hal_storage_getmount(path_text(mnt_in, ZY_QSTR_mount_path));
}
ZY_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

zy_obj_t storage_map_file(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    (void)n_args;
    (void)pos_args;
    (void)kw_args;
    zy_raise_NotImplementedError(nullptr);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(storage_map_file_obj, 0, storage_map_file);

zy_obj_t storage_erase_filesystem(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_extended };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_extended, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    common_hal_storage_erase_filesystem(zy_obj_is_true(args[ARG_extended].u_obj));
}
ZY_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

void check_switch(bool ok) {
    if (!ok) {
        zy_raise_RuntimeError(ZY_MSG(storage_usb_drive_switch));
    }
}

zy_obj_t storage_disable_usb_drive() {
    check_switch(common_hal_storage_disable_usb_drive());
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

zy_obj_t storage_enable_usb_drive() {
    check_switch(common_hal_storage_enable_usb_drive());
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

zy_obj_t storage_unsafe_disable_usb_drive() {
    check_switch(common_hal_storage_unsafe_disable_usb_drive());
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(storage_unsafe_disable_usb_drive_obj, storage_unsafe_disable_usb_drive);

const zy_rom_map_elem_t storage_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_storage)},
    {ZY_ROM_QSTR(ZY_QSTR_mount), ZY_ROM_PTR(&storage_mount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_umount), ZY_ROM_PTR(&storage_umount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remount), ZY_ROM_PTR(&storage_remount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getmount), ZY_ROM_PTR(&storage_getmount_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_map_file), ZY_ROM_PTR(&storage_map_file_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_erase_filesystem), ZY_ROM_PTR(&storage_erase_filesystem_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_disable_usb_drive), ZY_ROM_PTR(&storage_disable_usb_drive_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_enable_usb_drive), ZY_ROM_PTR(&storage_enable_usb_drive_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unsafe_disable_usb_drive),
     ZY_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_VfsFat), ZY_ROM_PTR(&zy_fat_vfs_type)},
};
ZY_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

} // namespace

const zy_obj_module_t storage_module = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&storage_module_globals)};
