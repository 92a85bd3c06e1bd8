// The `board` module object over the board's pin table, and pin-name lookup in that table.

#include "shared-bindings/board/__init__.h"

#include "py/objmodule.h"

const zy_obj_module_t board_module = {{&zy_type_module},
                                      const_cast<zy_obj_dict_t *>(&board_module_globals)};

qstr board_pin_name(const mcu_pin_obj_t *pin) {
    const zy_map_t *map = &board_module_globals.map;
    zy_obj_t want = ZY_OBJ_FROM_PTR(pin);
    for (size_t i = 0; i < map->used; i++) {
        if (map->table[i].value == want) {
            return ZY_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return ZY_QSTRnull;
}
