#pragma once
// msgpack.ExtType: a MessagePack extension value (type code and data) as a Python object.

#include "py/obj.h"
#include "shared-module/msgpack/ExtType.h"

extern const zy_obj_type_t mod_msgpack_exttype_type;
