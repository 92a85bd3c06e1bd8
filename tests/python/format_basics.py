# str.format and f-strings: fields, numbering, conversions, nested specs, the mini-language.

from golden_util import e

print("{}{}".format(1, 2), "{1}{0}".format("a", "b"), "{0}{0}".format("é"), "{{}}".format())
print("{x}{y}".format(x=1, y="b"), "a{{b}}c".format(), "{!r}".format("a"), "{!s}".format("a"))
print("{}".format(True), "{:d}".format(True), "{}".format(b"x"), "{:}".format(12))
print("{:{}}|".format("a", 3), "{:{}{}}".format(5, ">", 4), "{0:{1}}|".format("a", 3))
print("{:{w}}|".format("a", w=2), "{!r:>6}".format("a"))
e(lambda: "{}{1}".format(1, 2))
e(lambda: "{0}{}".format(1, 2))
e(lambda: "{2}".format(1))
e(lambda: "{}".format())
e(lambda: "{x}".format(y=1))
e(lambda: "}".format())
e(lambda: "{".format())
e(lambda: "{0".format(1))
e(lambda: "{!x}".format(1))
e(lambda: "{:5".format(1))

# the mini-language
print("{:>5}|{:*^6}|{:^6}|{:5}|{:5}|{:<5}|".format("ab", "ab", "ab", "ab", 12, 12))
print("{:05}|{:x=+6}|{:+d}|{: d}|{:-d}".format(-42, 42, 5, 5, -5))
print("{:#x} {:#X} {:#o} {:o} {:b} {:#b} {:#010b} {:x} {:X}".format(255, 255, 8, 8, 5, 5, 5, 3054, 3054))
print("{:,} {:_x} {:09,} {:_} {:n} {:,}".format(1234567, 4294967295, 1234, 10**6, -3, -1234))
print("{:.2f} {:%} {:.1%} {:e} {:8.3f}|{:08.3f} {:g}".format(1, 0.5, 1, 1.5, -1.5, -1.5, 0.25))
print("{:+.1f} {: .2e} {:E} {:.0f} {:>8.2%}|".format(2.5, 0.5, 3.0, 2.0, 0.125))
print("{:c}{:c}{:^3c}|".format(65, 0x20AC, 97))
print("{:.2}|{:s}|{:4s}|{:>4.1}|{:.5}|".format("abc", "a", "e", "xyz", "é€"))
e(lambda: "{:c}".format(0x110000))
e(lambda: "{:s}".format(1))
e(lambda: "{:d}".format("a"))
e(lambda: "{:x}".format(1.5))
e(lambda: "{:=5}".format("a"))
e(lambda: "{:+s}".format("a"))
e(lambda: "{:+c}".format(65))
e(lambda: "{:5q}".format(1))
e(lambda: "{:5.2.3}".format(1))

# f-strings become format calls
x, w, s = 42, 6, "é€"
print(f"{x}|{x:>{w}}|{x!r}|{s!r}|{s:>2}|{x:#x}|{x:{w}.2f}|{{x}}")
print(f"{'a' + 'b'}|{[1, 2]}|{x * 2:,}|{s!s:^2}|{3.5:.1f}")
