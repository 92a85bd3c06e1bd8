// The two tables of built-in modules, fetching a module from them, and the small built-in
// modules `gc`, `errno`, `__future__` and `__main__`.

#include "py/compile.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/objarray.h"
#include "py/objseq.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// Defines the objects that make some built-in modules importable, and the lookup that fetches a
// built-in module by name. Each module defined here is a constant record pointing at a dictionary
// of names, and the lookup tables point at those records. zy_module_get_builtin searches one table
// per call: the importer asks for the first before it looks at sys.path and for the extensible one
// after the path search has failed. One list of errno codes feeds both the errorcode dictionary
// and the module constants, and the two functions that turn an error number into text read that
// dictionary.
const zy_obj_module_t zy_module_builtins = {
    {&zy_type_module}, const_cast<zy_obj_dict_t *>(&zy_module_builtins_globals)};

// __main__ is the module around the state record's main dictionary.
static const zy_obj_module_t zy_module___main__ = {{&zy_type_module}, &zy_state_ctx.vm.dict_main};

// ---- __future__ (its features are always on) ----

static const zy_rom_map_elem_t future_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR___future__)},
    {ZY_ROM_QSTR(ZY_QSTR_annotations), ZY_ROM_PTR(zy_const_true)},
};
ZY_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);
static const zy_obj_module_t zy_module___future__ = {
    {&zy_type_module}, const_cast<zy_obj_dict_t *>(&future_module_globals)};

// ---- gc ----

static zy_obj_t gc_collect_fn() {
    gc_collect();
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

static zy_obj_t gc_disable_fn() {
    // Clears one flag in the shared memory state, which enable() sets and isenabled() reads.
    // collect() calls gc_collect directly and does not test the flag itself.
    ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fn);

static zy_obj_t gc_enable_fn() {
    ZY_STATE_MEM(gc_auto_collect_enabled) = 1;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fn);

static zy_obj_t gc_isenabled_fn() {
    return zy_obj_new_bool(ZY_STATE_MEM(gc_auto_collect_enabled) != 0);
}
ZY_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fn);

static zy_obj_t gc_mem_free_fn() {
    gc_info_t info;
    gc_info(&info);
    // Adds info.max_new_split to the free count, so the result can be larger than info.free by
    // itself.
    return zy_obj_new_int_from_uint(info.free + info.max_new_split);
}
ZY_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fn);

static zy_obj_t gc_mem_alloc_fn() {
    gc_info_t info;
    gc_info(&info);
    return zy_obj_new_int_from_uint(info.used);
}
ZY_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fn);

static const zy_rom_map_elem_t gc_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_gc)},
    {ZY_ROM_QSTR(ZY_QSTR_collect), ZY_ROM_PTR(&gc_collect_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_disable), ZY_ROM_PTR(&gc_disable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_enable), ZY_ROM_PTR(&gc_enable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isenabled), ZY_ROM_PTR(&gc_isenabled_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mem_free), ZY_ROM_PTR(&gc_mem_free_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_mem_alloc), ZY_ROM_PTR(&gc_mem_alloc_obj)},
};
ZY_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);
static const zy_obj_module_t zy_module_gc = {{&zy_type_module},
                                             const_cast<zy_obj_dict_t *>(&gc_module_globals)};

// ---- errno ----

// The codes in the module's order; errorcode and the constants are built from this one list.
// Their names are pasted together, so they are listed for the interned-string generator:
// ZY_QSTR_EPERM ZY_QSTR_ENOENT ZY_QSTR_EIO ZY_QSTR_EBADF ZY_QSTR_EAGAIN ZY_QSTR_ENOMEM
// ZY_QSTR_EACCES ZY_QSTR_EBUSY ZY_QSTR_EEXIST ZY_QSTR_ENODEV ZY_QSTR_EISDIR ZY_QSTR_EINVAL
// ZY_QSTR_ENOSPC ZY_QSTR_EROFS ZY_QSTR_EOPNOTSUPP ZY_QSTR_EADDRINUSE ZY_QSTR_ECONNABORTED
// ZY_QSTR_ECONNRESET ZY_QSTR_ENOBUFS ZY_QSTR_ENOTCONN ZY_QSTR_ETIMEDOUT ZY_QSTR_ECONNREFUSED
// ZY_QSTR_EHOSTUNREACH ZY_QSTR_EALREADY ZY_QSTR_EINPROGRESS
#define ZY_ERRNO_CODES(X)                                                                          \
    X(EPERM)                                                                                       \
    X(ENOENT)                                                                                      \
    X(EIO)                                                                                         \
    X(EBADF)                                                                                       \
    X(EAGAIN)                                                                                      \
    X(ENOMEM) X(EACCES) X(EBUSY) X(EEXIST) X(ENODEV) X(EISDIR) X(EINVAL) X(ENOSPC) X(EROFS)        \
        X(EOPNOTSUPP) X(EADDRINUSE) X(ECONNABORTED) X(ECONNRESET) X(ENOBUFS) X(ENOTCONN)           \
            X(ETIMEDOUT) X(ECONNREFUSED) X(EHOSTUNREACH) X(EALREADY) X(EINPROGRESS)

#define ZY_ERRNO_CODE_ENTRY(name) {ZY_ROM_INT(ZY_##name), ZY_ROM_QSTR(ZY_QSTR_##name)},
static const zy_rom_map_elem_t errorcode_table[] = {ZY_ERRNO_CODES(ZY_ERRNO_CODE_ENTRY)};
#undef ZY_ERRNO_CODE_ENTRY
static_assert(ZY_ARRAY_SIZE(errorcode_table) == 25);

// A constant ordered map whose keys are ints (so not all qstrs).
const zy_obj_dict_t zy_errorcode_dict = {{&zy_type_dict},
                                         {0, 1, 1, ZY_ARRAY_SIZE(errorcode_table),
                                          ZY_ARRAY_SIZE(errorcode_table),
                                          const_cast<zy_map_elem_t *>(errorcode_table)}};

#define ZY_ERRNO_CONST_ENTRY(name) {ZY_ROM_QSTR(ZY_QSTR_##name), ZY_ROM_INT(ZY_##name)},
static const zy_rom_map_elem_t errno_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_errno)},
    {ZY_ROM_QSTR(ZY_QSTR_errorcode), ZY_ROM_PTR(&zy_errorcode_dict)},
    ZY_ERRNO_CODES(ZY_ERRNO_CONST_ENTRY)};
#undef ZY_ERRNO_CONST_ENTRY
// Besides the constants, the module shares zy_errorcode_dict itself, so Python code and
// zy_errno_to_str read the same entries.
ZY_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);
const zy_obj_module_t zy_module_errno = {{&zy_type_module},
                                         const_cast<zy_obj_dict_t *>(&errno_module_globals)};

// Looks the number up in the errorcode dictionary and gives the symbolic name, or ZY_QSTRnull for
// a number that is not listed. ZY_EIO gives the name EIO.
qstr zy_errno_to_str(zy_obj_t errno_val) {
    zy_map_elem_t *elem =
        zy_map_lookup(const_cast<zy_map_t *>(&zy_errorcode_dict.map), errno_val, ZY_MAP_LOOKUP);
    if (elem == nullptr) {
        return ZY_QSTRnull;
    }
    return ZY_OBJ_QSTR_VALUE(elem->value);
}

// Produces text for an error number in two steps: a translated sentence for the codes in the
// switch, else the symbolic name from the errorcode dictionary. The result may depend on buf or be
// an interned string, so keep buf alive while using it and do not assume that buf was filled. Null
// means that there is no text.
const char *zy_common_errno_to_str(zy_obj_t errno_val, char *buf, size_t len) {
    // The switch needs a plain integer value, so any other object ends here with null.
    if (!zy_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    const compressed_string *msg = nullptr;
    switch (ZY_OBJ_SMALL_INT_VALUE(errno_val)) {
    case ZY_EPERM:
        msg = ZY_MSG(errno_EPERM);
        break;
    case ZY_ENOENT:
        msg = ZY_MSG(errno_ENOENT);
        break;
    case ZY_EIO:
        msg = ZY_MSG(errno_EIO);
        break;
    case ZY_EACCES:
        msg = ZY_MSG(errno_EACCES);
        break;
    case ZY_EEXIST:
        msg = ZY_MSG(errno_EEXIST);
        break;
    case ZY_ENODEV:
        msg = ZY_MSG(errno_ENODEV);
        break;
    case ZY_EINVAL:
        msg = ZY_MSG(errno_EINVAL);
        break;
    case ZY_ENOSPC:
        msg = ZY_MSG(errno_ENOSPC);
        break;
    case ZY_EROFS:
        msg = ZY_MSG(errno_EROFS);
        break;
    // ENOMEM, for example, has no sentence here but is in the dictionary, so the caller gets
    // "ENOMEM".
    default:
        break;
    }
    // A sentence that does not fit in len bytes is not cut short; the shorter symbolic name is
    // used instead, which needs no buffer.
    if (msg != nullptr && decompress_length(msg) <= len) {
        return decompress(msg, buf);
    }
    qstr name = zy_errno_to_str(errno_val);
    if (name == ZY_QSTRnull || *qstr_str(name) == '\0') {
        return nullptr;
    }
    return qstr_str(name);
}

// ---- the built-in module tables ----

// Hardware modules (shared-bindings).
extern const zy_obj_module_t bitbangio_module;
extern const zy_obj_module_t board_module;
extern const zy_obj_module_t busio_module;
extern const zy_obj_module_t digitalio_module;
extern const zy_obj_module_t microcontroller_module;
extern const zy_obj_module_t os_module;
extern const zy_obj_module_t storage_module;
extern const zy_obj_module_t supervisor_module;
extern const zy_obj_module_t usb_cdc_module;
extern const zy_obj_module_t usb_hid_module;
extern const zy_obj_module_t usb_midi_module;
// Library modules.
extern const zy_obj_module_t zy_module_re;
extern const zy_obj_module_t rtc_module;
extern const zy_obj_module_t time_module;
extern const zy_obj_module_t math_module;
extern const zy_obj_module_t random_module;
extern const zy_obj_module_t rainbowio_module;
extern const zy_obj_module_t warnings_module;
extern const zy_obj_module_t atexit_module;
extern const zy_obj_module_t getpass_module;
extern const zy_obj_module_t locale_module;
extern const zy_obj_module_t codeop_module;
extern const zy_obj_module_t zy_module_zylo;
extern const zy_obj_module_t zy_module_asyncio;
extern const zy_obj_module_t zy_module_select;

// Library modules for data formats (extmod, shared-bindings).
extern const zy_obj_module_t zy_module_binascii;
extern const zy_obj_module_t zy_module_json;
extern const zy_obj_module_t zy_module_zlib;
extern const zy_obj_module_t msgpack_module;
extern const zy_obj_module_t aesio_module;
extern const zy_obj_module_t onewireio_module;
extern const zy_obj_module_t touchio_module;

// Modules that always win over files of the same name. Keep the entries sorted as they are
// listed here so that help("modules") stays in a stable order.
static const zy_rom_map_elem_t builtin_modules_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___future__), ZY_ROM_PTR(&zy_module___future__)},
    {ZY_ROM_QSTR(ZY_QSTR___main__), ZY_ROM_PTR(&zy_module___main__)},
    {ZY_ROM_QSTR(ZY_QSTR_aesio), ZY_ROM_PTR(&aesio_module)},
    {ZY_ROM_QSTR(ZY_QSTR__asyncio), ZY_ROM_PTR(&zy_module_asyncio)},
    {ZY_ROM_QSTR(ZY_QSTR_atexit), ZY_ROM_PTR(&atexit_module)},
    {ZY_ROM_QSTR(ZY_QSTR_bitbangio), ZY_ROM_PTR(&bitbangio_module)},
    {ZY_ROM_QSTR(ZY_QSTR_board), ZY_ROM_PTR(&board_module)},
    {ZY_ROM_QSTR(ZY_QSTR_builtins), ZY_ROM_PTR(&zy_module_builtins)},
    {ZY_ROM_QSTR(ZY_QSTR_busio), ZY_ROM_PTR(&busio_module)},
    {ZY_ROM_QSTR(ZY_QSTR_codeop), ZY_ROM_PTR(&codeop_module)},
    {ZY_ROM_QSTR(ZY_QSTR_digitalio), ZY_ROM_PTR(&digitalio_module)},
    {ZY_ROM_QSTR(ZY_QSTR_gc), ZY_ROM_PTR(&zy_module_gc)},
    {ZY_ROM_QSTR(ZY_QSTR_getpass), ZY_ROM_PTR(&getpass_module)},
    {ZY_ROM_QSTR(ZY_QSTR_locale), ZY_ROM_PTR(&locale_module)},
    {ZY_ROM_QSTR(ZY_QSTR_math), ZY_ROM_PTR(&math_module)},
    {ZY_ROM_QSTR(ZY_QSTR_microcontroller), ZY_ROM_PTR(&microcontroller_module)},
    {ZY_ROM_QSTR(ZY_QSTR_msgpack), ZY_ROM_PTR(&msgpack_module)},
    {ZY_ROM_QSTR(ZY_QSTR_onewireio), ZY_ROM_PTR(&onewireio_module)},
    {ZY_ROM_QSTR(ZY_QSTR_os), ZY_ROM_PTR(&os_module)},
    {ZY_ROM_QSTR(ZY_QSTR_rainbowio), ZY_ROM_PTR(&rainbowio_module)},
    {ZY_ROM_QSTR(ZY_QSTR_random), ZY_ROM_PTR(&random_module)},
    {ZY_ROM_QSTR(ZY_QSTR_rtc), ZY_ROM_PTR(&rtc_module)},
    {ZY_ROM_QSTR(ZY_QSTR_storage), ZY_ROM_PTR(&storage_module)},
    {ZY_ROM_QSTR(ZY_QSTR_struct), ZY_ROM_PTR(&zy_module_struct)},
    {ZY_ROM_QSTR(ZY_QSTR_supervisor), ZY_ROM_PTR(&supervisor_module)},
    {ZY_ROM_QSTR(ZY_QSTR_sys), ZY_ROM_PTR(&zy_module_sys)},
    {ZY_ROM_QSTR(ZY_QSTR_time), ZY_ROM_PTR(&time_module)},
    {ZY_ROM_QSTR(ZY_QSTR_touchio), ZY_ROM_PTR(&touchio_module)},
    {ZY_ROM_QSTR(ZY_QSTR_traceback), ZY_ROM_PTR(&zy_module_traceback)},
    {ZY_ROM_QSTR(ZY_QSTR_usb_cdc), ZY_ROM_PTR(&usb_cdc_module)},
    {ZY_ROM_QSTR(ZY_QSTR_usb_hid), ZY_ROM_PTR(&usb_hid_module)},
    {ZY_ROM_QSTR(ZY_QSTR_usb_midi), ZY_ROM_PTR(&usb_midi_module)},
    {ZY_ROM_QSTR(ZY_QSTR_warnings), ZY_ROM_PTR(&warnings_module)},
    {ZY_ROM_QSTR(ZY_QSTR_zlib), ZY_ROM_PTR(&zy_module_zlib)},
    {ZY_ROM_QSTR(ZY_QSTR_zylo), ZY_ROM_PTR(&zy_module_zylo)},
};
ZY_DEFINE_CONST_MAP(zy_builtin_module_map, builtin_modules_table);

// Modules that a file of the same name on sys.path replaces.
static const zy_rom_map_elem_t builtin_extensible_modules_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_array), ZY_ROM_PTR(&zy_module_array)},
    {ZY_ROM_QSTR(ZY_QSTR_binascii), ZY_ROM_PTR(&zy_module_binascii)},
    {ZY_ROM_QSTR(ZY_QSTR_collections), ZY_ROM_PTR(&zy_module_collections)},
    {ZY_ROM_QSTR(ZY_QSTR_errno), ZY_ROM_PTR(&zy_module_errno)},
    {ZY_ROM_QSTR(ZY_QSTR_io), ZY_ROM_PTR(&zy_module_io)},
    {ZY_ROM_QSTR(ZY_QSTR_json), ZY_ROM_PTR(&zy_module_json)},
    {ZY_ROM_QSTR(ZY_QSTR_re), ZY_ROM_PTR(&zy_module_re)},
    {ZY_ROM_QSTR(ZY_QSTR_select), ZY_ROM_PTR(&zy_module_select)},
};
ZY_DEFINE_CONST_MAP(zy_builtin_extensible_module_map, builtin_extensible_modules_table);

// Writes the names of the first table, then those of the extensible one, and returns how many were
// written. Output stops at max: with 7 and 4 entries and a max of 9, the caller gets the 7 and the
// first 2 of the others. The usys alias is in neither table and so is not listed.
size_t zy_builtin_module_names(qstr *out, size_t max) {
    size_t n = 0;
    for (size_t i = 0; i < ZY_ARRAY_SIZE(builtin_modules_table) && n < max; i++) {
        out[n++] = ZY_OBJ_QSTR_VALUE(builtin_modules_table[i].key);
    }
    for (size_t i = 0; i < ZY_ARRAY_SIZE(builtin_extensible_modules_table) && n < max; i++) {
        out[n++] = ZY_OBJ_QSTR_VALUE(builtin_extensible_modules_table[i].key);
    }
    return n;
}

// Returns the module from the chosen table, or ZY_OBJ_NULL when it is not there, which lets the
// importer go on searching instead of raising.
zy_obj_t zy_module_get_builtin(qstr module_name, bool extensible) {
    const zy_map_t *table = extensible ? &zy_builtin_extensible_module_map : &zy_builtin_module_map;
    zy_map_elem_t *elem =
        zy_map_lookup(const_cast<zy_map_t *>(table), ZY_OBJ_NEW_QSTR(module_name), ZY_MAP_LOOKUP);
    if (elem == nullptr) {
        // usys is an alias answered in code for the first table only. It returns the same sys
        // object and skips the __init__ step below.
        if (!extensible && module_name == ZY_QSTR_usys) {
            return ZY_OBJ_FROM_PTR(&zy_module_sys);
        }
        return ZY_OBJ_NULL;
    }
    // A module may want to set itself up each time it is imported.
    zy_obj_module_t *module = ZY_OBJ_TO_PTR<zy_obj_module_t>(elem->value);
    zy_map_elem_t *init =
        zy_map_lookup(&module->globals->map, ZY_OBJ_NEW_QSTR(ZY_QSTR___init__), ZY_MAP_LOOKUP);
    if (init != nullptr) {
        // Runs on every successful lookup, not just the first, so a module's __init__ must stand
        // being called again. An exception it raises leaves this function and the import fails.
        zy_call_function_0(init->value);
    }
    return elem->value;
}
