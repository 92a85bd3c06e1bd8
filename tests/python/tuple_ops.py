# Tuples: construction, the shared empty tuple, methods, operators, comparison with other
# sequence types, hashing and printing.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


t = (1, 2)
print((), (1,), t, (1, (2, 3), [4], 'x'), tuple(), tuple([1, 2]), tuple('ab'), tuple(range(3)))
e = ()
print(tuple(t) is t, tuple() is e, (1, 2)[0:0] is e, (1,) * 0 is e, tuple([]) is e)
print(tuple(x for x in range(10)), len(tuple(range(100))))
print(exc(lambda: tuple(1)), exc(lambda: tuple(1, 2)))
print(t + (3,), t * 2, 2 * t, t * -1, (1,) * 3)
u = t
u += (3,)
print(u, t, u is t)
u *= 2
print(u)
print(exc(lambda: t + [3]), exc(lambda: t * 'a'), exc(lambda: t * (2 ** 31)))
print((1, 2) == (1, 2), (1, 2) == [1, 2], (1, 2) != (1, 2, 0), (1, 2) < (1, 2, 0))
print((1, 2) < (1, 3), (2,) > (1, 9), (1, 2) <= (1, 2), (1, 2) >= (1, 3), () < (0,))
print(exc(lambda: (1, 2) < [1, 3]), exc(lambda: [1, 2] < (1, 3)), exc(lambda: (1,) < ('a',)))
print(t.count(1), (1, 1, 2).count(1), t.index(2), (1, 2, 1).index(1, 1), exc(lambda: t.index(5)))
print(t[0], t[-1], t[::1], t[1:], t[:-1], exc(lambda: t[2]), exc(lambda: t['a']))
print(exc(lambda: t[::-1]), exc(lambda: t[::2]))
try:
    t[0] = 5
except TypeError:
    print('TypeError store')
try:
    del t[0]
except TypeError:
    print('TypeError del')
print(hash((1, 2)) == hash((1, 2)), hash(()) == hash(()), type(hash((1, 'a'))).__name__)
print(exc(lambda: hash(([],))), exc(lambda: hash((1, {2}))))
d = {(1, 2): 'a'}
print(d[(1, 2)], (1, 2) in d)
a, b = t
print(a, b, 2 in t, 3 in t, list(t))
