#pragma once
// Enumerations: named constants of hardware modules (microcontroller.ResetReason,
// digitalio.Pull, ...), each a constant member object of its enumeration type.
//
// Design note. A member is a constant zr_enum_obj_t {type, value, name}; the members of a type
// are the values of that type's locals dictionary, in table order, so looking a value up
// (zr_enum_find) walks that table and needs no other list. Members are compared by identity;
// the type prints them as "module.Type.NAME" through zr_enum_obj_print_helper. A type is
// defined with three macros:
//
//   ZR_ENUM_MEMBER(mod_reset_reason_POWER_ON, mod_reset_reason_type, 0, ZY_QSTR_POWER_ON);
//   static const zy_rom_map_elem_t mod_reset_reason_locals_table[] = {
//       ZR_ENUM_MAP_ENTRY(ZY_QSTR_POWER_ON, mod_reset_reason_POWER_ON), ...};
//   ZY_DEFINE_CONST_DICT(mod_reset_reason_locals_dict, mod_reset_reason_locals_table);
//   ZR_ENUM_PRINT_FUN(mod_reset_reason_print, ZY_QSTR_microcontroller);
//   ZR_DEFINE_ENUM_TYPE(mod_reset_reason_type, ZY_QSTR_ResetReason, mod_reset_reason_print,
//                       mod_reset_reason_locals_dict);

#include "py/obj.h"

struct zy_print_t;

struct zr_enum_obj_t {
    zy_obj_base_t base;
    int16_t value;
    int16_t name; // qstr of the member's name
};

// The first member of type (in its locals dictionary's order) whose value is value, or None.
// Cannot raise.
zy_obj_t zr_enum_find(const zy_obj_type_t *type, int value);

// The value of obj, which must be a member of type; otherwise TypeError naming arg_name, type
// and obj's type.
int zr_enum_value(const zy_obj_type_t *type, zy_obj_t obj, qstr arg_name);

// Prints a member as "module.Type.NAME" (for every print kind).
void zr_enum_obj_print_helper(uint16_t module, const zy_print_t *print, zy_obj_t self,
                              zy_print_kind_t kind);

// A constant member object called c_name.
#define ZR_ENUM_MEMBER(c_name, enum_type, val, name_qstr)                                          \
    const zr_enum_obj_t c_name = {{&enum_type}, (int16_t)(val), (int16_t)(name_qstr)}

// A locals-dictionary entry for a member.
#define ZR_ENUM_MAP_ENTRY(name_qstr, c_name)                                                       \
    { ZY_ROM_QSTR(name_qstr), ZY_ROM_PTR(&c_name) }

// The print slot of an enumeration type whose module is module_qstr.
#define ZR_ENUM_PRINT_FUN(fun_name, module_qstr)                                                   \
    static void fun_name(const zy_print_t *print, zy_obj_t self, zy_print_kind_t kind) {           \
        zr_enum_obj_print_helper(module_qstr, print, self, kind);                                  \
    }

// The enumeration type itself: not constructible, members in its locals dictionary.
#define ZR_DEFINE_ENUM_TYPE(type_name, name_qstr, print_fun, members_dict)                         \
    ZY_DEFINE_CONST_OBJ_TYPE(type_name, name_qstr, ZY_TYPE_FLAG_NONE, print, print_fun,            \
                             locals_dict, &members_dict)
