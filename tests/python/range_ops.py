# range: lengths, truth, indexing, slicing, attributes, iteration and the errors.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


for r in (range(5), range(0, 10, 3), range(10, 0, -3), range(5, 0), range(-5), range(0),
          range(2, 3), range(-3, 3, 2), range(3, -3, -2), range(0, 10, 20), range(7, 7, -1)):
    print(r, len(r), bool(r), list(r), r.start, r.stop, r.step)
r = range(0, 10, 2)
print(r[0], r[-1], r[4], exc(lambda: r[5]), exc(lambda: r[-6]), exc(lambda: r['a']))
print(r[1:3], r[::-1], list(r[::-1]), r[1:], r[:100], r[::2], r[-2:], list(range(10)[::-3]))
print(range(10)[5:2], len(range(10)[5:2]), range(10)[2:8:-1])
print(exc(lambda: range(0, 5, 0)), exc(lambda: range()), exc(lambda: range(1, 2, 3, 4)))
print(exc(lambda: range('a')), exc(lambda: range(1.5)), exc(lambda: range(2 ** 31)))
print(exc(lambda: r[::0]), 4 in r, 5 in r, sum(range(101)))
try:
    r.start = 3
except AttributeError:
    print('AttributeError')
try:
    r[0] = 1
except TypeError:
    print('TypeError')
it = iter(range(3))
print(next(it), next(it), next(it), exc(lambda: next(it)))
print([x * x for x in range(1, 6)], tuple(range(3, 0, -1)))
