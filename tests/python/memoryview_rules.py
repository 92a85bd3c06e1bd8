# memoryview behaviour of this system that differs from CPython: views own no storage (so no
# in-place operators), slice stores keep the length, extended slices are refused, casts keep
# the writable flag and must keep the view's start, and a view is unhashable.
from array import array


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


def store(obj, index, value):
    obj[index] = value


def imul(m):
    m *= 2
    return m


def iadd(m):
    m += b'x'
    return m


m = memoryview(bytearray(b'abcdef'))
print(exc(lambda: store(m, slice(1, 3), b'xyz')), exc(lambda: store(m, slice(1, 3), b'x')))
print(exc(lambda: m[::2]), exc(lambda: store(m, slice(0, 1), [1])))
print(exc(lambda: store(m, slice(0, 2), array('h', [1]))))
print(exc(lambda: store(memoryview(b'ab'), slice(0, 1), b'x')))
print(exc(lambda: imul(m)), exc(lambda: iadd(m)), exc(lambda: m + b'x'))
print(m * 2, type(m * 2).__name__, memoryview(array('h', [1])) * 2)
print(exc(lambda: hash(m)), exc(lambda: store(m, 0, 256)))
# A cast keeps the writable flag and rescales the offset; views off the element boundary
# cannot be cast.
b = bytearray(8)
c = memoryview(b)[4:].cast('i')
c[0] = -2
print(b, len(c))
print(exc(lambda: memoryview(b)[1:5].cast('i')), exc(lambda: memoryview(b).cast('z')))
r = memoryview(b'\x01\x00\x00\x00').cast('i')
print(list(r), exc(lambda: store(r, 0, 5)))
print(b'b' in memoryview(b'abc'), exc(lambda: 98 in memoryview(b'abc')))
# Comparisons go by the buffers, as for arrays.
print(memoryview(b'ab') == bytearray(b'ab'), exc(lambda: memoryview(b'ab') == array('h', [1])))
