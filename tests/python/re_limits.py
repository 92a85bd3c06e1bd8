# re: pattern errors and the limits of the byte program.
import re

bad = [
    "a\\", "*a", "a|*", "(*a)", "^*", "a**", "a+*", "(a", "((a)", "[a", "[a-", "[a\\",
    "[\x00]", "[a-\x00]", "(?=a)", "(?", "[a-\\d]",
]
for p in bad:
    try:
        re.compile(p)
        print("compiled", repr(p))
    except ValueError as e:
        print("ValueError", repr(p), e)
for p in ("a)", ")", "a|b)c"):
    try:
        re.compile(p)
    except ValueError as e:
        print("ValueError", repr(p), e)

# At most 63 capturing groups (the slot of group k's end, 2k + 1, is one signed byte).
print(len(re.compile("(a)" * 63).match("a" * 63).groups()))
try:
    re.compile("(a)" * 64)
except ValueError as e:
    print("64 groups:", e)
# Non-capturing groups have no such limit.
print(re.compile("(?:a)" * 100).match("a" * 100).span())

# A class holds at most 127 items.
print(re.compile("[" + "a" * 127 + "]").match("a").span())
try:
    re.compile("[" + "a" * 128 + "]")
except ValueError as e:
    print("128 class items:", e)

# A repeated or alternated item spans at most about 125 bytes of code (2 per literal).
for n in (62, 63, 64):
    fits = []
    for p in ("(?:" + "a" * n + ")*", "(?:" + "a" * n + ")+", "(?:" + "a" * n + ")?",
              "a" * n + "|b"):
        try:
            re.compile(p)
            fits.append(True)
        except ValueError:
            fits.append(False)
    print(n, "literals repeated with * + ? and alternated fit:", fits)

# The matcher recurses at each repeat step: a long run ends in the stack guard's RuntimeError,
# never a crash.
try:
    re.match("a*", "a" * 200000)
except RuntimeError as e:
    print("RuntimeError", e)
try:
    re.match("(?:)*", "")
except RuntimeError as e:
    print("RuntimeError for an empty loop")
print(re.match("a*", "a" * 1000).end())
