// The `rtc` module: the RTC class and the choice of the object time.time() and
// time.localtime() read their datetime from.

#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/rtc/RTC.h"

// Any object with a datetime attribute will do; a new interpreter starts with the RTC again.
static zy_obj_t rtc_set_time_source(zy_obj_t source) {
    ZY_STATE_VM(rtc_time_source) = source;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

static const zy_rom_map_elem_t rtc_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_rtc)},
    {ZY_ROM_QSTR(ZY_QSTR_set_time_source), ZY_ROM_PTR(&rtc_set_time_source_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_RTC), ZY_ROM_PTR(&rtc_rtc_type)},
};
ZY_DEFINE_CONST_DICT(rtc_module_globals, rtc_module_globals_table);
extern const zy_obj_module_t rtc_module;
const zy_obj_module_t rtc_module = {{&zy_type_module},
                                    const_cast<zy_obj_dict_t *>(&rtc_module_globals)};
