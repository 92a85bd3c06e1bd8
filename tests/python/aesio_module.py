# aesio: the published FIPS-197 and SP 800-38A vectors for every key size and mode, chaining
# across calls, in-place and to-buffer operation, rekeying, the mode property and every error.
import aesio

print(aesio.__name__, sorted(k for k in dir(aesio) if not k.startswith('_')))
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
print(aesio.AES.__name__, sorted(k for k in dir(aesio.AES) if not k.startswith('_')))


def h(s):
    return bytes.fromhex(s)


def check(name, aes, plain, cipher):
    out = bytearray(len(plain))
    aes.encrypt_into(plain, out)
    ok_enc = out == cipher
    return name, ok_enc


# FIPS-197 appendix C: the example vectors.
FIPS_PLAIN = h('00112233445566778899aabbccddeeff')
FIPS = [
    ('000102030405060708090a0b0c0d0e0f', '69c4e0d86a7b0430d8cdb78070b4c55a'),
    ('000102030405060708090a0b0c0d0e0f1011121314151617', 'dda97ca4864cdfe06eaf70a0ec0d7191'),
    ('000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f',
     '8ea2b7ca516745bfeafc49904b496089'),
]
for key, ct in FIPS:
    a = aesio.AES(h(key))
    out = bytearray(16)
    a.encrypt_into(FIPS_PLAIN, out)
    back = bytearray(16)
    a.decrypt_into(out, back)
    print('FIPS-197', len(key) * 4, out == h(ct), back == FIPS_PLAIN)

# SP 800-38A appendix F: ECB (F.1), CBC (F.2) and CTR (F.5), four blocks each.
PLAIN = h('6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51'
          '30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710')
KEYS = {
    128: '2b7e151628aed2a6abf7158809cf4f3c',
    192: '8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b',
    256: '603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4',
}
IV = {aesio.MODE_CBC: h('000102030405060708090a0b0c0d0e0f'),
      aesio.MODE_CTR: h('f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff')}
SP800 = [
    (aesio.MODE_ECB, 128, '3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf'
                          '43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4'),
    (aesio.MODE_ECB, 192, 'bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef'
                          'ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e'),
    (aesio.MODE_ECB, 256, 'f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870'
                          'b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7'),
    (aesio.MODE_CBC, 128, '7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2'
                          '73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7'),
    (aesio.MODE_CBC, 192, '4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a'
                          '571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd'),
    (aesio.MODE_CBC, 256, 'f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d'
                          '39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b'),
    (aesio.MODE_CTR, 128, '874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff'
                          '5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee'),
    (aesio.MODE_CTR, 192, '1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94'
                          '1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050'),
    (aesio.MODE_CTR, 256, '601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5'
                          '2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6'),
]


def run(mode, bits, data, decrypt, pieces):
    """The data through one object in calls of the given sizes (ECB: one block a call)."""
    a = aesio.AES(h(KEYS[bits]), mode, IV.get(mode))
    out = bytearray()
    pos = 0
    for n in pieces:
        piece = bytearray(n)
        (a.decrypt_into if decrypt else a.encrypt_into)(data[pos:pos + n], piece)
        out += piece
        pos += n
    return bytes(out)


for mode, bits, ct in SP800:
    ct = h(ct)
    whole = [16] * 4 if mode == aesio.MODE_ECB else [64]
    split = [16] * 4  # chaining (CBC) and the counter (CTR) carry over between calls
    print('SP800-38A', mode, bits,
          run(mode, bits, PLAIN, False, whole) == ct, run(mode, bits, PLAIN, False, split) == ct,
          run(mode, bits, ct, True, whole) == PLAIN, run(mode, bits, ct, True, split) == PLAIN)

# CTR calls that are not whole blocks drop the rest of their key-stream block.
key = h(KEYS[128])
a = aesio.AES(key, aesio.MODE_CTR, IV[aesio.MODE_CTR])
x, y = bytearray(8), bytearray(8)
a.encrypt_into(PLAIN[:8], x)
a.encrypt_into(PLAIN[8:16], y)
ks2 = bytes(c ^ p for c, p in zip(h(SP800[6][2])[16:32], PLAIN[16:32]))
print('CTR 8+8', x == h(SP800[6][2])[:8], y == bytes(c ^ p for c, p in zip(ks2, PLAIN[8:16])),
      x + y != h(SP800[6][2])[:16])
a = aesio.AES(key, aesio.MODE_CTR, IV[aesio.MODE_CTR])
z = bytearray(0)
a.encrypt_into(b'', z)
w = bytearray(5)
a.encrypt_into(PLAIN[:5], w)
print('CTR empty call', w == h(SP800[6][2])[:5])
# The counter block is one 128-bit big-endian number: the carry crosses every byte.
a = aesio.AES(key, aesio.MODE_CTR, b'\xff' * 16)
b = aesio.AES(key, aesio.MODE_ECB)
two = bytearray(32)
a.encrypt_into(bytes(32), two)
k0, k1 = bytearray(16), bytearray(16)
b.encrypt_into(b'\xff' * 16, k0)
b.encrypt_into(bytes(16), k1)
print('CTR wrap', two == k0 + k1)
c = aesio.AES(key, aesio.MODE_CTR, h('000000000000000000000000000000ff'), counter=12345)
d = aesio.AES(key, aesio.MODE_CTR, h('000000000000000000000000000000ff'))
p, q = bytearray(32), bytearray(32)
c.encrypt_into(bytes(32), p)
d.encrypt_into(bytes(32), q)
b.encrypt_into(h('00000000000000000000000000000100'), k1)
print('CTR carry', p == q, p[16:] == k1)

# In place: source and destination may be the same buffer; memoryview slices work too.
buf = bytearray(PLAIN)
a = aesio.AES(key, aesio.MODE_CBC, IV[aesio.MODE_CBC])
a.encrypt_into(buf, buf)
print('in place', buf == h(SP800[3][2]))
a = aesio.AES(key, aesio.MODE_CBC, IV[aesio.MODE_CBC])
a.decrypt_into(buf, buf)
print('in place back', buf == PLAIN)
mv = memoryview(bytearray(64))
a = aesio.AES(key)
a.encrypt_into(PLAIN[16:32], mv[16:32])
print('memoryview', bytes(mv[16:32]) == h(SP800[0][2])[16:32], bytes(mv[:16]) == bytes(16))

# Keywords, defaults and the ignored arguments.
a = aesio.AES(key=key, mode=aesio.MODE_CBC, IV=bytearray(IV[aesio.MODE_CBC]), counter=2**40,
              segment_size='anything')
out = bytearray(64)
a.encrypt_into(PLAIN, out)
print(a.mode, out == h(SP800[3][2]))
a = aesio.AES(key, aesio.MODE_CBC)  # no IV: all zeros
z1, z2 = bytearray(16), bytearray(16)
a.encrypt_into(bytes(16), z1)
aesio.AES(key).encrypt_into(bytes(16), z2)
print('zero IV', z1 == z2)

# rekey: a new key schedule; the IV is the new one, or zeros; the mode stays.
a = aesio.AES(h(KEYS[256]), aesio.MODE_CBC, b'\x01' * 16)
a.rekey(key, IV[aesio.MODE_CBC])
out = bytearray(64)
a.encrypt_into(PLAIN, out)
print('rekey', a.mode, out == h(SP800[3][2]))
a.rekey(h(KEYS[192]))
a.encrypt_into(bytes(16), z1)
e = aesio.AES(h(KEYS[192]))
e.encrypt_into(bytes(16), z2)
print('rekey zero IV', z1 == z2)

# The mode property keeps the key and the chaining block.
a = aesio.AES(key, aesio.MODE_CBC, IV[aesio.MODE_CBC])
a.encrypt_into(PLAIN[:16], z1)
a.mode = aesio.MODE_ECB
a.encrypt_into(PLAIN[:16], z2)
a.mode = aesio.MODE_CBC
out = bytearray(16)
a.encrypt_into(PLAIN[16:32], out)
print('mode switch', a.mode, z2 == h(SP800[0][2])[:16], out == h(SP800[3][2])[16:32])


def show(f, *args, **kw):
    try:
        f(*args, **kw)
        print('no error')
    except Exception as e:
        print(type(e).__name__, e)


for n in [0, 8, 15, 17, 20, 31, 33]:
    show(aesio.AES, bytes(n))
show(aesio.AES, 'sixteen bytes!!!')  # str has a buffer: accepted
show(aesio.AES, 5)
for mode in [0, 3, 4, 5, 7, -1]:
    show(aesio.AES, key, mode)
show(aesio.AES, key, 'x')
for iv in [bytes(15), bytes(17), b'', 5]:
    show(aesio.AES, key, aesio.MODE_CBC, iv)
show(aesio.AES, key, aesio.MODE_CBC, None)
a = aesio.AES(key)
for mode in [3, 0, 'x']:
    try:
        a.mode = mode
    except Exception as e:
        print(type(e).__name__, e, a.mode)
show(a.rekey, bytes(20))
show(a.rekey, key, bytes(3))
for mode, n in [(aesio.MODE_ECB, 15), (aesio.MODE_ECB, 32), (aesio.MODE_ECB, 0),
                (aesio.MODE_CBC, 15), (aesio.MODE_CBC, 40), (aesio.MODE_CBC, 0),
                (aesio.MODE_CTR, 0), (aesio.MODE_CTR, 1), (aesio.MODE_CTR, 33)]:
    a = aesio.AES(key, mode)
    show(a.encrypt_into, bytes(n), bytearray(n))
    show(a.decrypt_into, bytes(n), bytearray(n))
a = aesio.AES(key)
show(a.encrypt_into, bytes(16), bytearray(17))
show(a.encrypt_into, bytes(16), bytes(16))  # not writable
show(a.encrypt_into, 5, bytearray(16))
