# Generators: a pipeline of generator functions, delegation with yield from, generator
# expressions consumed by built-ins, and a generator driven by send().
import sys


def count_up(n):
    i = 0
    while i < n:
        yield i
        i += 1


def squares(src):
    for x in src:
        yield x * x


def only(src, mod):
    for x in src:
        if x % mod:
            yield x


def chunks(src, size):
    buf = []
    for x in src:
        buf.append(x)
        if len(buf) == size:
            yield buf
            buf = []
    if buf:
        yield buf


def flatten(tree):
    for item in tree:
        if isinstance(item, list):
            yield from flatten(item)
        else:
            yield item


def accumulator():
    total = 0
    while True:
        x = yield total
        total = (total + x) & 0xFFFFFF


def fib_gen(limit):
    a, b = 0, 1
    while a < limit:
        yield a
        a, b = b, a + b


def main(n):
    check = 0
    for c in chunks(only(squares(count_up(n * 100)), 3), 7):
        check = (check + sum(c) + len(c)) & 0xFFFFFFF
    tree = [[i, [i + 1, [i + 2, i + 3]], i + 4] for i in range(100)]
    for _ in range(n // 50 + 1):
        check = (check + sum(flatten(tree))) & 0xFFFFFFF
    acc = accumulator()
    next(acc)
    for i in range(n * 20):
        check ^= acc.send(i)
    check += sum(x & 0xFF for x in fib_gen(1 << 60))
    check += sum(1 for x in range(n * 50) if x % 7 == 3)
    check += max(x % 1000 for x in count_up(n * 30))
    print("checksum", check & 0xFFFFFFF)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 400)
