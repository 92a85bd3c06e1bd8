# Results that hold the same text as the receiver (case conversion that changes nothing) and
# texts whose hash is first asked for long after they were made (long joins, replacements).

words = "Alpha beta GAMMA delta 1x2".split()
print([w.lower() for w in words], [w.upper() for w in words])
x = "".join(["be", "t", "a"])  # a text no literal interns
y = x.lower()
print(y == x, y is x, hash(y) == hash(x), y.upper(), x, len(y))
d = {y: 1}
print(d[x], d.get("".join(["bet", "a"])), x in d, y.upper().lower() in d)
b = bytes("bytes-1", "utf-8")
print(b.lower() == b, b.lower() is b, b.upper(), hash(b.lower()) == hash(b))
ba = bytearray(b"abc")
low = ba.lower()
low[0] = 65
print(ba, low, ba.upper() is ba, ba.lower() is ba)
print(b"\xc3\xa9a".upper(), "".lower() == "", "x.y".upper().lower(), "Q".lower(), "q".lower())

long1 = "-".join(str(i) for i in range(200))
long2 = "-".join([str(i) for i in range(200)])
print(len(long1), long1 == long2, long1 is long2, hash(long1) == hash(long2))
d = {long1: "a"}
print(d[long2], long2 in d, d.get(long1 + "-"))
long3 = long1.replace("199", "xyz")
print(long3 == long1, long3[-5:], long3 < long1, len({long1, long2, long3}))
parts = [s.strip() for s in (" one ", "two ", " three")]
print(parts, {p: len(p) for p in parts}["three"], "%s|%s" % tuple(parts[:2]) == "one|two")
