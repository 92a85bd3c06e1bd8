# re: compiling, matching and searching; match objects and their offsets.
import re

# Each case: pattern, subject, then the groups of re.match and re.search (None: no match).
cases = [
    ("a|b|c", "b"),
    ("a|b|c", "xc"),
    ("(a|b)*c", "ababc"),
    ("a*?b", "aaab"),
    ("a+?", "aaa"),
    ("a+", "aaa"),
    ("a?a", "a"),
    ("(a)(b)?", "ac"),
    ("x(?:ab)+y", "xababy"),
    ("[a-]+", "a--a-b"),
    (r"[\d_]+", "12_3x"),
    (r"[^\s]+", "ab cd"),
    (r"\w+@\w+\.com", "mail: me@here.com!"),
    (r"\D\S\W", "a\tb!"),
    (r"\a\b\f\n\r\t\v", "\a\b\f\n\r\t\v"),
    (r"\.\*\[", ".*["),
    ("a.c", "a\nc"),
    ("^ab$", "ab"),
    ("^ab$", "abc"),
    ("b$", "ab"),
    ("", "abc"),
    ("(((a)))", "a"),
]
for pattern, subject in cases:
    out = []
    for f in (re.match, re.search):
        m = f(pattern, subject)
        out.append(None if m is None else (m.group(0),) + m.groups())
    print(repr(pattern), repr(subject), out)

# Anchors refer to the real start of the subject, also with pos.
r = re.compile("^b")
print(r.search("ab"), r.search("ab", 1), r.match("ab", 1))
r = re.compile("ab")
print(r.match("xxab", 2).span(), r.search("xxabab", 3).span(), r.search("xxab", 0, 3))
print(re.compile("b$").search("abc", 0, 2).span())
# pos and endpos are clamped to the subject.
print(r.search("ab", -5).span(), r.search("ab", 0, 99).span(), r.search("ab", 5), r.search("ab", 1, 0))

# Match objects: group numbers, non-participating groups, spans.
m = re.match("(a)|(b)", "b")
print(m.group(0), m.group(1), m.group(2), m.groups(), m.span(), m.span(1), m.span(2))
print(m.start(), m.end(), m.start(1), m.end(1), m.start(2), m.end(2))
for n in (-1, 3):
    try:
        m.group(n)
    except IndexError as e:
        print("IndexError", e)
try:
    m.span(3)
except IndexError as e:
    print("IndexError", e)
print(re.match("abc", "abc").groups())

# Offsets in a str subject count characters; a bytes subject counts bytes.
m = re.search("b+", "ééxbbé")
print(m.span(), m.start(), m.end(), m.group(0))
m = re.search(b"b+", "ééxbbé".encode())
print(m.span(), m.group(0))
print(re.search(".b", "éb").span(), re.search(".b", "éb").group(0))
print(re.search("[^a]", "aé").group(0), re.search(r"\W", "aé").span())
print(re.compile("x").search("ééx", 2).span(), re.compile("é").search("aéé", 2).span())

# Results have the subject's type; flags are accepted and ignored.
print(re.match(b"a(b)", b"abc").group(1), re.match("a", "a", 0).group(0))
print(re.compile("a", 123).match("a").group(0), re.search("a", "ba", 7).span())

# Printed forms.
print(str(re.compile("a")).startswith("<re 0x"), re.match("(a)(b)", "ab"))
