# zlib.decompress in its three framings with every header, checksum and wbits rule, and the
# binascii conversions (hex, Base64, CRC-32) with their errors.
import binascii
import zlib

print(zlib.__name__, sorted(k for k in dir(zlib) if not k.startswith('_')))
print(binascii.__name__, sorted(k for k in dir(binascii) if not k.startswith('_')))

TEXT = b'hello hello hello zarnic ' * 4
ZLIB = bytes.fromhex('789ccb48cdc9c957c84022ab128bf2329351842894000058bf250d')
RAW = bytes.fromhex('cb48cdc9c957c84022ab128bf23293518428940000')
STORED = bytes.fromhex('7801010600f9ff73746f726564093c0292')  # level 0: a stored block
SMALL_WINDOW = bytes.fromhex('18d3cb48cdc9c957c84022ab128bf2329351842894000058bf250d')
DICTIONARY = bytes.fromhex('78f9062c0215cb00110ac8645562515e66b20215250058bf250d')


def le32(n):
    return bytes([(n >> s) & 0xFF for s in (0, 8, 16, 24)])


def gzip(flags=0, extra=b'', name=b'', comment=b'', crc=None, size=None, method=8):
    h = bytes([0x1F, 0x8B, method, flags]) + b'\x00\x00\x00\x00\x00\x03'
    if flags & 4:
        h += bytes([len(extra) & 0xFF, len(extra) >> 8]) + extra
    if flags & 8:
        h += name + b'\x00'
    if flags & 16:
        h += comment + b'\x00'
    if flags & 2:
        h += b'\xab\xcd'  # the header CRC is skipped, not checked
    crc = binascii.crc32(TEXT) if crc is None else crc
    return h + RAW + le32(crc) + le32(len(TEXT) if size is None else size)


def show(*args):
    try:
        r = zlib.decompress(*args)
        print(type(r).__name__, len(r), r == TEXT or bytes(r))
    except ValueError as e:
        print('ValueError', e.args)


# The three framings and the wbits values that select them.
for args in [(ZLIB,), (ZLIB, 0), (ZLIB, 15), (ZLIB, 8), (ZLIB, 9.9 and 9), (bytearray(ZLIB),),
             (memoryview(ZLIB),), (RAW, -15), (RAW, -9), (RAW, -1), (RAW, -2**40),
             (SMALL_WINDOW,), (gzip(), 16), (gzip(), 31), (gzip(), 47), (gzip(), 2**32 + 31)]:
    show(*args)
print(zlib.decompress(STORED))
print(zlib.decompress(ZLIB + b'anything after the stream'))

# Gzip header fields, each one skipped.
for kw in [dict(flags=4, extra=b'EXTRA'), dict(flags=4, extra=b'x' * 300), dict(flags=8, name=b'f.txt'),
           dict(flags=16, comment=b'a comment'), dict(flags=2), dict(flags=31, extra=b'e', name=b'n',
           comment=b'c'), dict(flags=1)]:
    show(gzip(**kw), 31)
show(gzip(size=12345), 31)  # a wrong stored length is not detected

# Header errors: -3.
for data in [b'', b'\x78', bytes([0x78, 0x9D]) + ZLIB[2:], bytes([0x79, 0x9C]) + ZLIB[2:],
             bytes([0x88, 0x1C]) + ZLIB[2:], DICTIONARY, bytes(reversed(ZLIB))]:
    show(data)
for data in [gzip(method=7), gzip(flags=32), gzip()[:1], b'\x1f\x8c' + gzip()[2:], gzip()[:9],
             gzip(flags=8, name=b'never ends')[:14]]:
    show(data, 31)
show(ZLIB, 31)  # a zlib stream where gzip is expected
show(gzip(), 15)

# Checksum errors: -4.
bad = bytearray(ZLIB)
bad[-1] ^= 1
show(bad)
show(gzip(crc=binascii.crc32(TEXT) ^ 0x80000000), 31)

# Truncated and corrupted data: -3 for data that ends early, never a crash.
for n in [3, 5, 10, len(ZLIB) - 4]:
    show(ZLIB[:n])
show(RAW[:-1], -15)
show(ZLIB[:-2])  # the Adler-32 reads as zeros past the end: a mismatch
show(bytes([0x78, 0x9C, 0xFF, 0xFF]))  # a reserved block type
show(b'\x07\x00', -15)  # a fixed block whose first code is the reserved code 286
show(b'\x62\x00\x00', -15)  # a distance before the start of the output

# Output larger than the input grows in steps; a long stream of zeros.
big = bytes.fromhex('78daedc13101000000c2a0f54f6d0d0fa0' + '00' * 96 + '80570386af0001')
r = zlib.decompress(big)
print(len(r), r == bytes(100000))

# binascii: hex.
for data in [b'', b'\x00', b'\x01\xab\xff', bytearray(b'AZ'), memoryview(b'mv')]:
    print(binascii.hexlify(data), binascii.hexlify(data, '-'), binascii.hexlify(data, b':'))
for data in [b'', b'01ab', '01AB', b' 01 ab ', bytearray(b'ff00')]:
    print(binascii.unhexlify(data))
for data in [b'0', b'0g', b'abc']:
    try:
        binascii.unhexlify(data)
    except ValueError as e:
        print('ValueError', e)

# binascii: Base64.
for data in [b'', b'A', b'AB', b'ABC', b'ABCD', bytes(range(256)), bytearray(b'\xff\xfe')]:
    enc = binascii.b2a_base64(data)
    print(enc if len(enc) < 80 else len(enc), binascii.b2a_base64(data, newline=False)[-4:],
          binascii.a2b_base64(enc) == data)
for text in [b'QQ==', b'QUI=', b'QUJD', 'QUJD', b'QQ==QUI=', b'Q Q\n=\r=', b'QU\nJD\n',
             b'!Q#Q$=%=', b'QUJ=D', b'Q=Q==', b'====', b'', b'QQ=x=', bytearray(b'QUJD')]:
    print(text, binascii.a2b_base64(text))
for text in [b'QQ', b'Q', b'QQ=', b'QUJDQ', b'x']:
    try:
        binascii.a2b_base64(text)
    except ValueError as e:
        print('ValueError', text, e)

# binascii: CRC-32, continued from a previous value.
for data, crc in [(b'', 0), (b'a', 0), (b'123456789', 0), (b'hello world', 0), (b'', 1),
                  (b'world', binascii.crc32(b'hello ')), (b'x', -1), (b'x', 2**32 + 5),
                  (bytearray(b'abc'), 0), (memoryview(b'abc'), 0)]:
    print(binascii.crc32(data, crc))
whole = bytes(range(200)) * 3
print(binascii.crc32(whole[300:], binascii.crc32(whole[:300])) == binascii.crc32(whole))

# Text is refused where the conversion needs bytes.
for f in [lambda: binascii.crc32('text'), lambda: binascii.b2a_base64('text'),
          lambda: binascii.crc32(5), lambda: zlib.decompress(5)]:
    try:
        f()
    except TypeError as e:
        print('TypeError', e)
