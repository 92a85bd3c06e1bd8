# Integer list manipulation: a sieve, comprehensions, slicing, in-place edits and reductions.
import sys


def sieve(limit):
    flags = [True] * (limit + 1)
    flags[0] = flags[1] = False
    i = 2
    while i * i <= limit:
        if flags[i]:
            for j in range(i * i, limit + 1, i):
                flags[j] = False
        i += 1
    return [k for k in range(limit + 1) if flags[k]]


def shuffle(xs, seed):
    # Fisher-Yates with a small linear congruential generator.
    for i in range(len(xs) - 1, 0, -1):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        j = seed % (i + 1)
        xs[i], xs[j] = xs[j], xs[i]
    return seed


def rounds(primes, reps):
    check = 0
    seed = 1
    for r in range(reps):
        xs = primes[:600]
        seed = shuffle(xs, seed + r)
        evens = [x for x in xs if x & 2]
        xs.extend(evens[:50])
        del xs[10:60]
        xs.insert(5, r)
        xs.reverse()
        tail = xs[-100:]
        head = xs[:100]
        mixed = [a ^ b for a, b in zip(head, tail)]
        check = (check * 7 + sum(mixed) + max(xs) - min(xs) + len(xs)) & 0xFFFFFFF
        stack = []
        for x in xs[:300]:
            if x % 3 == 1 and stack:
                check = (check + stack.pop()) & 0xFFFFFFF
            else:
                stack.append(x)
        check = (check + xs.index(primes[7]) + xs.count(2) + len(stack)) & 0xFFFFFFF
    return check


def main(n):
    primes = sieve(8000)
    check = rounds(primes, n)
    print("checksum", len(primes), sum(primes), check)


main(int(sys.argv[1]) if len(sys.argv) > 1 else 300)
