# slice objects: construction, attributes, indices(), printing, hashing and the errors.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


s = slice(3)
print(s, s.start, s.stop, s.step, slice(1, 2), slice(1, 2, 3), slice('a', [1], None))
print(slice(None, None, -1).indices(4), slice(-10, 10).indices(4), slice(1, 3).indices(2))
print(slice(None, None, 2).indices(5), slice(10, -10, -2).indices(5), slice(-2, None).indices(5))
print(slice(3, 1).indices(5), slice(None, None, None).indices(0))
print(exc(lambda: slice(0, 1, 0).indices(4)), exc(lambda: slice()), exc(lambda: slice(1, 2, 3, 4)))
print(exc(lambda: hash(slice(1))), exc(lambda: {slice(1): 2}), exc(lambda: slice('a').indices(3)))
print([1, 2, 3][slice(None, None, -1)], (1, 2, 3)[slice(1, None)])
x = [0, 1, 2, 3]
print(x[1:3], x[slice(1, 3)])
try:
    s.start = 5
except AttributeError:
    print('AttributeError')
