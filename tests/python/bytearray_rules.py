# bytearray behaviour of this system that differs from CPython: element range errors are
# OverflowError, counts are unsigned sizes, comparisons with typed arrays and number
# containment are refused, and repetition sizes are bounded.


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


def store(obj, index, value):
    obj[index] = value


def delete(obj, index):
    del obj[index]


print(exc(lambda: bytearray([1, 256])), exc(lambda: bytearray([-1])))
print(exc(lambda: bytearray(-1)), exc(lambda: bytearray(2 ** 40)))
b = bytearray(b'abc')
print(exc(lambda: store(b, 0, 256)), exc(lambda: store(b, 0, -1)), b)
print(exc(lambda: store(b, 5, 1)), exc(lambda: delete(b, 0)), exc(lambda: delete(b, slice(0, 1))))
print(exc(lambda: b[::2]), exc(lambda: store(b, slice(0, 3, 2), b'xy')))
# Slice values: typed arrays of the same element size, or exactly bytes.
import array
print(exc(lambda: store(b, slice(0, 1), [1])), exc(lambda: store(b, slice(0, 1), 'x')))
print(exc(lambda: store(b, slice(0, 1), array.array('h', [1]))))
store(b, slice(0, 1), array.array('b', [-1]))
print(b)
# Comparisons: the other operand's buffer decides; unsigned bytes may be ordered.
print(bytearray(b'ab') == b'ab', bytearray(b'a') < 5, bytearray(b'a') == 5)
print(bytearray(b'\x01') == array.array('B', [1]), bytearray(b'\x01') == array.array('b', [1]))
print(exc(lambda: bytearray(b'\x01') == array.array('h', [1])))
print(exc(lambda: bytearray(b'a') < bytearray(b'b')), bytearray(b'a') < b'b')
# Containment: buffers are searched, numbers refused, anything else absent.
print(b'b' in bytearray(b'abc'), exc(lambda: 98 in bytearray(b'abc')))
print(exc(lambda: 1.5 in bytearray(b'abc')), None in bytearray(b'abc'))
print(memoryview(b'bc') in bytearray(b'abc'), array.array('B', [99]) in bytearray(b'abc'))
# Repetition: a negative count is 0, the byte size must fit 31 bits.
print(bytearray(b'ab') * -1, exc(lambda: bytearray(16) * (2 ** 28)))
print(exc(lambda: bytearray(b'ab') * (2 ** 40)), bytearray() * (2 ** 40))
c = bytearray(b'xy')
c *= -5
print(c, exc(lambda: bytearray(b'a') * 1.5), exc(lambda: bytearray(b'a') * True))
print(exc(lambda: bytearray(b'ab') + 1), exc(lambda: bytearray(b'ab') + [1]))
print(bytearray(b'ab') + memoryview(b'cd'), bytearray(b'ab') + array.array('h', [0x4443]))
