#pragma once
// The AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys, and the ECB, CBC and CTR
// modes over it, working in place on caller buffers.
//
// A context holds the expanded key and the chaining block: the IV for CBC (replaced by the last
// ciphertext block after every call, so calls continue the chain) or the counter block for CTR
// (incremented as a 128-bit big-endian number for every key-stream block used).

#include <cstddef>
#include <cstdint>

#define AES_BLOCKLEN   (16)
#define AES_KEYEXPSIZE (240) // round keys of a 256-bit key: 15 of 16 bytes

struct AES_ctx {
    uint8_t RoundKey[AES_KEYEXPSIZE]; // 176, 208 or 240 bytes used for 10, 12 or 14 rounds
    uint8_t Iv[AES_BLOCKLEN];
    uint32_t KeyLength; // 16, 24 or 32 bytes
    uint8_t Nr;         // rounds: 10, 12 or 14
    uint8_t Nk;         // key words: 4, 6 or 8
};

// Expands key (key_length 16, 24 or 32) into ctx; Iv is left as it is.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, uint32_t key_length);
void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv);

// One block.
void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf);
void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf);
// len is a multiple of AES_BLOCKLEN.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len);
void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len);
// Any length; encrypting and decrypting are the same. Every call starts a fresh key-stream
// block: what is left of the last one is dropped.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len);
