// The `time` module.

#include "shared-bindings/time/__init__.h"

#include "py/mpprint.h"
#include "py/objint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "shared-bindings/rtc/RTC.h"
#include "supervisor/shared/translate/translate.h"

// ---- struct_time: a named tuple of nine fields ----

static const qstr struct_time_fields[9] = {
    ZY_QSTR_tm_year, ZY_QSTR_tm_mon,  ZY_QSTR_tm_mday, ZY_QSTR_tm_hour,  ZY_QSTR_tm_min,
    ZY_QSTR_tm_sec,  ZY_QSTR_tm_wday, ZY_QSTR_tm_yday, ZY_QSTR_tm_isdst,
};

static void struct_time_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "%q", (qstr)ZY_QSTR_struct_time);
    zy_obj_attrtuple_print_helper(print, struct_time_fields,
                                  ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self_in));
}

static void struct_time_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // the fields cannot be changed
    }
    for (size_t i = 0; i < 9; i++) {
        if (struct_time_fields[i] == attr) {
            dest[0] = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self_in)->items[i];
            return;
        }
    }
}

// A struct_time holding a copy of the nine items.
static zy_obj_t struct_time_new(const zy_obj_t *items) {
    zy_obj_t o = zy_obj_new_tuple(9, items);
    ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o)->base.type = &struct_time_type;
    return o;
}

static zy_obj_t struct_time_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                     const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    size_t len;
    zy_obj_t *items;
    // Any other iterable is first made a tuple, whose items are copied through a pointer into
    // it while the struct_time is allocated: the collector does not take that pointer for a
    // reference, so the tuple stays in this frame.
    volatile zy_obj_t seq = args[0];
    if (!zy_obj_is_type(seq, &zy_type_tuple) && !zy_obj_is_type(seq, &zy_type_list)) {
        seq = zy_obj_tuple_make_new(&zy_type_tuple, 1, 0, args);
    }
    zy_obj_get_array(seq, &len, &items);
    if (len != 9) {
        zy_raise_ValueError(ZY_MSG(time_struct_time_needs_9));
    }
    return struct_time_new(items);
}

ZY_DEFINE_CONST_OBJ_TYPE(struct_time_type, ZY_QSTR_struct_time, ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, struct_time_make_new, print, struct_time_print, unary_op,
                         zy_obj_tuple_unary_op, binary_op, zy_obj_tuple_binary_op, attr,
                         struct_time_attr, subscr, zy_obj_tuple_subscr, getiter,
                         zy_obj_tuple_getiter, parent, &zy_type_tuple);

// Items of a tuple or struct_time that must have exactly 9 of them.
static zy_obj_t *time_tuple_items(zy_obj_t t) {
    if (!zy_obj_is_type(t, &zy_type_tuple) && !zy_obj_is_type(t, &struct_time_type)) {
        zy_raise_TypeError(ZY_MSG(time_tuple_required));
    }
    size_t len;
    zy_obj_t *items;
    zy_obj_get_array(t, &len, &items);
    if (len != 9) {
        zy_raise_TypeError_varg(ZY_MSG(requested_length_d_but_d), 9, (int)len);
    }
    return items;
}

void struct_time_to_tm(zy_obj_t t, timeutils_struct_time_t *tm) {
    zy_obj_t *items = time_tuple_items(t);
    tm->tm_year = (uint16_t)zy_obj_get_int(items[0]);
    // The month indexes the calendar's tables.
    tm->tm_mon =
        (uint8_t)zy_arg_validate_int_range(zy_obj_get_int(items[1]), 1, 12, ZY_QSTR_tm_mon);
    tm->tm_mday = (uint8_t)zy_obj_get_int(items[2]);
    tm->tm_hour = (uint8_t)zy_obj_get_int(items[3]);
    tm->tm_min = (uint8_t)zy_obj_get_int(items[4]);
    tm->tm_sec = (uint8_t)zy_obj_get_int(items[5]);
    tm->tm_wday = (uint8_t)zy_obj_get_int(items[6]);
    tm->tm_yday = (uint16_t)zy_obj_get_int(items[7]);
}

zy_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    timeutils_struct_time_t check;
    timeutils_seconds_since_1970_to_struct_time(
        timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min,
                                     tm->tm_sec),
        &check);
    zy_obj_t items[9] = {
        ZY_OBJ_NEW_SMALL_INT(tm->tm_year),
        ZY_OBJ_NEW_SMALL_INT(tm->tm_mon),
        ZY_OBJ_NEW_SMALL_INT(tm->tm_mday),
        ZY_OBJ_NEW_SMALL_INT(tm->tm_hour),
        ZY_OBJ_NEW_SMALL_INT(tm->tm_min),
        ZY_OBJ_NEW_SMALL_INT(tm->tm_sec),
        ZY_OBJ_NEW_SMALL_INT(check.tm_wday),
        ZY_OBJ_NEW_SMALL_INT(check.tm_yday),
        ZY_OBJ_NEW_SMALL_INT(-1),
    };
    return struct_time_new(items);
}

// ---- the clock ----

static zy_obj_t time_monotonic() {
    zy_float_t ms = (zy_float_t)common_hal_time_monotonic_ms();
    return zy_obj_new_float(ms / 1000.0f);
}
static ZY_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

static zy_obj_t time_monotonic_ns() {
    return zy_obj_new_int_from_ll((long long)common_hal_time_monotonic_ns());
}
static ZY_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static zy_obj_t time_sleep(zy_obj_t seconds_in) {
    zy_float_t ms = zy_obj_get_float(seconds_in) * 1000.0f + 0.5f;
    if (ms != ms) {
        ms = 0; // NaN
    }
    if (ms <= -1.0f) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_ge_d), (qstr)ZY_QSTR_seconds, 0);
    }
    uint32_t whole = ms >= 4294967295.0f ? UINT32_MAX : (uint32_t)ms;
    common_hal_time_delay_ms(whole);
    zy_handle_pending(ZY_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// ---- the calendar ----

// The broken-down time of the time source's datetime attribute.
static void time_source_tm(timeutils_struct_time_t *tm) {
    zy_obj_t source = ZY_STATE_VM(rtc_time_source);
    if (source == ZY_OBJ_NULL) {
        source = ZY_OBJ_FROM_PTR(&rtc_rtc_obj);
    }
    struct_time_to_tm(zy_load_attr(source, ZY_QSTR_datetime), tm);
}

static zy_obj_t time_localtime(size_t n_args, const zy_obj_t *args) {
    timeutils_struct_time_t tm;
    if (n_args == 0 || args[0] == zy_const_none) {
        time_source_tm(&tm);
        return struct_time_from_tm(&tm);
    }
    zy_obj_t secs = args[0];
    if (zy_obj_is_float(secs)) {
        secs = zy_obj_new_int_from_float(zy_obj_float_get(secs));
    }
    zy_obj_t limit = ZY_OBJ_NEW_SMALL_INT((zy_int_t)TIMEUTILS_SECONDS_1970_TO_2000 - 1);
    if (!zy_obj_is_true(zy_binary_op(ZY_BINARY_OP_MORE, secs, limit))) {
        zy_raise_msg(&zy_type_OverflowError, ZY_MSG(time_before_2000));
    }
    uint32_t s = zy_obj_is_small_int(secs) ? (uint32_t)ZY_OBJ_SMALL_INT_VALUE(secs)
                                           : (uint32_t)zy_obj_get_int_truncated(secs);
    timeutils_seconds_since_1970_to_struct_time(s, &tm);
    return struct_time_from_tm(&tm);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

static zy_obj_t time_mktime(zy_obj_t t) {
    zy_obj_t *items = time_tuple_items(t);
    zy_int_t year = zy_obj_get_int(items[0]);
    if (year < 2000) {
        zy_raise_msg_varg(&zy_type_OverflowError, ZY_MSG(q_out_of_range), (qstr)ZY_QSTR_tm_year);
    }
    uint32_t secs =
        timeutils_mktime_1970((uint32_t)year, (int32_t)zy_obj_get_int(items[1]),
                              (int32_t)zy_obj_get_int(items[2]), (int32_t)zy_obj_get_int(items[3]),
                              (int32_t)zy_obj_get_int(items[4]), (int32_t)zy_obj_get_int(items[5]));
    return zy_obj_new_int_from_uint(secs);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static zy_obj_t time_time() {
    timeutils_struct_time_t tm;
    time_source_tm(&tm);
    return zy_obj_new_int_from_uint(timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday,
                                                                 tm.tm_hour, tm.tm_min, tm.tm_sec));
}
static ZY_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

static const zy_rom_map_elem_t time_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_time)},
    {ZY_ROM_QSTR(ZY_QSTR_monotonic), ZY_ROM_PTR(&time_monotonic_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sleep), ZY_ROM_PTR(&time_sleep_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_struct_time), ZY_ROM_PTR(&struct_time_type)},
    {ZY_ROM_QSTR(ZY_QSTR_localtime), ZY_ROM_PTR(&time_localtime_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mktime), ZY_ROM_PTR(&time_mktime_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_time), ZY_ROM_PTR(&time_time_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_monotonic_ns), ZY_ROM_PTR(&time_monotonic_ns_obj)},
};
ZY_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);
const zy_obj_module_t time_module = {{&zy_type_module},
                                     const_cast<zy_obj_dict_t *>(&time_module_globals)};
