# Operators on ints of every width class the arithmetic distinguishes: small ints, heap ints of
# one machine word, of two words, and longer, of both signs and at the edges of each class,
# mixed with each other on either side, in place and through the built-in reductions.
vals = [0, 1, -1, 7, -7, 2**30 - 1, -2**30, 2**30, -2**30 - 1, 2**31 - 1, -2**31, 2**32 - 1,
        -(2**32 - 1), 2**32, -2**32, 2**47 + 5, -(2**47 + 5), 2**63 - 1, -2**63, 2**64 - 1,
        -(2**64 - 1), 2**64, 2**80 + 3]
for a in vals:
    row = []
    for b in vals:
        row.append((a + b, a - b, a * b, a & b, a | b, a ^ b, a < b, a <= b, a > b, a >= b))
        if b != 0:
            row.append((a // b, a % b))
    print(a, row)

counts = [0, 1, 15, 16, 29, 30, 31, 32, 33, 47, 63, 64, 65]
for a in vals:
    print(a, [(a << c, a >> c) for c in counts])

# The in-place forms, and a right operand made into a heap int by arithmetic.
for a in vals:
    for b in (3, -3, 2**31 + 1, -(2**31 + 1), 2**40 - 2**40 + 9):
        x = a
        x += b
        x *= b
        x -= b
        x //= b
        x %= b
        x |= b
        x ^= b
        x &= b
        x <<= 3
        x >>= 2
        print(a, b, x)

# The reductions reach the operators through the runtime rather than the loop.
mixed = [v for v in vals if v != 0]
print(sum(mixed), sum(v * v for v in mixed), max(mixed), min(mixed), sorted(mixed)[:4])
print(True + 2**40, 2**40 - True, 2**32 * False, (2**31) & True, 5 ** 2 - 2**30 * 2)

# A linear congruential generator: a word-sized state times a constant past the small ints.
seed, acc = 1, 0
for i in range(2000):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    acc = (acc + seed % (i + 1) + (seed >> 16)) & 0xFFFFFFF
print(seed, acc)

for bad in ('2**40 // 0', '2**40 % 0', '(2**31 - 1) % 0', '-(2**32 - 1) // 0', '2**40 << -1',
            '(2**31) >> -1', '-(2**63) << -5'):
    try:
        print(eval(bad))
    except ZeroDivisionError:
        print('ZeroDivisionError', bad)
    except ValueError:
        print('ValueError', bad)
