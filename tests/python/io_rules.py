# In-memory file behaviour of this system that differs from CPython: positions count bytes,
# relative seeks stop at the start, absolute negative seeks are OSError, write takes an offset
# and a length, an int initial value is a capacity, neither type checks text against binary,
# and invalid UTF-8 read as text is UnicodeError.
import io


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


s = io.StringIO('héllo')
print(s.read(2), s.tell(), s.seek(0, 2), s.read())
s = io.StringIO('abc')
print(s.seek(-10, 2), s.seek(2), s.seek(-1, 1), s.seek(-5, 1), exc(lambda: s.seek(-1)))
print(exc(lambda: s.seek(0, 3)), s.seek(5, 1), s.read(), s.seek(1, 2))
s.write('Z')
print(repr(s.getvalue()))
s = io.StringIO()
print(s.write('abcdef', 2), s.write('abcdef', 4, 1), s.write('abcdef', 9, 5), s.write('xyz', -1))
print(s.getvalue(), s.write(b'bytes'), s.getvalue())
b = io.BytesIO()
print(b.write('text'), b.write(bytearray(b'!')), b.write(memoryview(b'mv')), b.getvalue())
print(exc(lambda: b.write(5)), io.StringIO(b'raw').read(), io.BytesIO('é').read())
print(exc(lambda: io.StringIO(b'\xff').read()), exc(lambda: io.StringIO(b'\xc3').getvalue()))
print(io.StringIO(b'\xc3\xa9x').read(1), repr(io.StringIO(16).getvalue()), io.BytesIO(4).getvalue())
ba = bytearray(b'......')
b = io.BytesIO(b'0123456789')
print(b.readinto(ba, 2), ba, b.readinto(ba, 100), ba, exc(lambda: b.readinto(b'xx')))
r = io.StringIO('a\nbc\n')
print(exc(lambda: r.readlines()), r.readline(), list(r))
s = io.StringIO('x')
s.close()
print(exc(lambda: s.read()), exc(lambda: s.seek(0)), exc(lambda: s.tell()), exc(lambda: s.seek(-1)))
print(s.close(), s.flush())
with io.BytesIO(b'q') as f:
    print(f.read(), f.__enter__() is f)
print(exc(lambda: f.read()), exc(lambda: f.__exit__(None, None)))
print(str(io.StringIO())[:15], str(io.BytesIO())[:14])
