// The generator behind `random`: yasmarang, four words of state.

#include "shared-bindings/random/__init__.h"

#include <cstring>

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

uint32_t yasmarang_pad = 0xEDA4BABAu;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;
bool seeded = false;

uint32_t rotl(uint32_t v, unsigned k) {
    return (v << k) | (v >> (32 - k));
}

} // namespace

void shared_module_random_seed(uint32_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
    seeded = true;
}

void shared_module_random_unseed() {
    seeded = false;
}

uint32_t shared_module_random_next() {
    if (!seeded) {
        seeded = true;
        uint8_t bytes[4];
        if (port_random_bytes(bytes, sizeof(bytes))) {
            memcpy(&yasmarang_pad, bytes, sizeof(bytes));
        } else {
            yasmarang_pad = (uint32_t)supervisor_ticks_ms64();
        }
    }
    uint32_t s = yasmarang_pad + yasmarang_n * yasmarang_d + yasmarang_dat;
    yasmarang_d ^= rotl(s, 2);
    yasmarang_pad = rotl(s, 3);
    yasmarang_dat = (uint8_t)((yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1) & 0xFF);
    yasmarang_n = yasmarang_pad | 2;
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^
           ((uint32_t)yasmarang_dat << 1);
}

uint32_t shared_module_random_getrandbits(uint8_t n) {
    if (n == 0) {
        return 0;
    }
    uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    return shared_module_random_next() & mask;
}

uint32_t shared_module_random_randbelow(uint32_t limit) {
    uint32_t mask = 1;
    while ((limit & mask) < limit) {
        mask = (mask << 1) | 1;
    }
    uint32_t v;
    do {
        v = shared_module_random_next() & mask;
    } while (v >= limit);
    return v;
}

zy_float_t shared_module_random_random() {
    uint32_t bits = 0x3F800000u | (shared_module_random_next() & 0x007FFFFFu);
    zy_float_t f;
    memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}
