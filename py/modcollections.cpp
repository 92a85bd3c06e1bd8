// The collections module: deque, namedtuple and OrderedDict.

#include "py/compile.h"
#include "py/objseq.h"
#include "py/runtime.h"

// Binds the module's public names to a function and types defined elsewhere, through a constant
// table wrapped in a constant dict that the module record uses as its globals.
static const zy_rom_map_elem_t collections_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_collections)},
    {ZY_ROM_QSTR(ZY_QSTR_deque), ZY_ROM_PTR(&zy_type_deque)},
    {ZY_ROM_QSTR(ZY_QSTR_namedtuple), ZY_ROM_PTR(&zy_namedtuple_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_OrderedDict), ZY_ROM_PTR(&zy_type_ordereddict)},
};
static ZY_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

// The cast only drops const to fit the field's type.
const zy_obj_module_t zy_module_collections = {
    {&zy_type_module}, const_cast<zy_obj_dict_t *>(&collections_module_globals)};
