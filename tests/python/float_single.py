# Behaviour that follows from single precision and from this system's own rules, where CPython
# (double precision) prints differently.
print(1e-5 * 3, 2.0 ** 0.5, 1 / 3, 0.1 + 0.2, 16777217.0, 3.4e38 * 10)
print(float(2 ** 40), 2 ** 40 + 0.5, 1e15 + 1, 1e38, 1.17549435e-38)
# Positional text that does not fit the float buffer falls back to exponent form.
print('%.2f' % 1e30, '%.1f' % 12345678.0)
# The hash of a float truncates toward zero, so 1.5 and 1 hash alike.
print(hash(1.5) == hash(1), hash(-2.5) == hash(-2))
# A zero real part of either sign prints as a bare imaginary; complex(a, b) adds b to ai.
print(-1j, complex(1.5, -0.0), 2 ** 40 + 1j)
# Half-way cases of %.0f round to the even neighbour.
print('%.0f' % 2.5, '%.0f' % 0.5, '%.0f' % 3.5)
# A float object keeps its upper 30 bits, so its text need only read back to the same object;
# a complex part keeps all 32, and one that no float object could hold prints exactly.
print(2.0 ** 24 + 2 == 2.0 ** 24, 0.1 + 1j, 1j * 0.1, 1.0000001j, 1.0000001j == 1j)
