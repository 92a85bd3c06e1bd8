#pragma once
// aesio.AES: the cipher object (key schedule, chaining block and mode) and its operations.
//
// The bindings check every argument (key and IV lengths, the mode, buffer lengths for the
// mode) before calling in here.

#include "py/obj.h"
#include "shared-module/aesio/aes.h"

enum AES_MODE : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    zy_obj_base_t base;
    AES_ctx ctx;
    AES_MODE mode;
    uint32_t counter; // kept as given; the CTR counter is the IV block
};

// Expands the key; iv (16 bytes) or null for an all-zero block.
void shared_module_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key,
                                       uint32_t key_length, const uint8_t *iv, AES_MODE mode,
                                       uint32_t counter);
// Clears the whole context, then expands the new key and sets the IV (null: all zeros).
void shared_module_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                   const uint8_t *iv);
// Keeps the key schedule and the IV.
void shared_module_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode);
// In place on len bytes (ECB: 16; CBC: a multiple of 16; CTR: any).
void shared_module_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len);
void shared_module_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len);
