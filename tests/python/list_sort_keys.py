# Key functions in list.sort and sorted(): the order of key calls and comparisons, keys that
# build new tuples (their items, and other tuples made meanwhile, must survive the sort),
# locals, exception handlers and globals of the key function, nesting, and errors.
import gc


def exc(f):
    try:
        r = f()
    except Exception as e:
        return type(e).__name__ + ' ' + str(e)
    return r


def rnd(n, seed):
    out = []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) % 2147483648
        out.append(seed % 100)
    return out


# The exact sequence of key calls, with keys that are new tuples and with plain keys.
calls = []
data = rnd(12, 3)
print(sorted(data, key=lambda x: (calls.append(x), x % 10, x)))
print(calls)
calls = []
print(sorted(data, key=lambda x: (calls.append(x), -x), reverse=True))
print(len(calls), calls[:20])
calls = []
print(sorted(data, key=lambda x: calls.append(x) or x % 7))
print(calls)

# Items of key tuples made in the key function, kept elsewhere and checked after the sort.
kept = []


def keep(x):
    v = [x, str(x)]
    kept.append(v)
    return v


data = rnd(300, 11)
s = sorted(data, key=lambda x: (x % 5, keep(x)))
print(s[:12], s == sorted(data, key=lambda x: (x % 5, x)))
print(len(kept), all(v == [v[0], str(v[0])] for v in kept))

# Tuples kept by the key function itself, and tuples of the key's length made by the
# comparisons while the sort runs (with collections in between): all must keep their items.
saved = []


def key_saved(x):
    t = (x // 10, x)
    saved.append(t)
    return t


s = sorted(data, key=key_saved)
print(s[-8:], len(saved), all(t == (t[1] // 10, t[1]) for t in saved))

made = []


class Num:
    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        return self.v == other.v

    def __lt__(self, other):
        made.append((self.v, other.v))
        if len(made) % 50 == 0:
            gc.collect()
        return self.v < other.v

    def __gt__(self, other):
        return other < self


nums = [Num(v) for v in rnd(200, 5)]
s = sorted(nums, key=lambda n: (n.v % 3, n))
print([n.v for n in s[:10]], len(made) > 0)
print(all(len(t) == 2 and isinstance(t[0], int) and isinstance(t[1], int) for t in made))
again = [(a, b) for a, b in made]
gc.collect()
print(again == made)

# A comparison that raises part way: the list keeps its items, and tuples made afterwards
# (deeper in the stack than the sort was) are sound.
mixed = [(1, 'a'), (1, None), (0, 'b'), (2, 'c')] * 5
print(exc(lambda: mixed.sort(key=lambda t: (t[0], t[1]))), len(mixed))


def deep(n):
    if n == 0:
        return [(i, -i) for i in range(50)]
    return deep(n - 1)


print(deep(30) == [(i, -i) for i in range(50)])

# Locals start unbound on every call, and an exception handled inside the key is gone by the
# next call.
def key_local(x):
    if x > 50:
        y = x
    return y


print(exc(lambda: sorted([60, 70, 80], key=key_local)))
print(exc(lambda: sorted([60, 70, 10, 80], key=key_local)))


def key_try(x):
    try:
        return 100 // (x % 4)
    except ZeroDivisionError:
        return -1


print(sorted(rnd(20, 9), key=key_try))

# The key function runs with its own module's globals, and the sort's caller keeps its own.
scale = 1
g = {'scale': -1}
exec('def key_g(x):\n    return (x * scale, x)\n', g)
print(sorted([3, 1, 2], key=g['key_g']), scale)

# exec of the function's code object with other globals, from a comparison during the sort,
# changes the globals of the calls that follow.
code = compile('def key_c(x):\n    return (x * scale, x)\n', 'c', 'exec')
g1 = {'scale': 1}
g2 = {'scale': -1}
exec(code, g1)
n_lt = [0]


class V:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        n_lt[0] += 1
        if n_lt[0] == 3:
            exec(code, g2)
        return self.v < other.v

    def __gt__(self, other):
        return other < self

    def __eq__(self, other):
        return self.v == other.v

    def __mul__(self, k):
        return V(self.v * k)


print([t.v for t in sorted([V(i) for i in (5, 3, 8, 1, 9, 2, 7)], key=g1['key_c'])])

# Errors from the key function propagate with the list partly sorted.
def key_fails(x):
    if x == 7:
        raise ValueError('seven')
    return (x, x)


a = rnd(30, 2) + [7]
print(exc(lambda: a.sort(key=key_fails)), len(a), sorted(a) == sorted(rnd(30, 2) + [7]))

# A key function that sorts with itself, and recursion through the key function.
def key_nested(x):
    inner = sorted([x % 3, x % 5, x % 7], key=key_nested) if isinstance(x, int) and x > 9 else []
    return (len(inner), x)


print(sorted(rnd(25, 4), key=key_nested))


def key_deep(x):
    return key_deep(x)


print(exc(lambda: sorted([1, 2], key=key_deep)).split()[0])
print(sorted(rnd(10, 6), key=lambda x: (x,)), sorted([2, 1], key=lambda x: ()))
