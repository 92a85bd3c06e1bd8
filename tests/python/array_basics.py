# array.array: typecodes and their ranges, construction from iterables and raw bytes, printing,
# iteration, slices, growth and the operators. Everything here behaves as in CPython.
from array import array
import array as array_module


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


print(array_module.__name__, array_module.array is array)
for code, values in (('b', [-128, 0, 127]), ('B', [0, 255]), ('h', [-32768, 32767]),
                     ('H', [0, 65535]), ('i', [-2 ** 31, 2 ** 31 - 1]), ('I', [0, 2 ** 32 - 1]),
                     ('l', [-2 ** 31, 7]), ('L', [2 ** 32 - 1]), ('q', [-2 ** 63, 2 ** 63 - 1]),
                     ('Q', [0, 2 ** 64 - 1]), ('f', [1.5, -0.25]), ('d', [0.5, 2])):
    a = array(code, values)
    print(code, a, list(a), len(a), a[0], a[-1])
print(array('b'), array('d'), repr(array('h', [])))
print(array('h', b'\x01\x00\x02\x00'), array('b', bytearray(b'\x01\xff')))
print(array('B', (i * i for i in range(4))), array('i', range(3)), array('f', array('i', [2])))
print(exc(lambda: array('h', b'\x01')), exc(lambda: array('z')), exc(lambda: array(1)))
print(exc(lambda: array()), exc(lambda: array('b', 1)))

a = array('i', [1, 2, 3])
a.append(4)
a.extend([5, 6])
a.extend(array('i', [7]))
print(a, a[1:3], a[-2:], a[5:1], bool(a), bool(array('i')))
a[0] = -1
a[1:3] = array('i', [20, 30, 40])
print(a)
a[:2] = array('i')
print(a)
print(a + array('i', [9]), a * 2, exc(lambda: a[100]))
a += array('i', [8])
print(a)
a *= 2
print(a, len(a))
a.extend(a)
print(len(a), sum(a))
print(array('B', [1, 2]) == array('B', [1, 2]), array('B', [1]) == array('B', [2]))
print(array('h', [1]) == array('h', [1]), array('i', [1]) != array('i', [2]))
print(bytes(array('h', [1, -2])), bytearray(array('b', [-1])), list(memoryview(array('h', [5, 6]))))
print(exc(lambda: hash(array('b'))))
f = array('f', [0.1])
print(f[0] == array('f', [0.1])[0], array('d', [0.1])[0] > 0)
