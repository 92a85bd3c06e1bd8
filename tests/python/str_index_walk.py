# Indexing and slicing of str over ASCII and multi-byte text, at positions around the 16- and
# 32-byte blocks the walk skips, from both ends; len() over the same texts.
pieces = ["a", "bc", "\u00e9", "\u20ac", "\U0001f600", "xyz0123456789", "\u00fc\u00fc"]
seed = 7
out = []
for n in range(60):
    parts = []
    for k in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        parts.append(pieces[(seed >> 8) % len(pieces)] if n % 3 else "q" * (seed % 40))
    s = "".join(parts)
    L = len(s)
    acc = [L, len(s.encode())]
    for i in list(range(-L - 2, L + 2)):
        try:
            acc.append(ord(s[i]))
        except IndexError:
            acc.append(-1)
    for a in (None, 0, 1, 15, 16, 17, 31, 32, 33, 40, -1, -17, -33, L, L + 5, -L - 5):
        for b in (None, 0, 2, 16, 32, 33, 64, -1, -16, -32, L, L + 3):
            t = s[a:b]
            acc.append(len(t))
            acc.append(sum(map(ord, t)) % 9973)
    acc.append(s.find("\u20ac", 5))
    acc.append(s.rfind("a", 0, -3))
    acc.append(s.count("bc", 2, -2))
    out.append(sum(acc) % 1000003)
print(out)
print("".join(["\u00e9"] * 40)[35:], ("a" * 40 + "\u20ac")[40], ("\u20ac" + "a" * 40)[-41])
