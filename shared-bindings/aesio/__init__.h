#pragma once
// The aesio module: AES encryption in ECB, CBC and CTR modes.

#include "py/obj.h"
#include "py/objmodule.h"
#include "shared-module/aesio/__init__.h"

extern const zy_obj_module_t aesio_module;
extern const zy_obj_type_t aesio_aes_type;
