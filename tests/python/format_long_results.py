# Formatting results around and beyond the size that is built without the heap: every length
# from short to several times that size, through literal runs, fields, padding and escapes, for
# str.format, f-strings and the % operator on str and bytes; errors raised after the result
# has grown past it leave later formatting intact.
def check(label, got, want_len):
    print(label, len(got), got[:12], got[-12:], len(got) == want_len)


for n in (0, 1, 60, 120, 126, 127, 128, 129, 130, 200, 255, 256, 257, 600):
    lit = "x" * n
    check("fmt", "{}|{:>5}|{{}}".format(lit, n), n + 10)
    check("fst", f"{lit}{n:08d}{'é' * 3}", n + 11)
    check("pct", "%s-%5d-%%-%r" % (lit, n, "q"), n + 12)
    check("pad", "%*s|" % (n, "ab"), max(n, 2) + 1)
    check("cut", "%.*s" % (n // 2, lit + "é" * n), n // 2)
    check("byt", b"%s:%d" % (lit.encode(), n), n + 1 + len(str(n)))
    check("rep", "%r" % (lit + "\n"), n + 4)
    check("nst", "{:{}}|{:{w}}".format("a", n, "b", w=3), max(n, 1) + 4)

# A value whose str form is long, placed with and without width and precision.
long_list = list(range(80))
s = "[%s] [%.10s] [%-400s]" % (long_list, long_list, long_list)
print(len(s), s[:30], s[-30:].rstrip())
print(len("{!r:^500}".format(long_list)), len("%s" % ("é" * 200)), ("%s" % ("é" * 200))[-2:])

# Errors after a long prefix; the next operations are unaffected.
for bad in ("%s %s" % ("y" * 300, "%d"), "{}" + "z" * 300 + "{"):
    try:
        if bad.startswith("{}"):
            bad.format(1)
        else:
            bad % ("v",)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
try:
    ("w" * 300 + "%s %s") % (1,)
except TypeError as e:
    print("TypeError", e)
print(len("%s%s" % ("a" * 200, "b" * 200)), "{0}{0}".format("c" * 150)[148:152], "%.3s" % "éé", "{:.3}".format("é" * 150))
