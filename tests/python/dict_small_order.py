# Small dicts and sets (up to 223 slots) print in the order of their hash tables: a key sits
# at its hash modulo the table size, or the next free slot after it. (Tuples hash from a seed
# that is an address, so only one-element dicts of them are printed.)
print({1: 2, "a": 3, "b": 4})
print({"zeta": 1, "alpha": 2, "mid": 3, "beta": 4, "omega": 5})
print({"x", "y", "z"}, frozenset({"b", "a"}), {(1, 2): 0})
d = {}
for i in range(11):
    d["k%d" % i] = i
print(d)
del d["k3"], d["k7"]
d["new"] = 0
print(d, list(d.keys())[:4])
big = {}
for i in range(223):
    big["w" + str(i * 7)] = i
print(len(big), list(big)[:12], list(big)[-6:])
s = set()
for i in range(100):
    s.add("s%d" % i)
    s.add(i * 3)
print(len(s), list(s)[:10])
print(set(range(20, 0, -3)), {i * 1.5 for i in range(6)})
