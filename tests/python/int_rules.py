# Integer rules of this system that differ from CPython's: hashes keep the low 31 bits of the
# low machine word, pow with a negative exponent and a modulus is 0, '_' may appear anywhere
# after the base prefix, and pow() with three arguments takes exact ints only.
print(hash(2 ** 40), hash(2 ** 32 + 5), hash(-(2 ** 40) - 3))
print(pow(2, -1, 5), pow(3, -2, 7))
print(int('1__0'), int('0x_ff', 16), int('7_', 8), int('_5'))
try:
    print(pow(True, 2, 3))
except TypeError:
    print('TypeError')
