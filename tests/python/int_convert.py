# int() of text in every base, of floats, and the methods bit_length and to_bytes
print(int('0x1F', 0), int('0x1F', 16), int('0o17', 0), int('00', 0), int('1_000'), int(' -42 '))
print(int('1_000_000_000_000'), int('-0b1011', 0), int('z' * 30, 36), int('Ff', 16), int('+7'))
print(int('12345678901234567890123456789'), int(b'123'), int('\t 99\n'), int('-0'), int())
print(int(7), int(True), int(2 ** 40), int(-3.75), int(-0.5), int(2.0 ** 40), int(1e30) > 0)
print(int('777', 8), int('102', 3), int('A', 11), int('-zz', 36), int('1' * 70, 2))
for text, base in [('012', 0), ('', 10), ('+', 10), ('0x', 16), ('12', 2), ('1 2', 10),
                   ('0x12', 10), ('9' * 40 + 'g', 10), ('1', 1), ('1', 37), ('0b2', 0)]:
    try:
        print(int(text, base))
    except ValueError:
        print('ValueError', repr(text), base)
for v in [float('nan'), float('inf'), float('-inf')]:
    try:
        print(int(v))
    except ValueError:
        print('ValueError', v)
    except OverflowError:
        print('OverflowError', v)
try:
    int([])
except TypeError:
    print('TypeError')
print((2 ** 40).bit_length(), (-2 ** 30).bit_length(), (0).bit_length(), (255).bit_length())
print((1024).to_bytes(2, 'little'), (-1).to_bytes(4, 'big', signed=True), (5).to_bytes(8, 'big'))
print((2 ** 64 - 1).to_bytes(8, 'little'), (-2 ** 63).to_bytes(8, 'big', signed=True))
print((1).to_bytes(), (0).to_bytes(3, 'little'), (-(2 ** 40)).to_bytes(6, 'little', signed=True))
for expr in ['(256).to_bytes(1, "big")', '(-1).to_bytes(2, "big")', '(128).to_bytes(1, "big", signed=True)',
             '(2 ** 64).to_bytes(8, "big")', '(1).to_bytes(-1, "big")']:
    try:
        print(eval(expr))
    except OverflowError:
        print('OverflowError', expr)
    except ValueError:
        print('ValueError', expr)
print(str(2 ** 100), repr(-2 ** 100), '%d' % 2 ** 70, '%x' % 2 ** 70, '%o' % -2 ** 40)
print('{:,}'.format(2 ** 70), '{:_x}'.format(2 ** 40 - 1), '{:#b}'.format(2 ** 33), '%5d|' % 2 ** 40)
