# Membership of small ints in sets holding other kinds of equal numbers, and in small sets
# whose slots are full of deletion marks after many adds and removes.
s = {1, 2, 3, True, 5.0, 2**40 - 2**40 + 7, (1, 2), "x"}
print([x in s for x in range(-2, 10)])
print([x not in s for x in (1, 5, 7, 8, 0)])
t = set()
for i in range(40):
    t.add(i % 7)
    t.discard((i * 3) % 7)
print(sorted(t), [k in t for k in range(8)])
u = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}
for k in range(12):
    u.remove(k)
    u.add(k + 100)
print(sorted(u), [k in u for k in (0, 5, 11, 100, 111, 112)])
print(3 in set(), 3 in {4.0, 3.0}, 3 in frozenset([3]), -1 in {2**32 - 1, -1.0})
