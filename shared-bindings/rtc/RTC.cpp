// rtc.RTC: the singleton wall clock with its datetime and calibration properties.

#include "shared-bindings/rtc/RTC.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/time/__init__.h"
#include "supervisor/shared/translate/translate.h"

const rtc_rtc_obj_t rtc_rtc_obj = {{&rtc_rtc_type}};

static zy_obj_t rtc_rtc_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const zy_obj_t *args) {
    (void)type;
    (void)args;
    zy_arg_check_num(n_args, n_kw, 0, 0, false);
    return ZY_OBJ_FROM_PTR(&rtc_rtc_obj);
}

static zy_obj_t rtc_rtc_get_datetime(zy_obj_t self) {
    (void)self;
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return struct_time_from_tm(&tm);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_datetime_obj, rtc_rtc_get_datetime);

static zy_obj_t rtc_rtc_set_datetime(zy_obj_t self, zy_obj_t datetime) {
    (void)self;
    timeutils_struct_time_t tm;
    struct_time_to_tm(datetime, &tm);
    common_hal_rtc_set_time(&tm);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_datetime_obj, rtc_rtc_set_datetime);
ZY_DEFINE_CONST_PROPERTY_GETSET(rtc_rtc_datetime_obj, &rtc_rtc_get_datetime_obj,
                                &rtc_rtc_set_datetime_obj);

static zy_obj_t rtc_rtc_get_calibration(zy_obj_t self) {
    (void)self;
    return ZY_OBJ_NEW_SMALL_INT(common_hal_rtc_get_calibration());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_calibration_obj, rtc_rtc_get_calibration);

static zy_obj_t rtc_rtc_set_calibration(zy_obj_t self, zy_obj_t value) {
    (void)self;
    (void)value;
    zy_raise_NotImplementedError_varg(ZY_MSG(q_not_supported_on_board), (qstr)ZY_QSTR_calibration);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_calibration_obj, rtc_rtc_set_calibration);
ZY_DEFINE_CONST_PROPERTY_GETSET(rtc_rtc_calibration_obj, &rtc_rtc_get_calibration_obj,
                                &rtc_rtc_set_calibration_obj);

static const zy_rom_map_elem_t rtc_rtc_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_datetime), ZY_ROM_PTR(&rtc_rtc_datetime_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_calibration), ZY_ROM_PTR(&rtc_rtc_calibration_obj)},
};
ZY_DEFINE_CONST_DICT(rtc_rtc_locals_dict, rtc_rtc_locals_table);
ZY_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, ZY_QSTR_RTC, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         rtc_rtc_make_new, locals_dict, &rtc_rtc_locals_dict);
