# integer arithmetic across the small-int / heap-int boundary, with Python's floor rules
print(1073741823 + 1, 1073741824 - 1, -1073741824 - 1, -1073741825 + 1)
print(-1073741824 // -1, -(-1073741824), abs(-1073741824), 2 ** 30 * 2, (2 ** 31) * (2 ** 31))
print(7 // -2, 7 % -2, -7 // 2, -7 % 2, divmod(7, -2), divmod(-7, 2))
big = 10 ** 12 + 7
print(big // -2, big % -2, -big // 2, -big % 2, divmod(big, -3), divmod(-big, 3))
print((-1) >> 100, -(2 ** 40 + 1) >> 1, 2 ** 40 >> 100, 1 << 100, -1 << 70, 5 >> 0)
print(-5 & 0xFF, -5 | 2 ** 40, -1 ^ 2 ** 40, ~(2 ** 40), ~-(2 ** 40), -2 ** 70 & -2 ** 69)
print(2 ** -1, 0 ** 0, pow(3, 4, -5), pow(5, 0, -7), pow(2, 100, 10 ** 9 + 7), pow(7, 0, 1))
print(3 ** 100, (-3) ** 41, 12345678901234567890 * 98765432109876543210)
print(10 ** 50 // 7 ** 20, 10 ** 50 % 7 ** 20, -(10 ** 50) // 7 ** 20, -(10 ** 50) % 7 ** 20)
print(2 ** 64 > 2 ** 63, -2 ** 64 < -2 ** 63, 2 ** 64 == 2 ** 64, 2 ** 64 != 2 ** 64 + 1)
print(2 ** 40 == 2.0 ** 40, 2 ** 40 < 3, 5 == 5 + 2 ** 40 - 2 ** 40, 2 ** 100 > 1.5)
x = 2 ** 40
x += 1
x *= 3
x -= 2
x //= 5
x %= 10 ** 9
x <<= 3
x >>= 1
x |= 1
x ^= 6
x &= 0xFFFFFF
print(x)
print(hash(2 ** 40) == hash(2 ** 39 * 2), hash(5 + 2 ** 40 - 2 ** 40) == hash(5), {2 ** 40: 1, 5: 2}[5 + 2 ** 40 - 2 ** 40])
print(bool(2 ** 40), bool(2 ** 40 - 2 ** 40), -(2 ** 40), +(2 ** 40), abs(-(2 ** 40)))
print(2 ** 40 * True, 2 ** 40 + False, 3 * 'ab', 2 ** 40 / 2 ** 38, 2 ** 40 // 2 ** 38)
for expr in ['2 ** 40 // 0', '2 ** 40 % 0', 'divmod(2 ** 40, 0)', '2 ** 40 / 0', '1 // 0',
             '2 ** 40 << -1', '1 >> -1', 'pow(2, 3, 0)', 'pow(2, 3, 2 ** 40 - 2 ** 40)',
             'pow(2.0, 3, 5)']:
    try:
        print(eval(expr))
    except ZeroDivisionError:
        print('ZeroDivisionError', expr)
    except ValueError:
        print('ValueError', expr)
    except OverflowError:
        print('OverflowError', expr)
    except TypeError:
        print('TypeError', expr)
