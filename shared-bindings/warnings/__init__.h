#pragma once
// The `warnings` module: warnings printed on the console, raised, or ignored by one filter.

#include "py/obj.h"

enum warnings_action_t : uint8_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4, // never set by this system
    WARNINGS_ONCE = 5,   // never set by this system
};

void shared_module_warnings_simplefilter(warnings_action_t action);
// category is Warning or a subclass; message is any object (printed as str() shows it).
void shared_module_warnings_warn(zy_obj_t message, zy_obj_t category);
