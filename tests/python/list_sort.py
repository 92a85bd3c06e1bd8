# list.sort and sorted(): key, reverse, keyword-only arguments, errors that propagate, and a
# key function that changes the list while it is being sorted.


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__
    return r


a = [3, 1, 2]
print(a.sort(), a)
a.sort(reverse=True)
print(a)
a.sort(key=lambda x: -x)
print(a)
a.sort(key=lambda x: -x, reverse=True)
print(a)
print(exc(lambda: [1, 'a'].sort()), exc(lambda: [3, 1].sort(lambda x: x)))
print(exc(lambda: [1].sort(foo=1)))
print(sorted([5, 2, 8, 1, 9, 3]), sorted('hello'), sorted((3, 1, 2), reverse=True))
print(sorted({'b': 1, 'a': 2}), sorted([]), sorted([1]))
print(exc(lambda: sorted([1], [2])))
words = ['pear', 'fig', 'banana', 'kiwis']
print(sorted(words, key=len), sorted(words, key=lambda w: w[-1]))

# larger inputs: already sorted, reversed, many equal items, pseudo-random
import_free_seed = 12345


def rnd(n):
    global import_free_seed
    out = []
    for _ in range(n):
        import_free_seed = (import_free_seed * 1103515245 + 12345) % 2147483648
        out.append(import_free_seed % 1000)
    return out


for data in (list(range(200)), list(range(200, 0, -1)), [7] * 100, rnd(500), [1, 0] * 50):
    s = sorted(data)
    ok = all(s[i] <= s[i + 1] for i in range(len(s) - 1))
    r = sorted(data, reverse=True)
    okr = all(r[i] >= r[i + 1] for i in range(len(r) - 1))
    print(len(s), ok, okr, sorted(s) == s, s[0], s[-1])

# a comparison that raises leaves the list with all its items
a = [3, 2, None, 1]
print(exc(lambda: a.sort()), len(a), sorted(a, key=lambda x: -1 if x is None else x))

# key function errors propagate
def bad_key(x):
    if x == 2:
        raise KeyError(x)
    return x


print(exc(lambda: [1, 2, 3].sort(key=bad_key)))

# a key function that changes the list must not crash the interpreter
victim = [5, 4, 3, 2, 1]


def grow(x):
    victim.append(x)
    return x


print(exc(lambda: victim.sort(key=grow)))
victim = [5, 4, 3, 2, 1]


def shrink(x):
    victim.clear()
    return x


print(exc(lambda: victim.sort(key=shrink)), victim)
