// The sys module: a constant table, plus argv and path, which live in the state record because
// they are made afresh for every run.

#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objseq.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/zystate.h"

// Constant tuples with their items in place (the layout of a tuple record).
template <size_t N> struct sys_const_tuple_t {
    zy_obj_base_t base;
    size_t len;
    zy_obj_t items[N];
};
// An attribute tuple: the items, then the pointer to the field names.
template <size_t N> struct sys_const_attrtuple_t {
    zy_obj_base_t base;
    size_t len;
    zy_obj_t items[N];
    const qstr *fields;
};

static const sys_const_tuple_t<3> sys_version_info_obj = {
    {&zy_type_tuple}, 3, {ZY_ROM_INT(3), ZY_ROM_INT(4), ZY_ROM_INT(0)}};

static const sys_const_tuple_t<4> sys_impl_version_obj = {
    {&zy_type_tuple}, 4, {ZY_ROM_INT(0), ZY_ROM_INT(1), ZY_ROM_INT(0), ZY_ROM_QSTR(ZY_QSTR_)}};

static const qstr sys_impl_fields[] = {ZY_QSTR_name, ZY_QSTR_version, ZY_QSTR__machine,
                                       ZY_QSTR__zyc, ZY_QSTR__build};
static const sys_const_attrtuple_t<5> sys_implementation_obj = {
    {&zy_type_attrtuple},
    5,
    {ZY_ROM_QSTR(ZY_QSTR_zarnic), ZY_ROM_PTR(&sys_impl_version_obj),
     ZY_ROM_QSTR(ZY_QSTR_APARD32690_space_with_space_max32690),
     ZY_ROM_INT(ZYC_VERSION | (ZYC_SUB_VERSION << 8)), ZY_ROM_QSTR(ZY_QSTR_apard32690)},
    sys_impl_fields};
static_assert((ZYC_VERSION | (ZYC_SUB_VERSION << 8)) == 774);

static zy_obj_t sys_exit_fn(size_t n_args, const zy_obj_t *args) {
    nlr_raise(zy_obj_new_exception_args(&zy_type_SystemExit, n_args, args));
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit_fn);

// argv is answered by zy_module_sys_attr: the list is made at each interpreter start.
static const zy_rom_map_elem_t sys_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_sys)},
    {ZY_ROM_QSTR(ZY_QSTR_version),
     ZY_ROM_QSTR(
         ZY_QSTR_3_dot_4_dot_0_semicolon__space_Zarnic_space_0_dot_1_dot_0_space__paren_open_Zylo_space_core_paren_close__semicolon__space_APARD32690_space_with_space_max32690)},
    {ZY_ROM_QSTR(ZY_QSTR_version_info), ZY_ROM_PTR(&sys_version_info_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_implementation), ZY_ROM_PTR(&sys_implementation_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_byteorder), ZY_ROM_QSTR(ZY_QSTR_little)},
    {ZY_ROM_QSTR(ZY_QSTR_maxsize), ZY_ROM_PTR(&zy_sys_maxsize_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_exit), ZY_ROM_PTR(&sys_exit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_stdin), ZY_ROM_PTR(&zy_sys_stdin_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_stdout), ZY_ROM_PTR(&zy_sys_stdout_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_stderr), ZY_ROM_PTR(&zy_sys_stderr_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_modules), ZY_ROM_PTR(&zy_state_ctx.vm.zy_loaded_modules_dict)},
};
ZY_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

const zy_obj_module_t zy_module_sys = {{&zy_type_module},
                                       const_cast<zy_obj_dict_t *>(&sys_module_globals)};

// Names held outside the constant table; zero-terminated, parallel to the state's sys_mutable.
static const uint16_t sys_mutable_keys[] = {ZY_QSTR_path, ZY_QSTRnull};

void zy_module_sys_attr(qstr attr, zy_obj_t *dest) {
    if (attr == ZY_QSTR_argv && dest[0] == ZY_OBJ_NULL) {
        dest[0] = ZY_STATE_VM(zy_sys_argv_obj);
        return;
    }
    zy_module_generic_attr(attr, dest, sys_mutable_keys, ZY_STATE_VM(sys_mutable));
}
