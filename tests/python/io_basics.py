# io.StringIO and io.BytesIO: reading, writing, seeking, lines, closing and context managers.
# Everything here behaves as in CPython.
import io


def exc(f):
    try:
        return repr(f())
    except Exception as e:
        return type(e).__name__


print(io.__name__, io.StringIO.__name__, io.BytesIO.__name__)
s = io.StringIO('héllo wörld')
print(s.read(2), s.read(0), s.read(3), s.read(), s.read(), s.read(5))
print(s.seek(0), s.read(1), s.read())
b = io.BytesIO(b'abc')
print(b.read(), b.read(), b.seek(1), b.read(1), b.tell(), b.read(10))
s = io.BytesIO()
print(s.seek(3), s.write(b'x'), s.getvalue(), s.tell())
s = io.StringIO()
print(s.write('one\n'), s.write('two\n'), s.write(''), s.getvalue(), s.tell())
s.seek(1)
s.write('N')
print(s.getvalue(), s.read())
s = io.StringIO('keep')
s.seek(0, 2)
s.write('!')
print(s.getvalue())
t = 'borrowed'
s = io.StringIO(t)
s.write('B')
print(s.getvalue(), t)
print(io.StringIO('a\nb').readline(), list(io.StringIO('a\nb')), io.StringIO('abc').readline(1))
print(list(io.BytesIO(b'x\ny\n\nz')), io.StringIO('').readline(), io.BytesIO(b'').read())
r = io.StringIO('l1\nl2\nl3')
print(r.readline(), r.readline(-1), r.readline(1), r.readline(), r.readline())
print(io.BytesIO(bytearray(b'xy')).getvalue(), io.BytesIO(memoryview(b'mv')).read())
ba = bytearray(4)
b = io.BytesIO(b'012345')
print(b.readinto(ba), ba, b.readinto(ba), ba, b.readinto(ba))
with io.StringIO('w') as f:
    print(f.read())
print(exc(lambda: f.read()), exc(lambda: f.getvalue()), exc(lambda: f.write('x')))
print(exc(lambda: f.seek(0)), exc(lambda: f.close()))
s = io.StringIO('abc')
print(s.seek(100), s.read(), s.tell())
print(io.StringIO('€x').read(1), io.StringIO().flush(), io.BytesIO(b'abc').read(-1))
print(exc(lambda: io.StringIO(1.5)), exc(lambda: io.StringIO('a', 'b', 'c')))
