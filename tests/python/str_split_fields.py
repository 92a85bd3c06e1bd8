# split with field counts on both sides of the number it holds while counting (whitespace runs,
# a separator, maxsplit reached before and after that point), and dicts probed with str keys
# that pass deleted slots, interned keys and keys of other kinds.

for n in (0, 1, 47, 48, 49, 50, 130):
    words = ["w%d" % i for i in range(n)]
    t = "  " + "  \t".join(words) + " \n"
    got = t.split()
    print(n, got == words, len(t.split(" ")), len(",".join(words).split(",")), end=" ")
    for m in (0, 1, 47, 48, 49, 200):
        a = t.split(None, m)
        b = ",".join(words).split(",", m)
        print(len(a), repr(a[-1][:6]) if a else "-", len(b), end=" ")
    print()
print("".split(), "".split(","), " ".split(), ",".split(","), "a,,b,".split(","))
print("a  b  ".split(None, 1), "  a b".split(None, 0), "xaax".split("aa"), "aaa".split("aa"))
print(b"a b\tc".split(), bytearray(b"1,2,,3").split(b","), b" x ".split(None, 1))
long = ",".join(str(i) for i in range(100))
pieces = long.split(",")
print(len(pieces), pieces[47:50], pieces[-1], long.split(",", 60)[-1][:8])


class Key:
    def __init__(self, h):
        self.h = h

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        return isinstance(other, Key) and other.h == self.h


d = {}
texts = ["k%d" % i for i in range(200)]
for i, t in enumerate(texts):
    d["".join(["k", str(i)])] = i  # heap str keys
for i in range(0, 256, 3):
    d[Key(i)] = -i
d["append"] = "interned"
for t in texts[::5]:
    del d[t]
found = [d.get("k" + str(i), None) for i in range(200)]
print(len(d), sum(1 for v in found if v is None), sum(v for v in found if v is not None))
print(d.get("append"), d.get("".join(["app", "end"])), d[Key(9)], Key(10) in d, "k5" in d)
d.setdefault("k5", "again")
print(d["k5"], d.pop("k6"), "k6" in d, len(d))
