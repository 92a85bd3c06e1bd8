# bytearray: construction, printing, indexing, slicing, growth, operators and the shared
# string methods. Everything here behaves as in CPython.


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


# Construction
print(bytearray(), bytearray(0), bytearray(3))
print(bytearray(b'ab'), bytearray([1, 2, 255]), bytearray(range(3)))
print(bytearray('é', 'utf-8'), bytearray('x', 'utf-8', 'strict'))
print(bytearray(bytearray(b'xy')), bytearray(memoryview(b'mv')))
print(bytearray(x for x in (7, 8)))
print(exc(lambda: bytearray('ab')), exc(lambda: bytearray(3, 4)), exc(lambda: bytearray(1.5)))
print(exc(lambda: bytearray(b'a', 1, 2, 3)))
print(repr(bytearray(b'q\'uo"te\n\x00\xff')))

# Indexing, slicing and stores
b = bytearray(b'abcdef')
print(b[0], b[-1], b[1:3], b[:], b[4:], b[5:2], len(b), bool(b), bool(bytearray()))
print(exc(lambda: b[6]), exc(lambda: b['x']))
b[0] = 65
b[-1] = 0x46
print(b)
b[1:3] = b'XYZW'
print(b)
b[0:4] = b''
print(b)
b[2:2] = bytearray(b'12')
print(b)
b[1:2] = b
print(b)
b[:] = b'reset'
print(b)

# append, extend and in-place operators
b = bytearray()
for i in range(20):
    b.append(i)
print(b, len(b))
b.extend(b'xyz')
b.extend([33, 34])
b.extend(bytearray(b'!'))
b.extend(b)
print(len(b), b[-26:])
c = bytearray(b'ab')
c += b'cd'
c += bytearray(b'e')
print(c)
c *= 3
print(c, len(c))
d = c
d *= 0
print(c, c is d)

# Operators
x = bytearray(b'abc')
print(x + b'd', x + bytearray(b'e'), x * 2, x * 0, x * -3, 2 * x)
print(x == b'abc', x == bytearray(b'abc'), b'abc' == x, x != b'abd', x == 5)
print(x < b'abd', x <= b'abc', x > b'ab', x >= b'b')
print(b'b' in x, b'bc' in x, b'' in x, b'ca' in x, bytearray(b'c') in x)
print(exc(lambda: x + 1), exc(lambda: hash(x)))

# Iteration and conversions
print(list(bytearray(b'\x00\x7f\x80\xff')), bytes(bytearray(b'hi')), tuple(bytearray(2)))
print(bytearray(b'hi').decode(), str(bytearray(b'x'), 'utf-8'))

# Shared string methods
s = bytearray(b'  Hello, World  ')
print(s.strip(), s.lstrip(), s.rstrip(), s.upper(), s.lower())
print(s.split(), s.split(b','), s.find(b'o'), s.rfind(b'o'), s.count(b'l'))
print(s.replace(b'l', b'L'), s.startswith(b'  H'), s.endswith(b'  '))
print(bytearray(b',').join([b'a', bytearray(b'b')]), bytearray(b'a-b-c').partition(b'-'))
print(bytearray(b'\x01\xab').hex(), bytearray.fromhex('01 ab'), bytearray(b'abc').index(b'c'))
print(bytearray(b'AB').isupper(), bytearray(b'12').isdigit(), bytearray(b'a\nb').splitlines())
print(type(bytearray(b'a').upper()).__name__, type(bytearray(b'a,b').split(b',')[0]).__name__)
