# str keys met in both forms (interned and heap) and with colliding one-byte hashes; strip,
# startswith and endswith where ASCII bytes meet multi-byte characters.

# Texts built at run time are heap objects; the same text written in the source is interned.
d = {}
parts = ["ab", "cd", "ef"]
built = "".join(parts)
d[built] = 1
print(d["abcdef"], "abcdef" in d, d.get("abc" + "def"), d.get("abcdeg", "none"))
d["abcdef"] = 2
print(len(d), d[built])
# Many texts, so that one-byte hashes collide; each is found by an equal text of either form.
words = ["w%d" % i for i in range(300)]
counts = {}
for rep in range(3):
    for w in words:
        key = "".join([w[0], w[1:]])
        counts[key] = counts.get(key, 0) + 1
print(len(counts), min(counts.values()), max(counts.values()), counts["w7"], counts["w299"])
for w in words[::37]:
    del counts[w]
print(len(counts), "w0" in counts, "w1" in counts, counts.setdefault("w37", -1), counts.get("w38"))
mixed = {1: "one", "1": "text", (1, "1"): "pair", b"1": "bytes"}
print(mixed[1], mixed["1"], mixed[(1, "1")], mixed[b"1"], mixed.get(1.0), len(mixed))

# strip: ASCII bytes beside multi-byte characters, sets of both kinds, bytes at and above 0x80.
for s, chars in [("é..é", "é"), ("aéb", "é"), ("éa", "a"), ("aé", "a"), (".,é,.", ".,"),
                 ("€x€", "x€"), ("  \t\n", None), ("", "."), ("xx", "x")]:
    print(repr(s.strip(chars)), repr(s.lstrip(chars)), repr(s.rstrip(chars)))
print(b"\x80a\x80".strip(b"\x80"), b"a\x80".rstrip(b"a"), bytearray(b"..x..").strip(b"."))
s = "word"
print(s.strip(".,") is s, s.lstrip("x") is s)

# startswith / endswith on whole texts and with ranges or tuples.
for s, p in [("abc", ""), ("", ""), ("a", "ab"), ("é", "\xc3"), ("éa", "é"), ("aé", "é"),
             ("abc", "abc"), ("abc", "abd")]:
    print(s.startswith(p), s.endswith(p), end="; ")
print()
print("abc".endswith("c", 0, 2), "abc".startswith(("x", "ab")), b"abc".startswith(b"ab"))
try:
    "abc".startswith(b"a")
except TypeError:
    print("TypeError")
