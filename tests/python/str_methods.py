# The string methods on str and bytes receivers, including text with multi-byte characters.

from golden_util import e

t = "aé€aé"
print(t.find("é"), t.rfind("é"), t.find("a", 1), t.find("a", -2), t.find("€", None, 2))
print(t.find("€", None, 3), t.find("a", 3, 1), t.index("€"), t.rindex("a"))
print("abc".find(""), "abc".rfind(""), "abc".find("", 1), "abc".rfind("c", 0, 2))
e(lambda: t.index("x"))
e(lambda: t.find(b"a"))
e(lambda: t.find(97))
print(b"abc".find(98), b"abc".find(b"c"), b"a\xc3\xa9a".rfind(b"a"), b"abc".find(b"z"))
e(lambda: b"abc".find(300))
e(lambda: b"abc".find("b"))
print("abc".count(""), "aé€".count(""), b"\x80\x80".count(b""), "aaaa".count("aa"))
print("aaaa".count("a", 1, -1), "ééé".count("é", 1), "abab".count("ab", 1))
print("abcab".startswith("ab"), "abcab".startswith("ca", 2), "abcab".startswith("ca", 2, 3))
print("abcab".endswith("ab"), "abcab".endswith("bc", 0, 3), "abc".endswith(("x", "c")))
print("abc".startswith(("x",)), "abc".startswith(""), "é€".endswith("€", -1), b"abc".endswith(b"bc"))
e(lambda: "abc".startswith(1))

# splitting and joining
print("  a  b  ".split(), "".split(), " \t\v\f ".split(), "".split(","))
print("a,,b".split(","), "a b c ".split(None, 1), "a b c ".split(None, 0), "a,b,c".split(",", 1))
print("a,b".split(",", -5), "a€b€".split("€"), b"a b".split(), b"a,b".split(b","))
e(lambda: "a,b".split(""))
e(lambda: "a,b".split(b","))
print("a,b,c".rsplit(",", 1), "a,b,c".rsplit(",", 5), "a,b,c".rsplit(",", 0), "a,b,c".rsplit(","))
print("aaa".rsplit("aa", 1), " a b ".rsplit(None), "a€b€c".rsplit("€", 1))
e(lambda: "a,b".rsplit("", 1))
print("a\r\nb\rc\n".splitlines(), "a\r\nb\rc\n".splitlines(True), "".splitlines())
print("a\n\nb".splitlines(keepends=True), "x".splitlines(), "\n".splitlines())
print(",".join(["a", "é"]), "--".join(("a", "b", "c")), ",".join("abc"), repr(",".join([])))
print(b",".join([b"a", b"b"]), "".join(["x"]))
e(lambda: ",".join(["a", 1]))
e(lambda: ",".join([b"a"]))
print("ab,cd".partition(","), "a,b,c".rpartition(","), "abc".partition(","), "abc".rpartition(","))
print(b"a=b".partition(b"="), "a€b".partition("€"))
e(lambda: "abc".partition(""))

# stripping, replacing, padding
print(repr(" \t a b \n".strip()), repr("  a ".lstrip()), repr("  a ".rstrip()))
print("xyaxy".strip("yx"), "éaé".strip("é"), repr("   ".strip()), " abc ".strip(None))
print(b"  x  ".strip(), b"  ".strip(), b"xax".strip(b"x"))
e(lambda: "abc".strip(b"a"))
print("abc".replace("", "-"), "éa".replace("", "-"), "abc".replace("", "-", 2))
print(b"\xc3\xa9".replace(b"", b"-"), "aaa".replace("a", "b", 2), "aaa".replace("a", "xy"))
print("aaaa".replace("aa", "b"), "a€b".replace("€", ""), "abc".replace("b", "x", -1))
print("abc".replace("x", "y"), "ab".replace("abc", "y"), "aXbX".replace("X", "€"))
e(lambda: "abc".replace(b"b", "x"))
print(repr("ab".center(6)), repr("abc".center(5)), repr("ab".center(-1)), repr("é".center(3)))

# case and classes
print("aB1€".upper(), "aB1€".lower(), b"aB".lower(), b"aB".upper())
print("".isdigit(), "0123".isdigit(), "12a".isdigit(), "ab".isalpha(), "a1".isalpha())
print(" \t\n\r\v\f".isspace(), "".isspace(), " a".isspace())
print("A1".isupper(), "1".isupper(), "Ab".isupper(), "a b".islower(), "".islower(), b"AB".isupper())

# hexadecimal text
print(b"\x01\xab".hex(), b"\x01\xab".hex(":"), b"".hex(), b"\x00\xff".hex("-"))
