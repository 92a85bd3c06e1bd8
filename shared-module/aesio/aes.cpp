// The AES cipher: key expansion, the forward and inverse round functions, and the three modes.
//
// The state is the 16-byte block in FIPS-197's column order (byte 4c + r is row r of column c).
// The S-box and its inverse are built at compile time from their definition (the inverse in
// GF(2^8) followed by the affine map), so no table is typed in by hand.

#include "shared-module/aesio/aes.h"

#include <array>
#include <cstring>

namespace {

// Multiplication by x in GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t a) {
    return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b != 0) {
        if (b & 1) {
            p ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr uint8_t rotl8(uint8_t x, int n) {
    return (uint8_t)((x << n) | (x >> (8 - n)));
}

constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> sbox{};
    for (int i = 0; i < 256; ++i) {
        // The multiplicative inverse (0 for 0): a^254.
        uint8_t a = (uint8_t)i;
        uint8_t inv = 1;
        for (int k = 0; k < 254; ++k) {
            inv = gf_mul(inv, a);
        }
        if (i == 0) {
            inv = 0;
        }
        sbox[i] =
            (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return sbox;
}

constexpr std::array<uint8_t, 256> make_rsbox(const std::array<uint8_t, 256> &sbox) {
    std::array<uint8_t, 256> rsbox{};
    for (int i = 0; i < 256; ++i) {
        rsbox[sbox[i]] = (uint8_t)i;
    }
    return rsbox;
}

constexpr std::array<uint8_t, 256> sbox = make_sbox();
constexpr std::array<uint8_t, 256> rsbox = make_rsbox(sbox);
static_assert(sbox[0x00] == 0x63 && sbox[0x53] == 0xED && sbox[0xFF] == 0x16);
static_assert(rsbox[0x63] == 0x00 && rsbox[0x16] == 0xFF);

// Round constants for the key expansion: x^(i-1) in GF(2^8), i = 1..10.
constexpr uint8_t rcon[11] = {0x8D, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

void add_round_key(uint8_t *state, const AES_ctx *ctx, int round) {
    const uint8_t *rk = ctx->RoundKey + round * AES_BLOCKLEN;
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        state[i] ^= rk[i];
    }
}

void sub_bytes(uint8_t *state, const std::array<uint8_t, 256> &box) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        state[i] = box[state[i]];
    }
}

// Row r moves r columns to the left (inverse: to the right).
void shift_rows(uint8_t *state, bool inverse) {
    uint8_t t[AES_BLOCKLEN];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            t[4 * c + r] = state[4 * from + r];
        }
    }
    memcpy(state, t, sizeof(t));
}

void mix_columns(uint8_t *state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = state + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = (uint8_t)(a0 ^ a1 ^ a2 ^ a3);
        col[0] = (uint8_t)(a0 ^ all ^ xtime((uint8_t)(a0 ^ a1)));
        col[1] = (uint8_t)(a1 ^ all ^ xtime((uint8_t)(a1 ^ a2)));
        col[2] = (uint8_t)(a2 ^ all ^ xtime((uint8_t)(a2 ^ a3)));
        col[3] = (uint8_t)(a3 ^ all ^ xtime((uint8_t)(a3 ^ a0)));
    }
}

void inv_mix_columns(uint8_t *state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = state + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = (uint8_t)(gf_mul(a0, 14) ^ gf_mul(a1, 11) ^ gf_mul(a2, 13) ^ gf_mul(a3, 9));
        col[1] = (uint8_t)(gf_mul(a0, 9) ^ gf_mul(a1, 14) ^ gf_mul(a2, 11) ^ gf_mul(a3, 13));
        col[2] = (uint8_t)(gf_mul(a0, 13) ^ gf_mul(a1, 9) ^ gf_mul(a2, 14) ^ gf_mul(a3, 11));
        col[3] = (uint8_t)(gf_mul(a0, 11) ^ gf_mul(a1, 13) ^ gf_mul(a2, 9) ^ gf_mul(a3, 14));
    }
}

void cipher(uint8_t *state, const AES_ctx *ctx) {
    add_round_key(state, ctx, 0);
    for (int round = 1; round <= ctx->Nr; ++round) {
        sub_bytes(state, sbox);
        shift_rows(state, false);
        if (round != ctx->Nr) {
            mix_columns(state);
        }
        add_round_key(state, ctx, round);
    }
}

void inv_cipher(uint8_t *state, const AES_ctx *ctx) {
    add_round_key(state, ctx, ctx->Nr);
    for (int round = ctx->Nr - 1; round >= 0; --round) {
        shift_rows(state, true);
        sub_bytes(state, rsbox);
        add_round_key(state, ctx, round);
        if (round != 0) {
            inv_mix_columns(state);
        }
    }
}

void xor_block(uint8_t *buf, const uint8_t *with) {
    for (int i = 0; i < AES_BLOCKLEN; ++i) {
        buf[i] ^= with[i];
    }
}

} // namespace

void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, uint32_t key_length) {
    ctx->KeyLength = key_length;
    ctx->Nk = (uint8_t)(key_length / 4);
    ctx->Nr = (uint8_t)(ctx->Nk + 6);
    const int nk = ctx->Nk;
    const int words = 4 * (ctx->Nr + 1);
    uint8_t *w = ctx->RoundKey;
    memcpy(w, key, key_length);
    for (int i = nk; i < words; ++i) {
        uint8_t t[4];
        memcpy(t, w + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // RotWord, SubWord, then the round constant.
            uint8_t t0 = t[0];
            t[0] = (uint8_t)(sbox[t[1]] ^ rcon[i / nk]);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[t0];
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t &b : t) {
                b = sbox[b];
            }
        }
        for (int k = 0; k < 4; ++k) {
            w[4 * i + k] = (uint8_t)(w[4 * (i - nk) + k] ^ t[k]);
        }
    }
}

void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv) {
    memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf) {
    cipher(buf, ctx);
}

void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf) {
    inv_cipher(buf, ctx);
}

void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len) {
    const uint8_t *prev = ctx->Iv;
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        xor_block(buf + i, prev);
        cipher(buf + i, ctx);
        prev = buf + i;
    }
    if (len != 0) {
        memcpy(ctx->Iv, prev, AES_BLOCKLEN); // the next call continues the chain
    }
}

void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len) {
    for (size_t i = 0; i < len; i += AES_BLOCKLEN) {
        uint8_t kept[AES_BLOCKLEN];
        memcpy(kept, buf + i, AES_BLOCKLEN);
        inv_cipher(buf + i, ctx);
        xor_block(buf + i, ctx->Iv);
        memcpy(ctx->Iv, kept, AES_BLOCKLEN);
    }
}

void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t len) {
    uint8_t stream[AES_BLOCKLEN];
    int used = AES_BLOCKLEN; // no key-stream left over from an earlier call
    for (size_t i = 0; i < len; ++i) {
        if (used == AES_BLOCKLEN) {
            memcpy(stream, ctx->Iv, AES_BLOCKLEN);
            cipher(stream, ctx);
            // The counter block is one 128-bit big-endian number.
            for (int k = AES_BLOCKLEN - 1; k >= 0; --k) {
                if (++ctx->Iv[k] != 0) {
                    break;
                }
            }
            used = 0;
        }
        buf[i] ^= stream[used++];
    }
}
