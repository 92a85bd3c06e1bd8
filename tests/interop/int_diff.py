#!/usr/bin/env python3
"""Differential test of integer arithmetic against CPython.

Generates thousands of integer operations with a fixed seed (operands from small ints to a few
hundred digits, both signs, values at the small-int and machine-word boundaries; every binary
operator, divmod, three-argument pow, comparisons, unary operators, int() of text in several
bases, bit_length and to_bytes; then division, products and text of numbers with edge-case
16-bit digit patterns), runs them as one program per group with $ZARNIC_BUILD/zarnic
and with python3, and compares the outputs line by line. A line is the result or the name of
the exception raised. One PASS/FAIL line per group; a FAIL lists the first differing cases.

Left out on purpose: underscores other than single ones between digits (accepted anywhere
after the prefix here), true division and mixed float operations (floats are single precision
here) and pow(a, b, m) with b < 0 (a modular inverse in CPython, 0 here).
"""
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ZARNIC_ROOT', os.path.join(os.path.dirname(__file__), '..', '..'))
BUILD = os.environ.get('ZARNIC_BUILD', os.path.join(ROOT, 'build'))
ZARNIC = os.path.join(BUILD, 'zarnic')

HELPER = '''
def b(op, x, y):
    if op == 0: return x + y
    if op == 1: return x - y
    if op == 2: return x * y
    if op == 3: return x // y
    if op == 4: return x % y
    if op == 5: return x & y
    if op == 6: return x | y
    if op == 7: return x ^ y
    if op == 8: return x << y
    if op == 9: return x >> y
    if op == 10: return x ** y
    if op == 11: return divmod(x, y)
    if op == 12: return x < y
    if op == 13: return x == y
    if op == 14: return x >= y
    if op == 15: return x != y
    if op == 16:
        x += y
        return x
    if op == 17:
        x *= y
        return x
    if op == 18:
        x //= y
        return x
def u(op, x):
    if op == 0: return -x
    if op == 1: return ~x
    if op == 2: return abs(x)
    if op == 3: return +x
    if op == 4: return x.bit_length()
    if op == 5: return hash(x) == hash(x + 0)
    if op == 6: return bool(x)
def e(f, *args):
    try:
        r = f(*args)
    except ZeroDivisionError:
        r = "ZeroDivisionError"
    except ValueError:
        r = "ValueError"
    except OverflowError:
        r = "OverflowError"
    except TypeError:
        r = "TypeError"
    print(r)
'''

BIN_OPS = ['+', '-', '*', '//', '%', '&', '|', '^', '<<', '>>', '**', 'divmod', '<', '==', '>=',
           '!=', '+=', '*=', '//=']
BOUNDARY = [0, 1, -1, 2**30 - 1, 2**30, -2**30, -2**30 - 1, 2**31 - 1, 2**31, -2**31,
            -2**31 - 1, 2**32 - 1, 2**32, 2**16 - 1, 2**16, 2**48, 2**63 - 1, 2**63, -2**63,
            2**64 - 1, 2**64]


def operand(rng):
    k = rng.random()
    if k < 0.2:
        return rng.randint(-100, 100)
    if k < 0.35:
        return rng.choice(BOUNDARY) + rng.randint(-1, 1)
    if k < 0.5:
        return rng.randint(-2**31, 2**31)
    digits = rng.choice([10, 20, 40, 80, 150, 300])
    v = rng.randint(10**(digits - 1), 10**digits)
    return -v if rng.random() < 0.5 else v


def binary_cases(rng, n):
    for _ in range(n):
        op = rng.randrange(len(BIN_OPS))
        x, y = operand(rng), operand(rng)
        name = BIN_OPS[op]
        if name in ('<<', '>>'):
            y = rng.choice([rng.randint(0, 70), rng.randint(0, 600), -rng.randint(1, 5)])
        elif name == '**':
            y = rng.randint(-3, 3) if abs(x) > 2**40 else rng.randint(0, 70)
            if y < 0:
                y = 0  # negative powers give floats
        elif name in ('//', '%', 'divmod', '//=') and rng.random() < 0.03:
            y = 0
        yield 'e(b, %d, %d, %d)' % (op, x, y), expected_binary(name, x, y)


def expected_binary(name, x, y):
    try:
        if name == 'divmod':
            return repr(divmod(x, y))
        if name.endswith('=') and name not in ('==', '>=', '!='):
            name = name[:-1]
        return repr(eval('x %s y' % name))
    except ZeroDivisionError:
        return 'ZeroDivisionError'
    except ValueError:
        return 'ValueError'


def pow3_cases(rng, n):
    for _ in range(n):
        x, y, m = operand(rng), abs(operand(rng)), operand(rng)
        if m == 0 and rng.random() < 0.8:
            m = 97
        want = 'ValueError' if m == 0 else repr(pow(x, y, m))
        yield 'e(pow, %d, %d, %d)' % (x, y, m), want


def unary_cases(rng, n):
    for _ in range(n):
        op = rng.randrange(7)
        x = operand(rng)
        want = [lambda: -x, lambda: ~x, lambda: abs(x), lambda: +x, lambda: x.bit_length(),
                lambda: True, lambda: bool(x)][op]()
        yield 'e(u, %d, %d)' % (op, x), repr(want)


def text_of(rng, v, base):
    digits = '0123456789abcdefghijklmnopqrstuvwxyz'
    s, n = '', abs(v)
    while True:
        s = digits[n % base] + s
        n //= base
        if n == 0:
            break
    if rng.random() < 0.3:
        s = s.upper()
    if rng.random() < 0.2 and len(s) > 2:
        i = rng.randrange(1, len(s))
        s = s[:i] + '_' + s[i:]
    prefix = {2: '0b', 8: '0o', 16: '0x'}.get(base, '')
    given = base
    if prefix and rng.random() < 0.5:
        s = prefix + s
        if rng.random() < 0.5:
            given = 0
    sign = '-' if v < 0 else rng.choice(['', '+'])
    pad = rng.choice(['', ' ', '  ', '\t'])
    return pad + sign + s + pad[::-1], given


def text_cases(rng, n):
    for _ in range(n):
        v = operand(rng)
        base = rng.choice([2, 8, 10, 16, 36, 7, 10])
        text, given = text_of(rng, v, base)
        if rng.random() < 0.1:
            text = text + rng.choice(['x', '.', '1 2', '-'])
        try:
            want = repr(int(text, given))
        except ValueError:
            want = 'ValueError'
        yield 'e(int, %r, %d)' % (text, given), want


def bytes_cases(rng, n):
    for _ in range(n):
        v = operand(rng)
        length = rng.choice([1, 2, 4, 5, 8, 16, 40, 130])
        order = rng.choice(['big', 'little'])
        signed = rng.random() < 0.5
        try:
            want = repr(v.to_bytes(length, order, signed=signed))
        except OverflowError:
            want = 'OverflowError'
        yield ('e(lambda: (%d).to_bytes(%d, %r, signed=%s))' % (v, length, order, signed),
               want)


def digit_pattern(rng, n):
    """A positive number of n 16-bit digits whose digits stress carries, borrows and the
    estimate of quotient digits: all ones, a lone top bit, 0x7FFF under all ones, a mix of
    0, 1, 0x7FFF, 0x8000 and 0xFFFF digits, or random digits with the top bit anywhere."""
    kind = rng.randrange(6)
    if kind == 0:
        return (1 << (16 * n)) - 1
    if kind == 1:
        return 1 << (16 * n - 1)
    if kind == 2:
        return max(1, (1 << (16 * n - 1)) - 1)
    if kind == 3:
        v = sum(rng.choice([0, 1, 0x7FFF, 0x8000, 0xFFFF]) << (16 * i) for i in range(n - 1))
        return v | (rng.choice([1, 0x7FFF, 0x8000, 0xFFFF]) << (16 * (n - 1)))
    return rng.getrandbits(16 * n) | (1 << (16 * n - 1 - rng.randrange(16)))


def digit_edge_cases(rng, n):
    """Division by divisors of one, two, three and more digits (dividends of one to a few
    dozen digits, and exact or off-by-one multiples so that quotient digits are estimated one
    too large), products and sums of odd and even lengths, both signs, and the text of such
    numbers in every base with separators."""
    names = ['//', '%', 'divmod', '//', '%', '*', '+', '-', '*=', '+=']
    for k in range(n):
        if k % 6 == 5:
            v = digit_pattern(rng, rng.randint(1, 24)) * rng.choice([1, -1])
            want = (str(v), hex(v), oct(v), bin(v), '{:,}'.format(v), '{:_x}'.format(v),
                    '{:_o}'.format(v), '{:X}'.format(v))
            yield ("e(lambda v: (str(v), hex(v), oct(v), bin(v), '{:,}'.format(v), "
                   "'{:_x}'.format(v), '{:_o}'.format(v), '{:X}'.format(v)), %d)" % v,
                   repr(want))
            continue
        name = rng.choice(names)
        y = digit_pattern(rng, rng.choice([1, 1, 2, 2, 3, rng.randint(4, 20)]))
        if name in ('//', '%', 'divmod') and rng.random() < 0.5:
            x = y * digit_pattern(rng, rng.randint(1, 3)) + rng.choice([0, 1, -1, y - 1])
        else:
            x = digit_pattern(rng, rng.randint(1, 24))
        x *= rng.choice([1, -1])
        y *= rng.choice([1, -1])
        yield 'e(b, %d, %d, %d)' % (BIN_OPS.index(name), x, y), expected_binary(name, x, y)


def word_operand(rng):
    """A value within a few units of +-2^k for k from 29 to 65, or random below 2^64: the band
    where heap ints are worked out in machine words and where that stops."""
    if rng.random() < 0.7:
        v = (1 << rng.randint(29, 65)) + rng.choice([-2, -1, 0, 1, 2])
    else:
        v = rng.getrandbits(rng.randint(1, 64))
    return -v if rng.random() < 0.5 else v


def word_cases(rng, n):
    names = ['+', '-', '*', '//', '%', '&', '|', '^', '<<', '>>', '+=', '*=', '//=']
    for _ in range(n):
        name = rng.choice(names)
        x = word_operand(rng)
        k = rng.random()
        y = rng.randint(-9, 9) if k < 0.2 else word_operand(rng)
        if name in ('<<', '>>'):
            y = rng.choice([rng.randint(0, 66), rng.randint(0, 3), 63, 64, 65])
        elif name in ('//', '%', '//=') and y == 0:
            y = rng.choice([0, 1, -1])
        yield 'e(b, %d, %d, %d)' % (BIN_OPS.index(name), x, y), expected_binary(name, x, y)


GROUPS = [
    ('binary', binary_cases, 2500),
    ('pow3', pow3_cases, 300),
    ('unary', unary_cases, 600),
    ('int_text', text_cases, 800),
    ('to_bytes', bytes_cases, 400),
    ('digit_edges', digit_edge_cases, 1200),
    ('word', word_cases, 1500),
]
CHUNK = 250


def run_zarnic(lines):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(HELPER + '\n'.join(lines) + '\n')
        path = f.name
    try:
        proc = subprocess.run([ZARNIC, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=600)
        return proc.stdout.decode(errors='replace').splitlines()
    except subprocess.TimeoutExpired:
        return ['<timeout>']
    finally:
        os.unlink(path)


def main():
    if not os.path.exists(ZARNIC):
        print('FAIL int_diff: no zarnic at %s' % ZARNIC)
        return 1
    rng = random.Random(4141)
    failed = 0
    for name, gen, count in GROUPS:
        cases = list(gen(rng, count))
        bad = []
        for start in range(0, len(cases), CHUNK):
            chunk = cases[start:start + CHUNK]
            got = run_zarnic([c[0] for c in chunk])
            for i, (code, want) in enumerate(chunk):
                line = got[i] if i < len(got) else '<missing: %s>' % ' | '.join(got[-3:])
                if line != want:
                    bad.append('%s\n    got  %s\n    want %s' % (code, line[:300], want[:300]))
        if bad:
            failed += 1
            print('FAIL int_diff_%s (%d of %d differ)' % (name, len(bad), len(cases)))
            for b in bad[:8]:
                print('  ' + b)
        else:
            print('PASS int_diff_%s (%d cases)' % (name, len(cases)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
