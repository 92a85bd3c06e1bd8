# Heap str values that are pure ASCII, mixed with multi-byte text: len, indexing, slicing and
# the methods taking positions must agree however the text was made, and remembering what is
# known about a text must not change its hash, equality or dict behaviour.
def heap(s):
    # A fresh heap string of the same text (joined from pieces, so never interned as a whole).
    return "".join([s[:1], s[1:]]) if len(s) > 1 else s


ascii_text = heap("The quick brown fox jumps over the lazy dog; 0123456789 " * 3)
mixed = heap("caf\u00e9 " + ascii_text + " \u20ac end")
tail_only = heap(ascii_text + "\u00e9")  # the only multi-byte character is the last one

for s in (ascii_text, mixed, tail_only):
    L = len(s)
    idx = [0, 1, 15, 16, 17, 31, 32, 33, L - 1, -1, -2, -16, -17, -L]
    print(L, [s[i] for i in idx])
    for i in (L, L + 1, -L - 1, -L - 100, 10**6):
        try:
            s[i]
            print("no error", i)
        except IndexError as e:
            print("IndexError", e)
    for a, b in ((0, 5), (5, None), (None, -5), (-200, 3), (L - 3, L + 100), (20, 10), (-1, None),
                 (True, 4), (False, -True)):
        t = s[a:b]
        print(repr(t), len(t), t == s[a:b], hash(t) == hash(s[a:b]))
    print(s.find("o", 20), s.find("o", -10), s.rfind("o", 0, 30), s.index("dog", 10),
          s.count("o", 5, -5), s.count("", 3, 9), s.startswith("quick", 4),
          s.endswith("dog", 0, 43), s.startswith(("x", "brown"), -L + 10))
    words = s.split()
    print(len(words), words[:4], [len(w) for w in words[-4:]])
    print([len(p) for p in s.partition("fox")], len(s.strip("T\u20acdne ")))
    print(len(s.replace("", "-", 7)), s.replace("o", "0", 3)[:40])

# Indices must be ints; bools count as ints.
for bad in (1.0, "1", None):
    try:
        ascii_text[bad]
    except TypeError as e:
        print("TypeError", e)
print(ascii_text[True], ascii_text[False:True])
try:
    ascii_text[2**40]
except (IndexError, OverflowError) as e:
    print(type(e).__name__)

# After len/indexing have looked at a heap text, it still hashes, compares and keys a dict
# exactly as the interned text does; the same for bytes made from it.
k = heap("alpha_beta_gamma_delta")
print(len(k), k[3], k[-3:])
d = {"alpha_beta_gamma_delta": 1, k[:5]: 2}
print(d[k], d["alpha"], k == "alpha_beta_gamma_delta", hash(k) == hash("alpha_beta_gamma_delta"))
b = k.encode()
print(b, hash(b) == hash(k), b.decode() == k, len(b.decode()), b.decode()[-5:])
m = heap("\u00e9t\u00e9 " * 10)
print(len(m), m[-2], m[1], m[-40], hash(m) == hash("\u00e9t\u00e9 " * 10), m.encode()[:6])
# Pieces cut from multi-byte text may be ASCII and pieces cut from ASCII text stay ASCII.
for piece in heap("\u00e9 abcdefghijklmnopqrstuvwxyz0123 \u20ac").split() + ascii_text.split(";"):
    print(len(piece), piece[-1:], piece[17:19])
