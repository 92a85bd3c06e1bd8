# array.array behaviour of this system that differs from CPython: range errors are
# OverflowError, 'x' is no array typecode, raw initializers are only bytes and bytearray,
# comparisons need compatible typecodes, 'e' holds half-precision floats, and sizes past the
# 32-bit range are MemoryError.
from array import array


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


def store(obj, index, value):
    obj[index] = value


for code, bad in (('b', 128), ('b', -129), ('B', 256), ('B', -1), ('h', 32768), ('H', -1),
                  ('H', 65536), ('I', -1), ('L', -1), ('Q', -1), ('I', 2 ** 32), ('i', 2 ** 31),
                  ('q', 2 ** 63), ('Q', 2 ** 64)):
    print(code, bad, exc(lambda: array(code, [bad])))
print(exc(lambda: array('x')), exc(lambda: array('')), exc(lambda: array('P')))
print(array('hh', [1]), array('b', [True, False]))
print(exc(lambda: array('i', [1.5])), exc(lambda: array('f', ['a'])))
a = array('h', [1, 2])
print(exc(lambda: store(a, 0, 70000)), a, exc(lambda: a.append(-40000)), a)
# Only bytes and bytearray initializers are raw memory; other buffers are iterated.
print(array('h', memoryview(b'\x01\x02')), array('h', array('b', [3, 4])))
# Comparisons: normalised typecodes must match, floats never compare, and ordering needs an
# unsigned side.
print(array('B', [1]) == array('b', [1]), array('H', [1]) == array('h', [1]))
print(array('B', [1]) == b'\x01', array('b', [1]) == 1)
print(exc(lambda: array('f', [1.0]) == array('f', [1.0])))
print(exc(lambda: array('d', [1.0]) == array('d', [1.0])))
print(exc(lambda: array('h', [1]) < array('h', [2])))
print(exc(lambda: array('h', [1]) == array('i', [1])))
print(array('B', [1, 2]) < array('B', [1, 3]), array('H', [256]) > array('H', [1]))
print(array('I', [1, 2]) < array('I', [1, 2, 0]), array('H', [5]) >= array('H', [5]))
# An array meets other buffer objects by the same rule, on either side of the operator.
print(array('B', [1, 2]) == b'\x01\x02', b'\x01\x02' == array('B', [1, 2]),
      array('B', [1, 2]) != b'\x01\x02', bytearray(b'\x01') == array('b', [1]),
      memoryview(b'\x01') == array('B', [1]), array('B', [1, 2]) < b'\x01\x03')
print(exc(lambda: array('h', [1]) == b'\x01\x00'), exc(lambda: array('f') == b''),
      exc(lambda: 'ab' == array('f')), array('B', [1]) == None, [1] == array('B', [1]))
# Containment: buffers give False for arrays, numbers are refused.
print(b'\x01' in array('B', [1]), exc(lambda: 1 in array('B', [1])), 'x' in array('B'))
# Half precision elements.
e = array('e', [1.0, -2.5, 65504.0, 1e6])
print(e, bytes(e))
# Sizes.
print(exc(lambda: array('i', range(2 ** 30))), exc(lambda: array('q') * (2 ** 28)))
print(exc(lambda: array('i', [1]) * (2 ** 29)), array('i', [1, 2]) * -1)
m = memoryview(array('i', [7]))
print(exc(lambda: m + array('i')), (m * 2), exc(lambda: array('i') + 5))
