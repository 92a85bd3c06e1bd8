# Recursion and calls: recursive functions, default and keyword arguments, *args, closures.
import sys


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def tak(x, y, z):
    if y >= x:
        return z
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))


def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))


def scaled(a, b=2, c=3):
    return a * b + c


def total(*args):
    s = 0
    for a in args:
        s += a
    return s


def make_adder(k):
    def add(x):
        return x + k
    return add


def calls(reps):
    acc = 0
    add5 = make_adder(5)
    for i in range(reps):
        acc += scaled(i) + scaled(i, 3) + scaled(i, c=1) + scaled(b=1, a=i)
        acc += total(i, 1, 2) + total() + add5(i)
        acc &= 0xFFFFFFF
    return acc


def main(n):
    f = 0
    t = 0
    a = 0
    for i in range(n):
        f += fib(10 + i % 10)
        t += tak(8 + i % 4, 6, 2)
        a += ack(2, 3 + i % 8)
    c = calls(n * 100)
    print("checksum", f, t, a, c)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 50)
