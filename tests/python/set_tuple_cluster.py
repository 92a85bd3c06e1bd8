# Tuples that are permutations of one another share a hash, so a set of them is one cluster
# that every search walks. Items that are not small ints (user objects, floats, True, NaN,
# nested tuples) must still be compared as tuple equality compares them: in order, with
# __eq__ called for exactly the stored tuples that reach that item.
calls = []


class K:
    def __init__(self, n):
        self.n = n

    def __hash__(self):
        return 5

    def __eq__(self, other):
        calls.append((self.n, getattr(other, "n", other)))
        return isinstance(other, K) and other.n == self.n


ka, kb, kc = K(1), K(2), K(3)
s = {(0, 1, ka), (1, 0, ka), (0, 1, kb), (1, 0, kc), (0, 0, ka)}
calls.clear()
print((0, 1, K(1)) in s, calls)
calls.clear()
print((1, 0, K(3)) in s, calls)
calls.clear()
print((0, 1, K(9)) in s, calls)
calls.clear()
print((1, 1, K(1)) in s, calls)

# A user object first: every stored tuple of the key's length is asked, in probe order.
t = {(ka, 0), (kb, 0), (kc, 1), (ka, 0, 0)}
calls.clear()
print((K(3), 1) in t, calls)
calls.clear()
t.discard((K(2), 0))
print(len(t), calls)

# Equal items of other kinds, and lengths that share a hash: (3,), (1, 2) and (0, 1, 2).
u = {(1, 2), (2, 1), (3,), (0, 1, 2), (0, 3), ((1, 2), 3)}
print([x in u for x in [(1, 2.0), (True, 2), (2, 1.0), (3.0,), (0, 1.0, 2), (0, 2, 1)]])
print([x in u for x in [((2, 1), 3), ((1.0, 2), 3), (1, 2, 0), (2, 1, 0), ()]])
z = {(), (0,), (1, -1), (0, 0), (-1, 1)}
print(len(z), [x in z for x in [(), (0,), (0.0,), (False,), (0, 0.0), (-1, 1), (1, 0)]])

# NaN never equals itself, but a stored tuple is found as the same object.
nan = float("nan")
tn = (nan, 1)
n = {tn, (1, nan)}
print(tn in n, (nan, 1) in n, len(n), (tn[0], 1) in n)
n.add((nan, 1))
print(len(n))

# Removals leave deletion marks inside the cluster; later adds reuse them.
perms = [(a, b, c) for a in range(3) for b in range(3) for c in range(3) if len({a, b, c}) == 3]
p = set(perms)
for x in perms[::2]:
    p.remove(x)
print(len(p), [x in p for x in perms])
for x in perms:
    p.add(x)
p.add((2, 1.0, 0))
print(len(p), all(x in p for x in perms), (1, 2, 0) in p, (1, 2, 0.5) in p)
q = set(perms[:4]) | {(0, 1, 2.0), (True, 0, 2)}
print(len(q), len(set(perms) & q), len(q & set(perms)), len(q - set(perms)))
print(sorted(q & set(perms)) == sorted(perms[:4]))
