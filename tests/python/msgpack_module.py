# zarnic-options: --heap-size 4000000
# msgpack: every format family in both directions, ExtType, default and ext_hook, streams and
# files, the size limits and every error kind.
import io
import msgpack
from msgpack import ExtType


def packed(obj, **kw):
    b = io.BytesIO()
    msgpack.pack(obj, b, **kw)
    return b.getvalue().hex()


def unpacked(hexdata, **kw):
    return msgpack.unpack(io.BytesIO(bytes.fromhex(hexdata)), **kw)


def show(f, *args, **kw):
    try:
        print(repr(f(*args, **kw)))
    except Exception as e:
        print(type(e).__name__, e)


print(msgpack.__name__, sorted(k for k in dir(msgpack) if not k.startswith('_')))

# Packing: the smallest form of each family.
for obj in [0, 1, 127, 128, 255, 256, 32767, 32768, 70000, 2**30 - 1, -1, -31, -32, -33, -128,
            -129, -32768, -32769, -2**30, '', 'abc', 'é', 'x' * 31, 'x' * 32, None, False, True,
            1.5, -0.0, float('inf'), b'', b'ab', bytearray(b'\x00\xff'), memoryview(b'mv'),
            [], [1, [2]], (1, 'a', None), {}, {'a': None}, {'k': [1, {'n': 2}]}]:
    print(repr(obj), packed(obj))
for n in [255, 256, 65535, 65536]:
    s = packed('s' * n)
    b = packed(b'b' * n)
    print(n, s[:10], len(s) // 2 - n, b[:10], len(b) // 2 - n)
for n in [15, 16, 65535, 65536]:
    print(n, packed([None] * n)[:10])
for n in [15, 16]:
    print(n, packed({i: 0 for i in range(n)})[:10])
import array
print(packed(array.array('h', [1, -1])))

# ExtType: fixext for 1, 2, 4, 8 and 16 data bytes, ext 8/16/32 otherwise.
for n in [0, 1, 2, 3, 4, 8, 16, 17, 255, 256, 65536]:
    h = packed(ExtType(5, b'z' * n))
    print(n, h[:12])
print(packed(ExtType(5, b'abcd')), packed(ExtType(0, bytearray(b'q'))))
show(packed, ExtType(1, 5))

# Values with no MessagePack form: default, whose result is packed with no default.
for obj in [2**40, -2**31, {1, 2}, 1j, object]:
    show(packed, obj)
print(packed(2**40, default=str), packed({1, 2}, default=list), packed([2**40], default=str))


class MyList(list):
    pass


show(packed, MyList([1]))
print(packed(MyList([1]), default=lambda o: tuple(o)))
show(packed, 2**40, default=lambda o: 2**41)  # the result of default gets no default


class Conv:
    def to_wire(self, o):
        return 'conv:' + str(o)


print(packed(2**40, default=Conv().to_wire))
for bad in [1, 'str', [print]]:
    show(packed, 1, default=bad)
show(msgpack.pack, 1, 5)
show(msgpack.pack, 1, io.BytesIO(), 5)  # default is keyword-only

# Unpacking every first byte family.
for h in ['00', '7f', 'e0', 'ff', 'a0', 'a3616263', 'd903616263', 'da0003616263',
          'db00000003616263', '90', '920102', 'dc0002c0c3', 'dd00000001c2', '80', '81a161c0',
          'de0001a16101', 'df0000000101c0', 'c0', 'c2', 'c3', 'c403616263', 'c50001ff',
          'c600000000', 'ca3fc00000', 'cb3ff8000000000000', 'cb3fb999999999999a',
          'cc80', 'cdffff', 'ceffffffff', 'ce3fffffff', 'ce40000000', 'cf0000000000000001',
          'cfffffffffffffffff', 'd080', 'd1ff7f', 'd2ffffffff', 'd280000000',
          'd3ffffffffffffffff', 'd38000000000000000', 'd40178', 'd5017879', 'd8' + '02' + '00' * 16,
          'c70003', 'c8000103ff', 'c900000000ff', '82a1610101c0', '8201020103']:
    v = unpacked(h)
    if isinstance(v, ExtType):
        v = ('ExtType', v.code, v.data)
    print(h, repr(v))
print(unpacked('920102', use_list=False), unpacked('92919101c0', use_list=False))
print(unpacked('81a16192010291c3', use_list=False))
print(unpacked('d6ff61626364', ext_hook=lambda code, data: (code, data)))
print(unpacked('92d40161c70262ff00', ext_hook=lambda code, data: code))
print(type(unpacked('cf0000000000000001')).__name__, unpacked('a3616263') is unpacked('a3616263'))
show(unpacked, '81' + '91c0' + '01')  # a list cannot be a key

# Errors: end of stream, short reads, the never-used byte, bad text, limits, handlers.
for h in ['', 'c1', 'a3', 'a36162', 'd9', 'd903', 'cd00', 'cb3ff8', '92', '9201', '81a161',
          'c402', 'd401', 'a2ffff', 'dd40000000', 'dd3fffffff', 'df20000000', 'df1fffffff',
          'db7fffffff', 'c6ffffffff', 'c9ffffffff01']:
    show(unpacked, h)
show(unpacked, '00', ext_hook=5)
show(msgpack.unpack, 5)
show(msgpack.unpack, io.BytesIO(b'\x00'), None)  # ext_hook is keyword-only

# A stream holds a sequence of values; files work the same way.
b = io.BytesIO()
values = [1, 'two', [3.5, None], {'four': (4,)}, b'\x05', ExtType(6, b'six'), True]
for v in values:
    msgpack.pack(v, b)
b.seek(0)
for v in values:
    got = msgpack.unpack(b)
    print(repr(got) if not isinstance(got, ExtType) else ('ExtType', got.code, got.data))
show(msgpack.unpack, b)
p = '/tmp/zarnic_msgpack_module.bin'
with open(p, 'wb') as f:
    msgpack.pack({'file': [1, 2, 3]}, f)
    msgpack.pack('second', f)
with open(p, 'rb') as f:
    print(msgpack.unpack(f), msgpack.unpack(f))
    show(msgpack.unpack, f)
with open(p, 'rb') as f:
    show(msgpack.pack, 1, f)  # a file open for reading has no write

# ExtType objects.
e = ExtType(1, b'x')
print(e.code, e.data, type(e).__name__)
e = ExtType(data=[1], code=127)
print(e.code, e.data)
for args in [(128, b''), (-1, b''), (1000, b'')]:
    show(ExtType, *args)
show(ExtType, 1)
show(ExtType, 'a', b'')
e.data = 'anything'
e.code = 0
print(e.code, e.data)
for code in [200, -1, 128]:
    try:
        e.code = code
    except AttributeError as x:
        print('AttributeError', x, e.code)

# Deep nesting is caught by the stack check and leaves the interpreter usable. The nested list
# is about twice as deep as the host's stack lets the packer go, and no deeper: under a
# collection at every allocation, building it costs time in the square of its depth.
show(unpacked, '91' * 100000 + 'c0')
x = []
for i in range(30000):
    x = [x]
show(packed, x)
print(unpacked(packed({'ok': [1, 2]})))
