# String formatting: printf-style, str.format and f-strings with widths, fills, signs, bases
# and fixed-point floats whose values are exact in single precision.
import sys


def row(i):
    q = (i % 40) * 0.25 - 3.0
    name = "item%d" % (i % 13)
    parts = [
        "%5d|%-6s|%04x|%+d" % (i, name, i & 0xFFFF, i - 500),
        "%8.2f %.3f %e" % (q, q * 0.5, 1.5 * (i % 7 + 1)),
        "{:>8}|{:<8}|{:^9}|".format(name, i, "x" * (i % 5)),
        "{0:08b} {1:o} {0:X} {2!r}".format(i & 255, i, name),
        f"{i:>6,}|{q:7.2f}|{name!s:>10}|{i % 97:03d}",
        "[%s] %r %c" % (str(i), name, 65 + i % 26),
        "{:.1%}".format((i % 8) / 8.0),
    ]
    return " ".join(parts)


def main(n):
    total = 0
    sample = 0
    for block in range(n):
        lines = [row(block * 50 + k) for k in range(50)]
        text = "\n".join(lines)
        total += len(text)
        sample = (sample * 7 + sum(ord(text[k]) for k in range(0, len(text), 53))) & 0xFFFFFFF
    print("checksum", total, sample)
    print(row(1234))


main(int(sys.argv[1]) if len(sys.argv) > 1 else 60)
