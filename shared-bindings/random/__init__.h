#pragma once
// The `random` module and its generator: a small, fast, non-cryptographic generator seeded
// from the hardware random source on first use, or reproducibly by seed().

#include <cstdint>

#include "py/obj.h"

void shared_module_random_seed(uint32_t seed);
// Forgets the seed: the next output seeds the generator from the hardware again.
void shared_module_random_unseed();
// One raw 32-bit output.
uint32_t shared_module_random_next();
// The low n bits (0 to 32) of one output.
uint32_t shared_module_random_getrandbits(uint8_t n);
// A value in 0 .. limit - 1 (limit >= 1), by rejecting masked outputs that are too large.
uint32_t shared_module_random_randbelow(uint32_t limit);
// A float in [0, 1) from the low 23 bits of one output.
zy_float_t shared_module_random_random();
