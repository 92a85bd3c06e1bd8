# The built-in iterator types enumerate, filter, map, zip and reversed, the iterator for
# objects that only have __getitem__, and how errors from inner code propagate.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


print(list(enumerate('ab', 5)), list(enumerate(iterable='ab', start=1)), list(enumerate([])))
print(list(enumerate((7, 8), start=-2)), exc(lambda: enumerate()), exc(lambda: enumerate(1)))
print(exc(lambda: enumerate('a', 'b')), exc(lambda: enumerate('a', bad=1)))
e = enumerate('xyz')
print(next(e), next(e), list(e), list(e), iter(e) is e)
print(list(filter(None, [0, 1, '', 'a', [], [0], None])), list(filter(lambda x: x % 2, range(7))))
print(exc(lambda: filter(None)), exc(lambda: list(filter(lambda x: 1 / x, [1, 0]))))
print(list(map(pow, [2, 3], [2])), list(map(str, range(3))), list(map(lambda *a: a, 'ab', 'cd', 'ef')))
print(exc(lambda: map(str)), exc(lambda: list(map(int, ['1', 'x']))))
print(list(zip()), list(zip('ab', 'xyz')), list(zip([1, 2, 3])), list(zip('a', 'b', 'c', 'd')))
print(exc(lambda: zip(1)))
it = iter([1, 2, 3, 4])
print(list(zip(it, 'ab')), list(it))
print(list(reversed([1, 2, 3])), list(reversed((1,))), list(reversed('abc')), list(reversed([])))
print(list(reversed(range(4))), exc(lambda: reversed(5)), exc(lambda: list(reversed({1}))))
print(exc(lambda: reversed()), exc(lambda: reversed([1], [2])))


class Seq:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        return i * 10


class Rev:
    def __reversed__(self):
        return iter('own')


print(list(reversed(Seq())), list(reversed(Rev())))


class Items:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i


class Stop:
    def __getitem__(self, i):
        if i == 2:
            raise StopIteration
        return -i


class Bad:
    def __getitem__(self, i):
        raise KeyError(i)


print(list(Items()), list(Stop()), [x for x in Items()], exc(lambda: list(Bad())))
print(sum(Items()), 2 in Items(), 5 in Items())

# iterators compose and run lazily
m = map(lambda x: x * 2, filter(lambda x: x[1] > 5, enumerate([5, 6, 7])))
print(list(m), list(m))
print(sorted(dict(zip('abc', range(3))).items()), sorted(map(abs, [-3, 1, -2])))
print(type(enumerate('')).__name__, type(zip()).__name__, type(map(str, '')).__name__)
print(type(iter([])).__name__, type(iter(range(1))).__name__, type(reversed([])).__name__)
