# Special methods of Python classes: operators and their reflected and in-place forms,
# comparisons, containers, calls, iteration, context managers, hashing, truth and printing.


class V:
    def __init__(self, x):
        self.x = x

    def __repr__(self):
        return 'V(%r)' % (self.x,)

    def __add__(self, other):
        if isinstance(other, V):
            return V(self.x + other.x)
        if isinstance(other, int):
            return V(self.x + other)
        return NotImplemented

    def __radd__(self, other):
        return V(other * 100 + self.x)

    def __sub__(self, other):
        return V(self.x - other.x)

    def __mul__(self, k):
        return V(self.x * k)

    def __rmul__(self, k):
        return V(-self.x * k)

    def __truediv__(self, k):
        return V(self.x / k)

    def __floordiv__(self, k):
        return V(self.x // k)

    def __mod__(self, k):
        return V(self.x % k)

    def __pow__(self, k):
        return V(self.x ** k)

    def __and__(self, k):
        return V(self.x & k)

    def __or__(self, k):
        return V(self.x | k)

    def __xor__(self, k):
        return V(self.x ^ k)

    def __lshift__(self, k):
        return V(self.x << k)

    def __rshift__(self, k):
        return V(self.x >> k)

    def __neg__(self):
        return V(-self.x)

    def __pos__(self):
        return V(+self.x)

    def __invert__(self):
        return V(~self.x)

    def __abs__(self):
        return V(abs(self.x))

    def __int__(self):
        return self.x

    def __float__(self):
        return float(self.x)


a, b = V(6), V(4)
print(a + b, a - b, a * 3, 3 * a, a + 1, 2 + a)
print(a / 4, a // 4, a % 4, a ** 2, a & 3, a | 1, a ^ 5, a << 2, a >> 1)
print(-a, +a, ~a, abs(V(-3)), int(a), float(a))
try:
    a + 'x'
except TypeError:
    print('TypeError add')
try:
    a @ b
except TypeError:
    print('TypeError matmul')

# In-place: __iadd__ when defined, otherwise the plain operator.
c = V(1)
c += 5
print(c)


class Acc:
    def __init__(self):
        self.items = []

    def __iadd__(self, x):
        self.items.append(x)
        return self

    def __isub__(self, x):
        self.items.remove(x)
        return self


acc = Acc()
acc += 1
acc += 2
acc -= 1
print(acc.items)


class Cmp:
    def __init__(self, v):
        self.v = v

    def __eq__(self, o):
        return isinstance(o, Cmp) and self.v == o.v

    def __lt__(self, o):
        return self.v < o.v

    def __le__(self, o):
        return self.v <= o.v

    def __gt__(self, o):
        return self.v > o.v

    def __ge__(self, o):
        return self.v >= o.v


p, q = Cmp(1), Cmp(2)
print(p == Cmp(1), p != Cmp(1), p == q, p != q, p < q, p <= q, p > q, p >= q)
print(p == 1, 1 == p, sorted([Cmp(3), Cmp(1), Cmp(2)], key=lambda c: c.v)[0].v)
print(max([Cmp(3), Cmp(5), Cmp(4)]).v, min(Cmp(3), Cmp(2)).v)


class NeOnly:
    def __ne__(self, o):
        return 'ne called'


print(NeOnly() != 1)


class Plain:
    pass


pl = Plain()
print(pl == pl, pl == Plain(), pl != pl)
try:
    pl < pl
except TypeError:
    print('TypeError lt')


# Containers.
class Box:
    def __init__(self):
        self.d = {}

    def __getitem__(self, k):
        return self.d[k]

    def __setitem__(self, k, v):
        self.d[k] = v

    def __delitem__(self, k):
        del self.d[k]

    def __len__(self):
        return len(self.d)

    def __contains__(self, k):
        return k in self.d


bx = Box()
bx['a'] = 1
bx['b'] = 2
print(bx['a'], len(bx), 'a' in bx, 'z' in bx, 'z' not in bx)
del bx['a']
print(len(bx), 'a' in bx)
try:
    bx['a']
except KeyError:
    print('KeyError')
try:
    Plain()[0]
except TypeError:
    print('TypeError subscr')


# A sequence by __getitem__ alone is iterable and supports `in`.
class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10


print(list(Seq()), 20 in Seq(), 5 in Seq())


# Iterators.
class Count:
    def __init__(self, n):
        self.n = n
        self.i = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i


print(list(Count(3)), [x * 2 for x in Count(2)], 2 in Count(3), sum(Count(4)))
it = iter(Count(2))
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print('StopIteration')


class Gen:
    def __iter__(self):
        yield 'a'
        yield 'b'


print(list(Gen()), tuple(Gen()))
try:
    iter(Plain())
except TypeError:
    print('TypeError iter')


# Calls.
class Adder:
    def __init__(self, n):
        self.n = n

    def __call__(self, x, *rest, k=0):
        return self.n + x + sum(rest) + k


add = Adder(10)
print(add(1), add(1, 2, 3), add(1, k=5), callable(add), callable(Plain()), callable(Adder))
try:
    Plain()()
except TypeError:
    print('TypeError call')


# Context managers.
class CM:
    def __enter__(self):
        print('enter')
        return self

    def __exit__(self, t, v, tb):
        print('exit', t.__name__ if t else None)
        return t is KeyError


with CM() as cm:
    print('body', type(cm).__name__)
with CM():
    raise KeyError('k')
try:
    with CM():
        raise ValueError('v')
except ValueError:
    print('ValueError passed through')


# Hashing.
class H:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return self.v

    def __eq__(self, o):
        return self.v == o.v


print(hash(H(5)), len({H(1), H(1), H(2)}), {H(3): 'x'}[H(3)])


class EqOnly:
    def __eq__(self, o):
        return True


try:
    hash(EqOnly())
except TypeError:
    print('TypeError unhashable')


class NoHash:
    __hash__ = None


try:
    {NoHash(): 1}
except TypeError:
    print('TypeError unhashable None')
np = Plain()
print(hash(np) == hash(np), {np: 1}[np])


class BigHash:
    def __hash__(self):
        return 2 ** 40 + 3


print(type(hash(BigHash())).__name__)


# Truth: __bool__, then __len__, otherwise true.
class T:
    def __init__(self, b):
        self.b = b

    def __bool__(self):
        return self.b


class Ln:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


print(bool(T(True)), bool(T(False)), bool(Ln(0)), bool(Ln(2)), bool(Plain()), not Ln(0))
if Ln(0) or T(False):
    print('wrong')
else:
    print('both false')
try:
    len(Plain())
except TypeError:
    print('TypeError len')


# Printing: __str__ falls back to __repr__.
class R:
    def __repr__(self):
        return 'R-repr'


class S(R):
    def __str__(self):
        return 'S-str'


print(R(), str(R()), repr(R()), S(), repr(S()), [S()], '%s %r' % (S(), S()))
print('Plain object at 0x' in repr(Plain()))
