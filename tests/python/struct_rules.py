# struct behaviour of this system that differs from CPython: size mismatches and offsets
# before the buffer are RuntimeError, native sizes are the board's (4-byte long), '=' selects
# nothing, half precision saturates to infinity, and formats are limited to 31-bit sizes.
import struct


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


print(struct.calcsize('l'), struct.calcsize('L'), struct.calcsize('bl'), struct.calcsize('bq'))
print(exc(lambda: struct.calcsize('=i')), exc(lambda: struct.pack('=h', 1)), struct.calcsize('='))
print(exc(lambda: struct.calcsize('z')), exc(lambda: struct.calcsize('i i')),
      exc(lambda: struct.calcsize('3')), exc(lambda: struct.calcsize('<P')))
print(exc(lambda: struct.calcsize(b'i')), exc(lambda: struct.calcsize(5)))
print(struct.pack('e', 1.0), struct.pack('e', 1e6), struct.pack('<e', -1e6), struct.pack('<e', 65520))
print(struct.unpack('<e', b'\x01\x00'), struct.unpack('<e', b'\x00\x7c'), struct.unpack('<e', b'\x00\x7e'))
# Wrong sizes and offsets.
print(exc(lambda: struct.unpack('<h', b'\x00')), exc(lambda: struct.unpack('<h', b'\x00\x00\x00')))
print(struct.unpack('<h', b'\x01\x00', 'ignored'), exc(lambda: struct.unpack('<h')))
print(exc(lambda: struct.unpack_from('<i', b'\x00\x00\x00')), exc(lambda: struct.unpack_from('<h', b'ab', -3)))
print(exc(lambda: struct.unpack_from('<h', b'ab', 1)), exc(lambda: struct.unpack_from('<h', b'ab', 3)))
print(exc(lambda: struct.unpack('<h', 5)), exc(lambda: struct.unpack_from('<h', b'ab', x=1)))
# Wrong numbers of values: items before the shortage stay written.
print(exc(lambda: struct.pack('ii', 1)), exc(lambda: struct.pack('i', 1, 2)), exc(lambda: struct.pack('2s')))
print(struct.pack('<2x'), exc(lambda: struct.pack('<x', 1)), exc(lambda: struct.pack('<0s')), struct.pack('<0s', b'abc'))
buf = bytearray(b'\xee' * 8)
print(exc(lambda: struct.pack_into('<hh', buf, 0, 1)), buf)
print(exc(lambda: struct.pack_into('<hh', buf, 0, 1, 2, 3)), buf)
# pack_into never writes outside the buffer, nor before checking that the record fits.
buf = bytearray(b'\xee' * 8)
view = memoryview(buf)[2:6]
print(exc(lambda: struct.pack_into('<i', view, 1, -1)), exc(lambda: struct.pack_into('<q', view, 0, 1)))
print(exc(lambda: struct.pack_into('<h', view, -5, 1)), exc(lambda: struct.pack_into('<5s', view, 0, b'')))
print(buf)
struct.pack_into('<h', view, -2, 0x0102)
struct.pack_into('<s', view, 0, b'AB')
print(buf)
print(exc(lambda: struct.pack_into('<h', b'ab', 0, 1)), exc(lambda: struct.pack_into('<h', memoryview(b'ab'), 0, 1)))
# Formats past 31 bits of size are refused before any memory is touched.
print(exc(lambda: struct.calcsize('1073741824i')), exc(lambda: struct.calcsize('2147483648s')))
print(exc(lambda: struct.calcsize('99999999999999999999b')), exc(lambda: struct.unpack('1073741824i', b'')))
print(exc(lambda: struct.pack_into('2147483647s', bytearray(4), 0, b'')), struct.calcsize('2147483647x'))
# Integer-like values and range checks.
print(struct.pack('<bB', True, False), exc(lambda: struct.pack('<b', 1.0)), exc(lambda: struct.pack('<f', 1)))
print(exc(lambda: struct.pack('<B', -1)), exc(lambda: struct.pack('<q', 2 ** 64)), struct.pack('<q', -1))
