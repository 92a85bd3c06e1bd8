# struct: every typecode in every byte order, counts, padding, strings, alignment in native
# mode, half precision and the buffer functions. Everything here behaves as in CPython.
import struct

print(struct.__name__)
for mode in '<>!':
    for code, value in (('b', -2), ('B', 200), ('h', -300), ('H', 60000), ('i', -70000),
                        ('I', 4000000000), ('l', -5), ('L', 5), ('q', -2 ** 40),
                        ('Q', 2 ** 63 + 1), ('e', 1.5), ('f', -0.75), ('d', 3.25)):
        fmt = mode + code
        packed = struct.pack(fmt, value)
        print(fmt, struct.calcsize(fmt), packed, struct.unpack(fmt, packed))
for fmt in ('bhi', 'bq', 'hd', 'bi', 'iB', 'b3xh', '2b2h', 'bxi', '<bhi', '>bq', '3s2x', '0i',
            '', '<', '10s', 'x'):
    print(repr(fmt), struct.calcsize(fmt))
print(struct.pack('<3h2B', 1, -1, 2, 3, 4), struct.unpack('>2H', b'\x00\x01\x00\x02'))
print(struct.pack('<bxxh', 1, 2), struct.pack('bi', 1, 2), struct.unpack('bi', bytes(8)))
print(struct.pack('5s', b'ab'), struct.pack('2s', b'abcdef'), struct.pack('<0sh', b'x', 1))
print(struct.unpack('<2s3sb', b'abcde\xff'), struct.pack('s', b'z'))
print(struct.pack('>H', 0x1234), struct.pack('!i', -2))
print(struct.pack('<e', 65504), struct.pack('<e', -65504), struct.pack('>e', 0.5))
print(struct.pack('<e', 2 ** -15), struct.pack('<e', 2 ** -24), struct.pack('<e', 1e-9))
print(struct.unpack('<e', b'\x00\x3e'), struct.unpack('>e', b'\xc1\x00'), struct.unpack('<e', b'\x00\xfc'))
print(struct.unpack('<f', struct.pack('<f', 0.1)) == struct.unpack('<f', struct.pack('<f', 0.1)))
print(struct.unpack('<I', b'\xff\xff\xff\xff'), struct.unpack('<i', b'\x00\x00\x00\x80'))
print(struct.unpack('<Q', b'\xff' * 8), struct.unpack('<q', b'\x00' * 7 + b'\x80'))
print(struct.unpack('<H', b'\x00\x40'), struct.unpack('<I', b'\x00\x00\x00\x40'))
buf = bytearray(12)
struct.pack_into('<hi', buf, 2, -1, 0x01020304)
print(buf)
struct.pack_into('>H', buf, -2, 0xABCD)
print(buf, struct.unpack_from('<i', buf, 4), struct.unpack_from('>H', buf, -2))
print(struct.unpack_from('<h', b'\x00\x01\x02', -2), struct.unpack_from('<b', b'\x05'))
print(struct.unpack_from('<b', buffer=b'\x01\x02', offset=1), struct.unpack_from('<h', buffer=b'\x01\x02'))
print(struct.unpack('<h', memoryview(b'\x01\x02')), struct.unpack('<h', bytearray(b'\x03\x00')))
mv = memoryview(bytearray(6))
struct.pack_into('<h', mv[2:], 0, 0x0102)
print(bytes(mv))
for bad in (lambda: struct.pack('B', 256), lambda: struct.pack('b', 128), lambda: struct.pack('<H', -1),
            lambda: struct.pack('<Q', -1), lambda: struct.pack('<i', 2 ** 31), lambda: struct.pack('i', 1.5),
            lambda: struct.pack('f', 'x'), lambda: struct.pack('3s', 1), lambda: struct.pack_into('<h', b'xx', 0, 1)):
    try:
        bad()
    except Exception as e:
        print(type(e).__name__ in ('OverflowError', 'TypeError', 'error'))
