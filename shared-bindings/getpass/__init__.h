#pragma once
// The `getpass` module: a line read from the console without echo.

#include "py/obj.h"

// Reads console characters until Enter and returns the text typed (a str).
zy_obj_t shared_module_getpass_getpass(const char *prompt, zy_obj_t stream);
