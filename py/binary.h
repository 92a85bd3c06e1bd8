#pragma once
// Typed element access: conversion between Python values and packed machine values, by index
// in a typed array (native layout) or one item at a time in a struct record (any byte order).
// Typecodes are the struct characters; BYTEARRAY_TYPECODE (1) is a bytearray's unsigned byte.

#include "py/obj.h"

#define BYTEARRAY_TYPECODE (1)

// Element size of typecode in mode '@' (native: alignment = size), '<' or '>' (alignment 1).
// Any other mode or typecode raises ValueError. palign may be NULL.
size_t zy_binary_get_size(char struct_type, char val_type, size_t *palign);

// Element `index` of native storage `items`.
zy_obj_t zy_binary_get_val_array(char typecode, const void *items, size_t index);
// Stores val (converted and range checked: OverflowError) at element `index`.
void zy_binary_set_val_array(char typecode, void *items, size_t index, zy_obj_t val_in);

// 1 to 8 bytes as a 64-bit integer, sign-extended from the most significant byte when signed.
long long zy_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the val_sz-byte machine value into dest_sz bytes; a wider destination is filled with
// the sign first and the value takes its least significant end.
void zy_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, zy_int_t val, bool big_endian);

// One struct item at *ptr, which advances past it; in native mode *ptr is first aligned
// relative to p_base.
zy_obj_t zy_binary_get_val(char struct_type, char val_type, const uint8_t *p_base,
                           const uint8_t **ptr);
void zy_binary_set_val(char struct_type, char val_type, zy_obj_t val_in, uint8_t *p_base,
                       uint8_t **ptr);

// The struct module, built on these helpers.
struct zy_obj_module_t;
extern const zy_obj_module_t zy_module_struct;

// IEEE half precision (the struct code 'e') to and from single precision.
zy_float_t zy_binary_half_to_float(uint16_t h);
uint16_t zy_binary_float_to_half(zy_float_t f);
