// The `locale` module: the language of the build's message catalogue, always with UTF-8.

#include <cstring>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t locale_getlocale() {
    const compressed_string *tag = ZY_MSG(language_tag);
    char buf[16];
    zy_obj_t items[2];
    items[0] = zy_const_none;
    if (decompress_length(tag) <= sizeof(buf)) {
        decompress(tag, buf);
        items[0] = zy_obj_new_str(buf, strlen(buf));
    }
    items[1] = ZY_OBJ_NEW_QSTR(ZY_QSTR_utf_hyphen_8);
    return zy_obj_new_tuple(2, items);
}
static ZY_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

static const zy_rom_map_elem_t locale_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_locale)},
    {ZY_ROM_QSTR(ZY_QSTR_getlocale), ZY_ROM_PTR(&locale_getlocale_obj)},
};
ZY_DEFINE_CONST_DICT(locale_module_globals, locale_module_globals_table);
extern const zy_obj_module_t locale_module;
const zy_obj_module_t locale_module = {{&zy_type_module},
                                       const_cast<zy_obj_dict_t *>(&locale_module_globals)};
