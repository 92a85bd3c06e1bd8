# float() and complex() of text and numbers
print(float('  1_000.5 '), float('infinity'), float('-INF'), float('nan'), float('+1.5e3'))
print(float('.5'), float('5.'), float('1e-3'), float(' -0 '), float('1E+2'), float(b'2.5'))
print(float(), float(3), float(True), float(2 ** 20), float(-7))
for t in ['', '1e', '0x10', '1.2.3', 'abc', '1 2', '- 1', 'e5', '.']:
    try:
        print(float(t))
    except ValueError:
        print('ValueError', repr(t))
try:
    float([])
except TypeError:
    print('TypeError')
print(complex('1+2j'), complex('j'), complex('-1.5j'), complex('2'), complex(' 3-4j '))
print(complex(1, 2j), complex(1.5), complex(), complex(1, 2), complex(2j, 1))
for t in ['1 + 2j', '1+', 'j1', '']:
    try:
        print(complex(t))
    except ValueError:
        print('ValueError', repr(t))
# Text reads as the float nearest to its exact value: 16777223 is halfway between two floats
# that lie in different object words (the even one wins), a digit far down the text tips the
# tie the other way, and the range ends underflow and overflow at their halfway points.
print(float('16777223'), float('16777222.99999999999999999999'), float('16777223.0000000001'))
print(float('1.17549435e-38') > 0, float('3.4028235e38') < float('inf'), float('3.4028236e38'))
print(float('0.1') == 0.1, 1e-46 == 0.0, -1e-46, 0.1e1 == 1.0, 123456789e-9 == 0.123456789)
