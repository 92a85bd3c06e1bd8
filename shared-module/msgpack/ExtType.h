#pragma once
// The record of msgpack.ExtType: a MessagePack extension value, an application-defined type
// code with its data.

#include "py/obj.h"

struct mod_msgpack_extype_obj_t {
    zy_obj_base_t base;
    int32_t code;  // 0..127 when made from Python; unpacking may give any signed byte
    zy_obj_t data; // any object; packing needs a readable buffer
};
