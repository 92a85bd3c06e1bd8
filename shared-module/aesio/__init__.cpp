// aesio.AES: the operations on the cipher object, each a thin layer over the mode functions.

#include "shared-module/aesio/__init__.h"

#include <cstring>

void shared_module_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                   const uint8_t *iv) {
    memset(&self->ctx, 0, sizeof(self->ctx));
    AES_init_ctx(&self->ctx, key, key_length);
    if (iv != nullptr) {
        AES_ctx_set_iv(&self->ctx, iv);
    }
}

void shared_module_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key,
                                       uint32_t key_length, const uint8_t *iv, AES_MODE mode,
                                       uint32_t counter) {
    shared_module_aesio_aes_rekey(self, key, key_length, iv);
    self->mode = mode;
    self->counter = counter;
}

void shared_module_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode) {
    self->mode = mode;
}

void shared_module_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len) {
    switch (self->mode) {
    case AES_MODE_ECB:
        AES_ECB_encrypt(&self->ctx, buffer);
        break;
    case AES_MODE_CBC:
        AES_CBC_encrypt_buffer(&self->ctx, buffer, len);
        break;
    case AES_MODE_CTR:
        AES_CTR_xcrypt_buffer(&self->ctx, buffer, len);
        break;
    }
}

void shared_module_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t len) {
    switch (self->mode) {
    case AES_MODE_ECB:
        AES_ECB_decrypt(&self->ctx, buffer);
        break;
    case AES_MODE_CBC:
        AES_CBC_decrypt_buffer(&self->ctx, buffer, len);
        break;
    case AES_MODE_CTR:
        AES_CTR_xcrypt_buffer(&self->ctx, buffer, len);
        break;
    }
}
