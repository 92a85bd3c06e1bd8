#pragma once
// The `digitalio` module.

struct zy_obj_module_t;
extern const zy_obj_module_t digitalio_module;
