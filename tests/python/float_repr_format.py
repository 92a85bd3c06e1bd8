# repr and str of floats, and the e/f/g formats at several precisions
for v in [0.1, 1.0, 1e16, 1e15, 0.0001, 0.00001, -0.0, 0.0, 2.5, 100.0, 3.14159, -1.25, 0.5,
          123456.0, 1.5e-7, 1e22, 0.3]:
    print(repr(v), str(v))
print(float('nan'), float('-inf'), float('inf'), -float('nan'))
print('%.2f' % 2.5, '%e' % 1234.5, '%g' % 1234567.0, '%G' % 1e-10)
print('%.0f' % 0.5, '%.0f' % 1.5, '{:%}'.format(0.5))
print('%.3e' % 0.0, '%f' % 0.0, '%g' % 0.0, '%.1f' % 9.96, '%.2f' % 0.05, '%.6f' % 0.000123)
print('%.3f' % 0.00001, '%.2f' % 1e10, '%.10f' % 1.5, '%.0e' % 5.0, '%.0g' % 50.0)
print('%+.2f' % 1.5, '% .3g' % 2.0, '%10.3f|' % 3.14159, '%-10.2e|' % 31.4, '%E' % 1e-5)
print('{:.3}'.format(1234.5), '{:e}'.format(0.25), '{:.1f}'.format(-0.04), '{:g}'.format(1e-5))
print(10.0 / 4, 7.0 / 2, 0.5 ** 3)
# Exact digits: a value with an exact short form prints as itself, fixed precisions round the
# binary value with ties to even (0.125 is a tie, 0.0125 lies just above one), and positions
# past the ninth digit are the value's own.
x = 34752.25
print(x, '%.2f' % x, '{:.2f}'.format(x), f'{x:.1f}', '%.1f' % 0.25, '%.2f' % 0.125)
print('{:.1%}'.format(0.0125), '{:.0%}'.format(0.125), '%.0f' % 2 ** 31, '%.12f' % 0.1)
print(float(repr(1 / 3)) == 1 / 3, float('%.9g' % 0.7) == 0.7, repr(3.4028235e38))
