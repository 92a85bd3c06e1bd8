# json: dumps and dump through every JSON print mode, loads and load from buffers, streams,
# files and readinto objects, the reader's leniency, and every error kind.
import io
import json


def show(f, *args, **kw):
    try:
        print(repr(f(*args, **kw)))
    except Exception as e:
        print(type(e).__name__, e)


print(json.__name__, sorted(k for k in dir(json) if not k.startswith('_')))

# Output: each printable type, nesting, separators, keys that are not strings.
for v in [None, True, False, 0, -7, 12345678901234567890, 2.5, -0.0, 1e16, float('inf'),
          float('nan'), '', 'a"b\\c', 'tab\there\nnl\rcr', '\x00\x01\x1f\x7f', 'é€😀',
          [], (), {}, [1, [2, [3, []]]], (1, (2,)), {'a': [1, 2.5, None, True]},
          {1: 2, None: 3, 1.5: 4, True: 5, 'k': {'n': {}}}]:
    print(json.dumps(v))
from collections import OrderedDict
print(json.dumps(OrderedDict([('z', 1), ('a', 2)])))
for seps in [(',', ':'), [', ', ': '], ('', ''), (' ; ', ' = '), None]:
    print(json.dumps({'a': [1, 2], 'b': {}}, separators=seps))
for bad in [b'x', bytearray(b'x'), {1, 2}, object(), [1, b'x'], {'k': print}, 1j]:
    show(json.dumps, bad)
for seps in [(',',), (',', ':', ';'), 5, (',', 1), (b',', b':')]:
    show(json.dumps, [1], separators=seps)
show(json.dumps, [1], (',', ':'))  # separators is keyword-only

# dump writes to any stream with a write function, while the text is produced.
b = io.BytesIO()
json.dump({'x': [1, 'two']}, b)
json.dump([3], b, separators=(',', ':'))
print(b.getvalue())
s = io.StringIO()
json.dump('é', s)
print(repr(s.getvalue()))
show(json.dump, 1, 5)
show(json.dump, [1, b'x'], io.BytesIO())

# Input: values, whitespace, numbers of every form, escapes, nesting.
for t in ['null', 'true', 'false', '0', '-0', '-12', '123456789012345678901234567890',
          '2.5', '-1.5e3', '1E2', '1e-2', '1.0', '" "', '"\\b\\f\\n\\r\\t\\"\\\\\\/"',
          '"\\u00e9\\u20ac\\u0041"', '"é€😀"', '"\\q"', '[]', '{}', ' \t\n\r[1, 2] \n',
          '[[[[[[[[[[1]]]]]]]]]]', '{"a": {"b": [1, {"c": null}]}, "d": "e"}',
          '{"a": 1, "a": 2}', '{"1": 1, "2": [true]}', b'[1, "b"]', bytearray(b'{"k": 0}'),
          memoryview(b'[1.5]')]:
    show(json.loads, t)
print(type(json.loads('1' * 25)).__name__, json.loads('1' * 25) == int('1' * 25))

# What the reader does not check: separators, bracket kinds, keys of any scalar kind.
for t in ['[1 2]', '[1,,2}', '{"a" 1}', '{"a":1,}', '[,1]', '{1: 2, null: 3}', '[1 [2] 3]',
          '{"a": [1}]', '{"a"}', '"\\u00zz"', '0123']:
    show(json.loads, t)

# Syntax errors: one ValueError for all of them.
for t in ['', ' ', '1 2', '[1', '{"a": 1', ']', '}', 'tru', 'nul', 'True', 'nan', 'x',
          '"abc', '"ab\\', '"\\u12', '-', '1.2.3', '1e', '--1', '+1', '{[1]: 2}',
          '{{}: 2}', '[1] x', '[1]]', '1 x', '\x00']:
    show(json.loads, t)
show(json.loads, b'"\xff"')  # not UTF-8
show(json.loads, b'"\xed\xa0\x80"')
show(json.loads, 5)
print(json.loads('[1]\x00garbage'), json.loads('"a"\x00x'))  # a NUL byte ends the input

# load: streams are read byte by byte and stop right after each document.
s = io.BytesIO(b'{"a":1}{"b":2}[3] "four" ')
print(json.load(s), json.load(s), json.load(s), json.load(s), repr(s.read()))
s = io.StringIO('{"x": [true, false, null]}\n[1]')
print(json.load(s), s.read(1), json.load(s))
show(json.load, io.BytesIO(b''))
show(json.load, io.BytesIO(b'[1, 2'))
show(json.load, 5)

# Files on the host.
p = '/tmp/zarnic_json_module.json'
with open(p, 'w') as f:
    json.dump({'name': 'zarnic', 'list': [1, 2.5, None]}, f, separators=(',', ':'))
with open(p) as f:
    print(f.read())
with open(p, 'rb') as f:
    print(json.load(f))
with open(p, 'a') as f:
    f.write('["second"]')
with open(p) as f:
    print(json.load(f), json.load(f))


# Objects with only readinto: the buffer is refilled as it runs out.
class Chunks:
    def __init__(self, data, step):
        self.data = data
        self.step = step
        self.calls = 0

    def readinto(self, buf):
        self.calls += 1
        n = min(len(buf), self.step, len(self.data))
        buf[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


doc = b'{"key": [1, 2, 3, "a longer string than the sixty-four byte buffer holds"], "b": 2.5}'
for step in [1, 7, 64]:
    r = Chunks(doc, step)
    print(json.load(r), r.calls)


class Returns:
    def __init__(self, value):
        self.value = value

    def readinto(self, buf):
        return self.value


for value in [None, -1, 1000, 'x']:
    show(json.load, Returns(value))


class Grows:
    # A readinto that keeps and resizes the buffer it is given.
    def __init__(self):
        self.kept = []
        self.data = b'[1, 2]'

    def readinto(self, buf):
        self.kept.append(buf)
        buf.extend(b'xxxx')
        n = len(self.data)
        buf[:n] = self.data
        self.data = b''
        return n


g = Grows()
print(json.load(g), len(g.kept), len(g.kept[0]))

# The interpreter stays usable after errors deep inside a document.
deep = '[' * 2000 + ']' * 2000
print(len(str(json.loads(deep))))
show(json.loads, '[' * 2000)
print(json.loads('{"still": "fine"}'))
