# List subscripting: indexes, slices with negative and extended steps, slice assignment and
# deletion (step 1 only).


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


a = [0, 1, 2, 3, 4, 5]
print(a[0], a[-1], a[5], exc(lambda: a[6]), exc(lambda: a[-7]), exc(lambda: a['1']))
print(a[True], exc(lambda: a[1.0]))
print([1, 2, 3][::-1], [0, 1, 2, 3][3:1:-1], [0, 1, 2][5:], [0, 1, 2][-5:2])
cases = [(None, None, 2), (1, None, 2), (None, None, -2), (4, 0, -1), (-1, -4, -1), (2, 2, 1),
         (4, 1, 1), (1, 4, -1), (-100, 100, 3), (100, -100, -3), (5, None, -1), (None, 2, -1)]
for s in cases:
    print(s, a[slice(*s)])
print(exc(lambda: a[::0]), exc(lambda: a['x':]))

a = [1, 2, 3]
a[1:2] = [7, 8, 9]
print(a)
del a[0:2]
print(a)
b = [1, 2, 3]
b[0:1] = b
print(b)
b = [1, 2, 3]
b[:] = b
print(b)
b[1:] = ()
print(b)
b[5:] = (7, 8)
print(b)
b[:0] = [0]
print(b)
b[1:3] = []
print(b)
b[-1:] = [1, 2, 3, 4, 5, 6, 7, 8]
print(b, len(b))
b[2:1] = ['x']
print(b)
try:
    a[::2] = [0, 0]
except NotImplementedError as e:
    print('NotImplementedError', e.args)
try:
    del a[::2]
except NotImplementedError:
    print('NotImplementedError del')
try:
    a[0:1] = 5
except TypeError:
    print('TypeError')
try:
    a[0:1] = 'ab'
except TypeError:
    print('TypeError str')
a = [1, 2, 3, 4]
a[0] = 'z'
a[-1] = 'y'
del a[1]
print(a)
try:
    del a[10]
except IndexError:
    print('IndexError')
try:
    a[10] = 1
except IndexError:
    print('IndexError store')
