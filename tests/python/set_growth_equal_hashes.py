# Sets grow by re-inserting every element. Elements that share a hash (tuples of the same
# items in any order do) probe past each other; equality with Python-level __eq__ is still
# asked as elements are re-placed, in the same order as before.
import sys

perms = []


def permute(prefix, rest):
    if not rest:
        perms.append(tuple(prefix))
    for i in range(len(rest)):
        permute(prefix + [rest[i]], rest[:i] + rest[i + 1:])


permute([], [0, 1, 2, 3, 4])
s = set()
for p in perms:
    s.add(p)
print(len(perms), len(s), all(p in s for p in perms), (5, 4, 3, 2, 1) in s)
s2 = set(perms) | {(0, 1, 2, 3, 4)}
print(len(s2), s2 == s, len(s & set(perms[:30])))
mixed = set()
for i in range(40):
    mixed.add(("k", i % 7, float(i)))
    mixed.add(i * 1000003)
    mixed.add("s%d" % (i % 11))
print(len(mixed))

calls = []


class Key:
    def __init__(self, n):
        self.n = n

    def __hash__(self):
        return 7

    def __eq__(self, other):
        calls.append((self.n, getattr(other, "n", other)))
        return isinstance(other, Key) and other.n == self.n


objs = set()
for i in range(12):
    objs.add(Key(i))
    objs.add(7 + 17 * i)
    objs.add("n%d" % i)
print(len(objs), len(calls))
print(calls[:8])
print(sorted(calls, key=str)[-5:])
