# str and bytes: UTF-8 indexing, slicing, iteration, operators and printed forms.

from golden_util import e


t = "aé€😀"
print(len(t), len("aé€"), len(""), len(b"\x80\x80"))
print(t[0], t[1], t[2], t[3], t[-1], t[-4])
e(lambda: t[4])
e(lambda: t[-5])
e(lambda: t["x"])
e(lambda: "abc"[3])
print(t[1:], t[-2:], t[1:-1], t[-100:2], repr(t[3:1]), repr("abc"[5:]))
print([c for c in "hé€"], [b for b in b"a\xff"], [c for c in ""])
print(b"abc"[1], b"abc"[-1], b"abc"[1:], b"abc"[-9:9])
e(lambda: b"abc"[3])

# operators
print("ab" + "cd", b"ab" + b"cd", "ab" * 3, b"ab" * 2, repr("ab" * -1), b"x" * 0)
print(3 * "ab" if False else "ab" * True)
e(lambda: "ab" + b"cd")
e(lambda: b"ab" + "cd")
e(lambda: "ab" + 1)
e(lambda: "ab" * "x")
print("ab" == b"ab", b"ab" == "ab", "ab" != "ac", "ab" < "abc", "ab" >= "ab", "é" > "z")
print(b"\x80" > b"\x7f", b"ab" < b"b")
e(lambda: "a" < b"b")
print("b" in "abc", "" in "abc", "€" in "a€", "d" not in "abc", b"a" in b"abc", 98 in b"abc")
e(lambda: 1 in "abc")
e(lambda: "a" in b"abc")
print(bool(""), bool("a"), bool(b""), bool(b"\x00"))
print(hash("abc") == hash("ab" + "c"))
print({"ab": 1}["a" + "b"])

# printed forms
print(repr("it's"), repr('a\'b"c'), repr('say "hi"'))
print(repr("\t\n\r\\\x01\x7f"), repr("a\u2028b"), repr("\xa0"), repr("\xad\xe9"))
print(repr("\u200b\uffff\U0001f600"))
print(repr(b"\x00\x80A"), repr(b"it's"), str(b"\xff\n"))
print(str(b"ab"), repr(str(b"ab")))

# construction
print(repr(str()), str(12), str("é"), str(b"\xc3\xa9", "utf8"), str(b"x", "UTF-8"))
e(lambda: str(b"\xff", "utf-8"))
e(lambda: str(b"\xc3\xa9", "ascii"))
print(bytes(), bytes(3), bytes([1, 255]), bytes((65, 66)), bytes(b"xy"))
print(bytes("é", "utf-8"), bytes("ab", "ascii"))
e(lambda: bytes(-1))
e(lambda: bytes([1, 256]))
e(lambda: bytes("é", "ascii"))
e(lambda: bytes("x"))
print("é€".encode(), b"\xc3\xa9".decode(), b"\xc3\xa9".decode("utf-8"))
e(lambda: b"\xff".decode())
