# collections.namedtuple: construction with positional and keyword arguments, attributes,
# printing, tuple behaviour, and the errors.
import collections
from collections import namedtuple, OrderedDict


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


P = namedtuple('P', 'x y')
p = P(1, 2)
print(p, P(1, y=2).y, P(y=5, x=4), P(x=1, y=2) == (1, 2), (1, 2) == p, p == P(1, 2), p != (1, 3))
print(p.x, p.y, p[0], p[-1], p[:1], len(p), list(p), 2 in p, p + (3,), p * 2, hash(p) == hash((1, 2)))
print(isinstance(p, tuple), isinstance(p, P), type(p).__name__, P)
a, b = p
print(a, b, p < (1, 3), (0, 5) < p, sorted([P(2, 0), P(1, 9)]))
print(exc(lambda: P(1)), exc(lambda: P(1, 2, 3)), exc(lambda: P(1, 2, x=3)), exc(lambda: P(1, z=2)))
print(exc(lambda: P(1, x=2)), exc(lambda: p.z), exc(lambda: p.count(1)))
try:
    p.x = 5
except AttributeError:
    print('AttributeError store')
try:
    del p.x
except AttributeError:
    print('AttributeError del')
Q = namedtuple('Q', ['a', 'b', 'c'])
print(Q(1, 2, 3), Q(*'xyz').c)
R = namedtuple('R', ('only',))
print(R(None), R(only=[1]).only)
S = namedtuple('S', 'a, b')
s = S(1, 2)
print(len(s), s[0], s[1], s)
print(exc(lambda: namedtuple('T', 5)), exc(lambda: namedtuple('T', [1])), exc(lambda: namedtuple('T')))
print(collections.__name__, collections.deque is not None, OrderedDict is collections.OrderedDict)
o = OrderedDict()
o['z'] = 1
o['a'] = 2
print(o, list(o))
