# Ordering and equality of strs inside tuples and as sort keys: interned and heap strs of the
# same text, prefixes, long common parts, bytes above 0x7f, and the empty string.
long_a = 'x' * 20 + 'a'
long_b = 'x' * 20 + 'b'
heap = ''.join(['na', 'me'])  # built at run time: a heap str equal to an interned one
pairs = [
    ('name', heap), ('a', 'b'), ('b', 'a'), ('ab', 'abc'), ('abc', 'ab'), ('', 'a'), ('', ''),
    (long_a, long_b), (long_b, long_a), (long_a, long_a[:-1]), ('z', '\u00e9'), ('\u00e9', '\u00ea'),
    ('A', 'a'), ('n10', 'n9'), ('x' * 16, 'x' * 17),
]
for a, b in pairs:
    print(repr(a[-3:]), repr(b[-3:]), (a, 1) < (b, 0), (a, 1) <= (b, 0), (a, 0) > (b, 1),
          (a, 0) >= (b, 1), (a,) == (b,), (0, a) < (0, b), [a] < [b])

words = ['pear', 'n10', 'n9', '', heap, 'name2', long_b, long_a, '\u00e9t\u00e9', 'zoo', 'Zoo']
print(sorted(words))
print(sorted(words, reverse=True))
print(sorted(words, key=lambda w: (len(w) % 3, w)))
print(sorted(words, key=lambda w: (w[-1:], w), reverse=True))
