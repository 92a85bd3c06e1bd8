// The `os` module's Python face: argument checks and results; the work is in shared-module/os.

#include <cstring>

#include "py/objmodule.h"
#include "py/objseq.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/version.h"

void common_hal_os_sync();

namespace {

const char *path_arg(zy_obj_t path) {
    return zy_obj_str_get_str(zy_arg_validate_type_string(path, ZY_QSTR_path));
}

const qstr os_uname_fields[] = {ZY_QSTR_sysname, ZY_QSTR_nodename, ZY_QSTR_release, ZY_QSTR_version,
                                ZY_QSTR_machine};

zy_obj_t os_uname() {
    static const char release[] = ZARNIC_VERSION_TAG;
    static const char version[] = ZARNIC_VERSION_TAG " on " ZARNIC_BUILD_DATE;
    zy_obj_t items[5] = {
        ZY_OBJ_NEW_QSTR(ZY_QSTR_max32690),
        ZY_OBJ_NEW_QSTR(ZY_QSTR_max32690),
        zy_obj_new_str(release, sizeof(release) - 1),
        zy_obj_new_str(version, sizeof(version) - 1),
        ZY_OBJ_NEW_QSTR(ZY_QSTR_APARD32690_space_with_space_max32690),
    };
    return zy_obj_new_attrtuple(os_uname_fields, 5, items);
}
ZY_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

zy_obj_t os_chdir(zy_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

zy_obj_t os_getcwd() {
    return common_hal_os_getcwd();
}
ZY_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

zy_obj_t os_getenv(size_t n_args, const zy_obj_t *args, zy_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_key, ZY_ARG_OBJ | ZY_ARG_REQUIRED, {.u_rom_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_default, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, vals);
    const char *key =
        zy_obj_str_get_str(zy_arg_validate_type_string(vals[ARG_key].u_obj, ZY_QSTR_key));
    return common_hal_os_getenv(key, vals[ARG_default].u_obj);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 0, os_getenv);

zy_obj_t os_listdir(size_t n_args, const zy_obj_t *args) {
    if (n_args == 0) {
        zy_obj_t cwd = common_hal_os_getcwd();
        return common_hal_os_listdir(zy_obj_str_get_str(cwd));
    }
    return common_hal_os_listdir(path_arg(args[0]));
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

zy_obj_t os_mkdir(zy_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

zy_obj_t os_remove(zy_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

zy_obj_t os_rename(zy_obj_t old_path, zy_obj_t new_path) {
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

zy_obj_t os_rmdir(zy_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

zy_obj_t os_stat(zy_obj_t path) {
    return common_hal_os_stat(path_arg(path));
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

zy_obj_t os_statvfs(zy_obj_t path) {
    return common_hal_os_statvfs(path_arg(path));
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

zy_obj_t os_utime(zy_obj_t path, zy_obj_t times) {
    common_hal_os_utime(path_arg(path), times);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

zy_obj_t os_sync() {
    common_hal_os_sync();
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

zy_obj_t os_urandom(zy_obj_t size_in) {
    zy_int_t size = zy_arg_validate_int_min(zy_obj_get_int(size_in), 0, ZY_QSTR_size);
    zy_obj_t result = zy_obj_new_bytes_of_zeros((size_t)size);
    zy_obj_str_t *bytes = ZY_OBJ_TO_PTR<zy_obj_str_t>(result);
    if (!common_hal_os_urandom(const_cast<uint8_t *>(bytes->data), (uint32_t)size)) {
        zy_raise_NotImplementedError(ZY_MSG(os_no_random_source));
    }
    return result;
}
ZY_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

const zy_rom_map_elem_t os_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_os)},
    {ZY_ROM_QSTR(ZY_QSTR_uname), ZY_ROM_PTR(&os_uname_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_chdir), ZY_ROM_PTR(&os_chdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getcwd), ZY_ROM_PTR(&os_getcwd_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getenv), ZY_ROM_PTR(&os_getenv_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_listdir), ZY_ROM_PTR(&os_listdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mkdir), ZY_ROM_PTR(&os_mkdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remove), ZY_ROM_PTR(&os_remove_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rename), ZY_ROM_PTR(&os_rename_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rmdir), ZY_ROM_PTR(&os_rmdir_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_stat), ZY_ROM_PTR(&os_stat_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_statvfs), ZY_ROM_PTR(&os_statvfs_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unlink), ZY_ROM_PTR(&os_remove_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_utime), ZY_ROM_PTR(&os_utime_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sync), ZY_ROM_PTR(&os_sync_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_urandom), ZY_ROM_PTR(&os_urandom_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sep), ZY_ROM_QSTR(ZY_QSTR__slash_)},
};
ZY_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

} // namespace

const zy_obj_module_t os_module = {{&zy_type_module},
                                   const_cast<zy_obj_dict_t *>(&os_module_globals)};
