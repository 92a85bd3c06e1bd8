# float arithmetic with Python's floor rules, powers, comparisons and hashing
print(7.5 // 2, -7.5 // 2, -7.5 % 2, 7.5 % -2, 0.0 % -1, 7.0 % 7.0, -7.0 % 7.0)
print(divmod(7.5, 2), divmod(-7.5, 2), divmod(7.5, -2.0), divmod(1.0, 0.25))
for a, b in [(7.5, 0.0), (1, 0.0), (0.0, 0.0)]:
    for op in ['/', '//', '%', 'divmod']:
        try:
            print(eval('divmod(a, b)' if op == 'divmod' else 'a %s b' % op))
        except ZeroDivisionError:
            print('ZeroDivisionError', op)
print((-8.0) ** 2.0, 2.0 ** -1, 0.0 ** float('-inf'), 4 ** 0.5, (-2.0) ** 3)
try:
    0.0 ** -1
except ZeroDivisionError:
    print('ZeroDivisionError pow')
print(float('nan') == float('nan'), 1 == 1.0, 1.5 > 1, 2 ** 40 == 2.0 ** 40, 3 < 2.5)
x = float('nan')
print(x == x, x != x, x < 1, x >= 1)
print(hash(1.0) == hash(1), hash(0.0) == hash(-0.0), hash(-3.0) == hash(-3))
print(-(1.5), +(2.5), abs(-3.5), abs(-0.0), bool(0.0), bool(-0.0), bool(0.1))
x = 1.5
x += 1
x *= 3
x -= 0.5
x /= 2
x //= 1
print(x)
print(1 + 2.5, 2.5 + 1, 3 - 0.5, 2 * 0.25, True + 0.5, 10 / 4, 2 ** -2)
