# Big-integer arithmetic: the digits of pi from an unbounded spigot.
import sys


def pidigits(count):
    q, r, t, k, n, l = 1, 0, 1, 1, 3, 3
    digits = []
    while len(digits) < count:
        if 4 * q + r - t < n * t:
            digits.append(n)
            q, r, n = 10 * q, 10 * (r - n * t), (10 * (3 * q + r)) // t - 10 * n
        else:
            q, r, t, k, n, l = (q * k, (2 * q + r) * l, t * l, k + 1,
                                (q * (7 * k + 2) + r * l) // (t * l), l + 2)
    return digits


def main(n):
    d = pidigits(n)
    tail = "".join(str(x) for x in d[-12:])
    print("checksum", sum(d), tail)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 800)
