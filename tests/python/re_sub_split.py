# re: sub with group references and callables, split, and their limits.
import re

s = "cat"
print(re.sub("x*", "-", "abc") is "abc", re.sub("z", "-", s) is s)
print(re.sub("(a)", r"\1\1", "cat"), re.sub("(a)", r"\g<1>\g<1>", "cat"))
print(re.sub("(a)|(b)", r"[\1\2]", "abc"), re.sub("a", r"\\", "aba"), re.sub("a", r"\x", "ab"))
print(re.sub("(a)", r"\g<1", "ab"), re.sub("(a)", r"\g<x>", "ab"), re.sub("(a)", "\\", "ab"))
print(re.sub("a", "b", "aaaa", 2), re.sub("a", "b", "aaaa", 0), re.sub("a", "b", "aaaa", -1))
print(re.sub(r"(\d+)", lambda m: str(int(m.group(1)) * 2), "a1b22c333"))
print(re.sub(b"(b)", b"<\\1>", b"abc"), re.compile("b").sub("B", "abab", 1))
kept = []
print(re.sub("(.)", lambda m: kept.append(m) or "", "xyz"), [m.group(1) for m in kept])
print(re.sub("é", "e", "café é"), re.sub("a", "é", "aa"))
for repl in (r"\2", r"\g<2>", r"\99"):
    try:
        re.sub("(a)", repl, "cat")
    except IndexError as e:
        print("IndexError", repr(repl), e)
for repl in (b"x", lambda m: 5):
    try:
        re.sub("a", repl, "cat")
    except TypeError as e:
        print("TypeError", e)

r = re.compile(r"\s+")
print(r.split("a b  c"), r.split(" a b "), r.split("abc"), r.split(""))
print(r.split("a b c d", 2), r.split("a b c d", 0), re.compile(",").split("a,,b"))
print(re.compile("x*").split("axb"), re.compile(b",").split(b"a,b"))
print(re.compile("^a").split("aXa"))
try:
    re.compile("(,)").split("a,b")
except NotImplementedError as e:
    print("NotImplementedError", e)
