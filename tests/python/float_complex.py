# complex arithmetic and printing
a = 1 + 2j
b = 3 + 4j
print(a * b, a + b, a - b, b / 1j, abs(b), -a, +a, a == 1 + 2j, a != b)
print(0j ** 0, (1 + 0j) ** 2, 1j * 1j, 2 * a, a * 2.5, 2 ** 20 + 1j)
print(a.real, a.imag, (5j).real, 1j, 1 - 1j, 2 - 0.5j)
for expr in ['a / 0', 'a // 1', '0j ** -1', 'a % 2']:
    try:
        print(eval(expr))
    except ZeroDivisionError:
        print('ZeroDivisionError', expr)
    except TypeError:
        print('TypeError', expr)
print(bool(0j), bool(1j), hash(3 + 0j) == hash(3), (-8.0) ** (1 / 3) == (-8.0) ** (1 / 3))
