# collections.deque: a fixed ring with maxlen; overflow drops from the other end or raises with
# flag 1; indexing, length, iteration and the errors.
from collections import deque


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


d = deque((), 2)
d.append(1)
d.append(2)
d.append(3)
print(list(d), len(d), bool(d), d[0], d[-1], d[1], exc(lambda: d[2]), exc(lambda: d[-3]))
d.appendleft(0)
print(list(d))
d[0] = 'a'
d[-1] = 'b'
print(list(d), d.pop(), d.popleft(), len(d), bool(d), exc(lambda: d.pop()), exc(lambda: d.popleft()))
e = deque((), 2, 1)
e.append(1)
e.append(2)
print(exc(lambda: e.append(3)), exc(lambda: e.appendleft(0)), list(e))
e.popleft()
e.appendleft(9)
print(list(e), exc(lambda: e.appendleft(8)))
print(exc(lambda: deque((), 2).pop()), exc(lambda: deque((), -1)), exc(lambda: deque((), 2 ** 30 - 1)))
print(exc(lambda: deque([1])), exc(lambda: deque()), exc(lambda: deque((), 'a')))
f = deque(range(10), 4)
print(list(f), len(f), f[0])
f.extend('xy')
print(list(f), [x for x in f])
g = deque((), 0)
g.append(1)
print(len(g), list(g))
h = deque((), 3)
for i in range(10):
    h.appendleft(i)
    if i % 3 == 0:
        h.pop()
print(list(h))
try:
    del f[0]
except TypeError:
    print('TypeError del')
print(exc(lambda: hash(deque((), 1))) == 'TypeError' or 'hashable')
print(type(d).__name__)
