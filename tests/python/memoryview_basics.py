# memoryview: views share memory with their object, slices are views, stores write through,
# casts reinterpret. Everything here behaves as in CPython.
from array import array


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


def store(obj, index, value):
    obj[index] = value


b = bytearray(b'abcdef')
m = memoryview(b)
print(len(m), m[0], m[-1], bytes(m), bytes(m[1:3]), bytes(m[4:]), bytes(m[3:1]))
m[0] = 66
print(b)
s = m[2:5]
s[0] = 0x5A
print(b, len(s), list(s))
s[1:3] = b'XY'
print(b)
ss = s[1:]
ss[1] = 0x21
print(b, bytes(ss), list(ss))
b2 = bytearray(b'0123')
memoryview(b2)[1:3] = bytearray(b'ab')
print(b2)
v = memoryview(memoryview(b)[1:])
print(bytes(v), len(v))
print(bytes(memoryview(b'ro')), list(memoryview(b'\x00\xff')), memoryview(b'abc').hex())
print(exc(lambda: store(memoryview(b'ab'), 0, 1)), exc(lambda: memoryview(5)))
print(exc(lambda: memoryview('x', 1)), exc(lambda: m[10]))
h = array('h', [1, -2, 3])
mh = memoryview(h)
print(len(mh), mh[1], list(mh[1:]))
mh[0] = 100
print(h)
c = memoryview(bytearray(8)).cast('i')
print(len(c), list(c))
c[1] = -1
print(list(c), bytes(c))
print(memoryview(b'\x01\x00\x02\x00').cast('h').tolist() if hasattr(memoryview, 'tolist') else
      list(memoryview(b'\x01\x00\x02\x00').cast('h')))
print(exc(lambda: memoryview(bytearray(6)).cast('i')))
print(bytearray(b'ab') == memoryview(b'ab'), b'xy' + memoryview(b'z'), memoryview(b'q') == b'q')
print(bool(memoryview(b'')), bool(m))
