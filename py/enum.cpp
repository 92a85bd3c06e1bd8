// Enumerations: member lookup by value, member validation and printing. See py/enum.h.

#include "py/enum.h"

#include "py/mpprint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

zy_obj_t zr_enum_find(const zy_obj_type_t *type, int value) {
    if (!ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return zy_const_none;
    }
    const zy_map_t *map = &ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!zy_map_slot_is_filled(map, i)) {
            continue;
        }
        zy_obj_t member = map->table[i].value;
        // The dictionary may also hold methods; only the type's own members count.
        if (zy_obj_is_exact_type(member, type) &&
            ZY_OBJ_TO_PTR<const zr_enum_obj_t>(member)->value == value) {
            return member;
        }
    }
    return zy_const_none;
}

int zr_enum_value(const zy_obj_type_t *type, zy_obj_t obj, qstr arg_name) {
    zy_arg_validate_type(obj, type, arg_name);
    return ZY_OBJ_TO_PTR<const zr_enum_obj_t>(obj)->value;
}

void zr_enum_obj_print_helper(uint16_t module, const zy_print_t *print, zy_obj_t self,
                              zy_print_kind_t kind) {
    (void)kind;
    const zr_enum_obj_t *member = ZY_OBJ_TO_PTR<const zr_enum_obj_t>(self);
    zy_printf(print, "%q.%q.%q", (qstr)module, (qstr)member->base.type->name,
              (qstr)(uint16_t)member->name);
}
