# Sorting with key functions that only read their argument: the results, the order in which a
# raising key stops the sort, and key functions or items that do run code of their own.

recs = []
seed = 11
for i in range(40):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    recs.append((i, seed % 100, "k%d" % (seed % 13), (seed >> 8) % 7 - 3, seed * 1.5, b"%d" % (seed % 5)))


def by_mix(r):
    x = r[1] * 7 + r[3]
    return (x, -r[0])


keys = [
    ("score", lambda r: r[1] * 100 + r[0]),
    ("tuple", lambda r: (r[3], -r[1], r[0])),
    ("str", lambda r: (r[2], r[0])),
    ("float", lambda r: r[4]),
    ("bytes", lambda r: (r[5], r[0])),
    ("local", by_mix),
    ("format", lambda r: "%s-%03d" % (r[2], r[0])),
    ("compare", lambda r: (r[1] < 50, r[3] == 0, r[0])),
]
for name, key in keys:
    for rev in (False, True):
        print(name, rev, [r[0] for r in sorted(recs, key=key, reverse=rev)])

# Keys of plain ints, strs and floats, not tuples.
print(sorted([5, -3, 12, 0, 7, -8], key=lambda x: -x))
print(sorted(["pear", "fig", "apple", "kiwi"], key=lambda s: (len(s), s)))
print(sorted([2.5, -1.0, 3.25, 0.5], key=lambda f: f * f))

# A key that raises part-way: the list is left as the sort had it at that comparison.
data = [(9, 0), (1, 1), (8, 2), (2, 3), (7,), (6, 5), (3, 4), (5, 8)]
try:
    data.sort(key=lambda r: (r[0], r[1]))
except IndexError as e:
    print("IndexError", e)
print(data)
data = [(n,) for n in [9, 5, 3, 7, 8, 1, 0, 6, 2, 4]]
try:
    data.sort(key=lambda r: 100 // r[0])
except ZeroDivisionError as e:
    print("ZeroDivisionError", e)
print(data)

# Plain items without a key function: a comparison that raises leaves the partial order.
data = [9, 5, 3, 7, 8, "x", 1, 6, 2, 4]
try:
    data.sort()
except TypeError:
    print("TypeError")
print(data)
data = [(2, "b"), (1, "z"), (2, "a"), (1, None), (0, "q")]
try:
    data.sort(reverse=True)
except TypeError:
    print("TypeError")
print(data)

# Keys that call, read globals or change state are called at every comparison.
calls = [0]


def counted(r):
    calls[0] += 1
    return r[1]


sorted(recs, key=counted)
print("counted calls", calls[0])

offset = 3
print([r[0] for r in sorted(recs[:10], key=lambda r: r[1] + offset)])

# Items that are not plain values: their own methods run at every key call.
class Rec:
    hits = 0

    def __init__(self, n):
        self.n = n

    def __getitem__(self, i):
        Rec.hits += 1
        return self.n


objs = [Rec(n) for n in [4, 2, 7, 1, 9, 3]]
objs.sort(key=lambda r: r[0])
print([o.n for o in objs], "getitem calls", Rec.hits)

# A tuple holding a list is not plain either, and the list may change during the sort.
shared = [0]
mixed = [(n, shared) for n in [3, 1, 2]]
print([m[0] for m in sorted(mixed, key=lambda r: (r[0], len(r[1])))])

# Keys kept for a long list while the heap is nearly full: the sort still completes.
big = [((i * 7919) % 1000, i) for i in range(1000)]
hog = []
try:
    while True:
        hog.append(bytearray(512))
except MemoryError:
    pass
del hog[-16:]
big.sort(key=lambda r: (r[0], r[1]))
ok = all(big[i][0] <= big[i + 1][0] for i in range(len(big) - 1))
hog = None
print("big sorted", ok, big[:3], big[-2:])
