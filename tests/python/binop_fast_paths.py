# Arithmetic the interpreter loop finishes itself must give what the number types give:
# floor division and modulo of small ints of every sign, the edges of the small-int range,
# and float operations mixed with ints, including division by zero, infinities and NaN.
big = 1 << 30  # just beyond the small ints
lo = -(1 << 30)  # the smallest small int
vals = [7, -7, 3, -3, 1, -1, 0, lo, lo + 1, big - 1]
divs = [3, -3, 7, -7, 1, -1, 2, big - 1]
out = []
for a in vals:
    for b in divs:
        out.append((a // b, a % b))
        x = a
        x //= b
        y = a
        y %= b
        out.append((x, y))
print(out)
print(lo // -1, lo % -1, type(lo // -1).__name__)
for a in (5, 0, -5):
    for op in (lambda: a // 0, lambda: a % 0, lambda: a / 0, lambda: a / 0.0):
        try:
            op()
        except ZeroDivisionError:
            print('ZeroDivisionError', a)

f = [0.5, -2.25, 3.0, 0.0, -0.0, 1e30, float('inf'), float('-inf'), float('nan')]
ints = [0, 3, -4]
res = []
for a in f + ints:
    for b in f + ints:
        row = [a < b, a <= b, a > b, a >= b]
        row.append(a + b)
        row.append(a - b)
        row.append(a * b)
        try:
            row.append(a / b)
        except ZeroDivisionError:
            row.append('zde')
        z = a
        z += b
        z *= b
        row.append(z)
        res.append(repr(row))
print(len(res))
for r in res:
    print(r)
print(True + 0.5, 0.5 * False, 2 ** 0.5, 7.5 // 2, 7.5 % -2)
